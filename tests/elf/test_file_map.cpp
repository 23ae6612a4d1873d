#include "CElfFileMap.h"
#include "ElfBuilder.h"

#include <gtest/gtest.h>

#include <setjmp.h>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using kestrix::CElfFileMap;

namespace {

// A view maps exactly the bytes asked for, from any offset; a file cut short under it reads
// as zeros where it is gone instead of raising SIGBUS.
TEST(FileMap, ShrunkFileReadsAsZeros) {
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<uint8_t> bytes(static_cast<size_t>(page) * 3);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251 + 1);
    test::TempFile f(bytes);
    const int fd = ::open(f.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    CElfFileMap map;
    const int64_t offset = 100;
    ASSERT_TRUE(map.Map(fd, offset, bytes.size() - offset));
    ASSERT_EQ(map.size(), bytes.size() - offset);
    EXPECT_EQ(map.data()[0], bytes[offset]);
    EXPECT_EQ(map.data()[map.size() - 1], bytes.back());

    const int writer = ::open(f.path().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::ftruncate(writer, page + 10), 0);
    ::close(writer);
    EXPECT_EQ(map.data()[page + 9 - offset], bytes[page + 9]);  // still in the file
    EXPECT_EQ(map.data()[2 * page - offset], 0);                  // gone: a whole page
    EXPECT_EQ(map.data()[map.size() - 1], 0);
    ::close(fd);
}

sigjmp_buf caught;
void Catch(int) { siglongjmp(caught, 1); }

// A SIGBUS that no view raised still reaches the handler installed before the first map.
TEST(FileMap, OtherFaultsReachThePreviousHandler) {
    struct sigaction mine {}, before {};
    mine.sa_handler = &Catch;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(::sigaction(SIGBUS, &mine, &before), 0);
    test::TempFile f(std::vector<uint8_t>(64, 1));
    const int fd = ::open(f.path().c_str(), O_RDONLY | O_CLOEXEC);
    CElfFileMap map;
    ASSERT_TRUE(map.Map(fd, 0, 64));
    volatile bool reached = false;
    if (sigsetjmp(caught, 1) == 0)
        ::raise(SIGBUS);
    else
        reached = true;
    EXPECT_TRUE(reached);
    ::close(fd);
    ::sigaction(SIGBUS, &before, nullptr);
}

}  // namespace

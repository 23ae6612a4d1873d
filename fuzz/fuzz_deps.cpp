// Fuzzes -deps over a small tree: the input (up to a second ELF magic, when it holds one) is
// the program, the rest (or the whole input) one library, placed in a scratch sysroot under
// the names a needed entry most often takes and beside the program. -deps runs twice, with
// the sysroot and with the program's folder on the library path, its output going to
// /dev/null. Beyond the sanitizers it checks that each run gives an exit status.
#include "DumpMode.h"
#include "FuzzScratch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace kestrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::FILE* const sink = std::fopen("/dev/null", "w");
    if (!sink) std::abort();
    static const std::string root = [] {
        const std::string r = fuzz::ScratchPath("root");
        for (const char* d : {"", "/lib", "/usr", "/usr/lib", "/etc"}) ::mkdir((r + d).c_str(), 0700);
        return r;
    }();
    size_t split = size;
    for (size_t i = 1; i + 4 <= size; ++i)
        if (std::memcmp(data + i, "\x7f" "ELF", 4) == 0) {
            split = i;
            break;
        }
    const uint8_t* lib = split < size ? data + split : data;
    const size_t libSize = split < size ? size - split : size;
    const std::string program = fuzz::ScratchPath("program");
    fuzz::WriteFile(program, data, split);
    for (const char* name : {"/lib/libc.so.6", "/usr/lib/libfoo.so", "/usr/lib/libm.so.6"})
        fuzz::WriteFile(root + name, lib, libSize);
    fuzz::WriteFile(fuzz::ScratchPath("libfoo.so"), lib, libSize);
    const std::string folder = program.substr(0, program.rfind('/'));
    const std::vector<std::vector<std::string>> runs{
        {"kestrix", "-deps", program, "--sysroot", root},
        {"kestrix", "-deps", program, "--library-path", folder}};
    for (const auto& args : runs)
        if (!DumpMode::RunDepsMode(args, sink, sink)) std::abort();
    return 0;
}

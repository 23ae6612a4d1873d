#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrix {

// Lets CElfFileMap map files from now on, installing its process-wide SIGBUS handler
// (once; later calls do nothing). Only a program that owns its signal handling calls it:
// kestrix's dump mode does, the libraries never do, so a host reads with pread.
void EnableMappedReads();
// Whether EnableMappedReads was called: the byte source then maps the files it reads.
bool MappedReadsEnabled();

// A read-only view of part of an open file through a memory map, for reading a large
// table without copying it. A mapped file that shrinks while mapped would raise SIGBUS on
// the pages it no longer backs; the handler EnableMappedReads installs puts zero pages in
// their place instead, so such bytes read as 0 just as bytes past the end of the file do
// when read. Every other SIGBUS goes on to the handler installed before. Safe for any
// thread; the view must not be used after it is destroyed.
class CElfFileMap {
public:
    CElfFileMap() = default;
    CElfFileMap(const CElfFileMap&) = delete;
    CElfFileMap& operator=(const CElfFileMap&) = delete;
    ~CElfFileMap();

    // Maps length bytes of fd from offset (neither need be page-aligned); false, with
    // nothing mapped, before EnableMappedReads, when the system refuses or too many views
    // are mapped at once.
    bool Map(int fd, int64_t offset, size_t length);
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    void Unmap();

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    void* base_ = nullptr;  // the mapping, from the page that holds offset
    size_t mapped_ = 0;
    int slot_ = -1;  // its entry among the ranges the handler knows
};

}  // namespace kestrix

#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kestrix {

class CElfEditor;

// Which sections each segment holds, by the rule the usual tools print their mapping with:
// a section lies in a segment when its file bytes (unless SHT_NOBITS) and, for SHF_ALLOC
// sections, its addresses lie inside the segment's; TLS sections belong to PT_TLS, PT_LOAD
// and PT_GNU_RELRO only, PT_LOAD-like segments hold only SHF_ALLOC sections, and empty
// sections at the edges of PT_DYNAMIC and PT_NOTE do not count.
class CElfSegmentMap {
public:
    void Load(const CElfEditor& doc);
    // The table positions of the sections segment holds, in table order.
    std::span<const int32_t> SectionsOf(int32_t segment) const;
    // The sections (other than section 0) that lie in no segment.
    std::span<const int32_t> Outside() const { return outside_; }
    // How many segment and section pairs Load compared, for measurements.
    uint64_t Compared() const { return tested_; }

private:
    std::vector<int32_t> sections_;   // every segment's sections, one after the other
    std::vector<size_t> starts_;      // where each segment's run begins; one more at the end
    std::vector<int32_t> outside_;
    uint64_t tested_ = 0;
};

}  // namespace kestrix

#pragma once

#include <kestrix/CElfWarning.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace kestrix {

class CElfDynamicEntries;
class CElfEditor;
class CElfRelocations;
class CElfSymbols;

// One slot of a pointer array: the value the file stores and the value the slot holds at
// run time (load address 0) once its relocation is applied; a PIE stores 0 and has the
// pointer in a RELATIVE or RELR relocation.
struct CElfPointerSlot {
    uint64_t address = 0;
    uint64_t stored = 0;
    uint64_t runtime = 0;
    bool relocated = false;
    uint32_t relocType = 0;     // the relocation's type when relocated
    std::string_view symbol;    // the function or object at runtime, from ".symtab" or ".dynsym"; in an
                                // object, the one at runtime in the symbol's section, else the
                                // relocation's symbol (runtime is then an offset into its section)
};

// .init_array, .fini_array and .preinit_array (sections), or the arrays the dynamic section
// names (DT_INIT_ARRAY...) at addresses no such section has.
struct CElfPointerArray {
    int32_t section = -1;       // the section, or -1 for an array of the dynamic section
    int64_t tag = 0;            // DT_INIT_ARRAY, DT_FINI_ARRAY or DT_PREINIT_ARRAY for one
    uint64_t address = 0;
    uint64_t size = 0;
    size_t first = 0, count = 0;  // its slots are Slots[first, first + count)
};

class CElfPointerArrays {
public:
    std::vector<CElfPointerArray> Arrays;
    std::vector<CElfPointerSlot> Slots;
    std::vector<CElfWarning> Warnings;

    // The most slots read over all arrays.
    static constexpr uint64_t kMaxSlots = 1u << 20;

    void Load(CElfEditor& doc, const CElfDynamicEntries& dynamic, const CElfRelocations& relocations);
    std::span<const CElfPointerSlot> SlotsOf(const CElfPointerArray& a) const {
        return std::span<const CElfPointerSlot>(Slots).subspan(a.first, a.count);
    }
    // The section's name, or the dynamic tag's.
    std::string_view ArrayName(const CElfPointerArray& a) const;

private:
    void Read(CElfPointerArray a);
    template <typename Apply>
    void LoadObjectRelocations(const CElfRelocations& relocations, const Apply& apply);
    CElfEditor* doc_ = nullptr;
    std::shared_ptr<CElfSymbols> dynsym_, symtab_;
};

}  // namespace kestrix

#include <kestrix/CElfHeader.h>
#include <kestrix/ElfConstants.h>

#include <kestrix/CElfReader.h>
#include <kestrix/RecordIo.h>
#include <kestrix/modElfConst.h>

#include <algorithm>

namespace kestrix {

// The layout gives the format's header sizes, and WriteFull stores the whole header at once.
static_assert(elf::EI_NIDENT + RecordSize<CElfHeader>(true) == 64);
// 16 identification bytes plus 36 of fields; the 64-bit form has 48, as the entry address and two
// table offsets grow by 4 each.
static_assert(elf::EI_NIDENT + RecordSize<CElfHeader>(false) == 52);
static_assert(elf::EI_NIDENT + RecordSize<CElfHeader>(true) <= FieldStorer::kCapacity);

size_t CElfHeader::SizeInFile(bool is64) { return elf::EI_NIDENT + RecordSize<CElfHeader>(is64); }

bool CElfHeader::LoadStruc(CElfReader& reader) {
    reader.SeekTo(0);
    std::vector<uint8_t> id = reader.RawBytes(elf::EI_NIDENT);
    std::copy(id.begin(), id.end(), ident_.begin());
    static const uint8_t magic[4] = {elf::ELFMAG0, elf::ELFMAG1, elf::ELFMAG2, elf::ELFMAG3};
    for (int i = 0; i < 4; ++i)
        if (id[static_cast<size_t>(i)] != magic[i]) return false;
    eiClass = id[elf::EI_CLASS];
    eiData = id[elf::EI_DATA];
    eiVersion = id[elf::EI_VERSION];
    eiOSABI = id[elf::EI_OSABI];
    eiABIVersion = id[elf::EI_ABIVERSION];
    if ((eiClass != elf::ELFCLASS32 && eiClass != elf::ELFCLASS64) ||
        (eiData != elf::ELFDATA2LSB && eiData != elf::ELFDATA2MSB))
        return false;
    // Both must be set before Fields runs, since field widths and byte order depend on them.
    reader.is64 = eiClass == elf::ELFCLASS64;
    reader.LittleEndian = eiData == elf::ELFDATA2LSB;
    FieldLoader io{reader};
    Fields(io, *this);
    isValid = true;
    return true;
}

void CElfHeader::WriteFull(CElfReader& reader) const {
    reader.SeekTo(0);
    FieldStorer io{reader};
    // Storing ident_ rather than the ei members also keeps the padding bytes, which have no member
    // of their own.
    for (uint8_t b : ident_) io.u8(b);
    Fields(io, *this);
    io.Flush();
}

std::string CElfHeader::ClassName() const { return eiClass == elf::ELFCLASS64 ? "ELF64" : "ELF32"; }
std::string CElfHeader::DataName() const { return eiData == elf::ELFDATA2MSB ? "big-endian" : "little-endian"; }
std::string CElfHeader::TypeName() const { return modElfConst::ElfTypeStr(e_type); }
std::string CElfHeader::MachineName() const { return modElfConst::MachineStr(e_machine); }
std::string CElfHeader::AbiName() const { return modElfConst::OsAbiStr(eiOSABI); }

}  // namespace kestrix

#include <kestrix/CElfHeader.h>

#include "CElfReader.h"
#include "RecordIo.h"
#include <kestrix/modElfConst.h>

#include <algorithm>

namespace kestrix {

bool CElfHeader::LoadStruc(CElfReader& reader) {
    reader.SeekTo(0);
    std::vector<uint8_t> id = reader.RawBytes(16);
    std::copy(id.begin(), id.end(), ident_.begin());
    static const uint8_t magic[4] = {0x7F, 'E', 'L', 'F'};
    for (int i = 0; i < 4; ++i)
        if (id[static_cast<size_t>(i)] != magic[i]) return false;
    eiClass = id[4];
    eiData = id[5];
    eiVersion = id[6];
    eiOSABI = id[7];
    eiABIVersion = id[8];
    if ((eiClass != 1 && eiClass != 2) || (eiData != 1 && eiData != 2)) return false;
    reader.is64 = eiClass == 2;
    reader.LittleEndian = eiData == 1;
    FieldLoader io{reader};
    Fields(io, *this);
    isValid = true;
    return true;
}

void CElfHeader::WriteFull(CElfReader& reader) const {
    reader.SeekTo(0);
    FieldStorer io{reader};
    for (uint8_t b : ident_) io.u8(b);
    Fields(io, *this);
    io.Flush();
}

std::string CElfHeader::ClassName() const { return eiClass == 2 ? "ELF64" : "ELF32"; }
std::string CElfHeader::DataName() const { return eiData == 2 ? "big-endian" : "little-endian"; }
std::string CElfHeader::TypeName() const { return modElfConst::ElfTypeStr(e_type); }
std::string CElfHeader::MachineName() const { return modElfConst::MachineStr(e_machine); }
std::string CElfHeader::AbiName() const { return modElfConst::OsAbiStr(eiOSABI); }

}  // namespace kestrix

#pragma once

#include <cstdint>
#include <string>

namespace kestrix {

// Display names of ELF constants, shared by the record classes, the reports and the viewer.
namespace modElfConst {

// "0x" followed by exactly 8 upper-case hexadecimal digits of the 32-bit pattern.
std::string Hex8(int32_t value);

std::string ElfTypeStr(int32_t eType);
std::string MachineStr(int32_t eMachine);
std::string OsAbiStr(int32_t osAbi);
// With eMachine (e_machine), also the section types of that machine ("ARM_EXIDX").
std::string SectionTypeStr(int32_t shType, int32_t eMachine = 0);
std::string SegmentTypeStr(int32_t pType);
std::string SegmentFlagsStr(int32_t pFlags);
std::string SectionFlagsStr(int32_t shFlagsLow);
std::string SymBindStr(int32_t bind);
std::string SymTypeStr(int32_t type);

}  // namespace modElfConst

}  // namespace kestrix

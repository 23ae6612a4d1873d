/*
 * Looks for the separate debug file of a loaded ELF file in two ways, by build ID and by the
 * .gnu_debuglink section. Load records the build ID path and whether a file is there, then tries
 * the link's name in three places and compares the CRC-32 of the first file it accepts with the
 * one in the link. A mismatch becomes a warning.
 */
#include <kestrix/CElfDebugFiles.h>

#include <kestrix/CElfEditor.h>
#include <kestrix/CElfNotes.h>
#include "ByteFields.h"
#include <kestrix/WarningText.h>
#include <kestrix/support/Hash.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace kestrix {

namespace {
// The error_code overload makes a path that cannot be queried count as no file instead of
// throwing.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}
}  // namespace

uint32_t CElfDebugFiles::Crc32(uint32_t crc, const uint8_t* bytes, size_t n) { return support::Crc32(crc, bytes, n); }

bool CElfDebugFiles::FileCrc32(const std::string& path, uint32_t& crc) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char> buf(1 << 20);
    crc = 0;
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read usually comes back short, so gcount gives the bytes to add, possibly 0.
        // The CRC so far is passed in again for each piece.
        crc = Crc32(crc, reinterpret_cast<const uint8_t*>(buf.data()), static_cast<size_t>(in.gcount()));
    }
    // Reaching the end is success; a loop ended by a read error leaves eof unset.
    return in.eof();
}

void CElfDebugFiles::Load(const CElfEditor& doc, const CElfNotes& notes, const std::string& debugRoot) {
    const std::string id = notes.BuildId();
    // The first two characters name the folder: "ab12cd" gives /.build-id/ab/12cd.debug under
    // debugRoot.
    if (id.size() > 2) {
        BuildIdPath = debugRoot + "/.build-id/" + id.substr(0, 2) + "/" + id.substr(2) + ".debug";
        BuildIdFound = IsFile(BuildIdPath);
    }
    for (const auto& sec : doc.Sections) {
        if (sec->NameView() != ".gnu_debuglink") continue;
        const uint64_t size = std::min<uint64_t>(sec->sh_size.Value(), 1u << 16);
        const std::vector<uint8_t> b = doc.ReadBytes(static_cast<int64_t>(sec->sh_offset.Value() & INT64_MAX), size);
        const ByteFields f(b, doc.isLittleEndian);
        LinkName = std::string(f.Text(0));
        // The CRC follows the name's zero byte, rounded up to a multiple of 4: a 7-character name
        // puts it at 8, an 8-character one at 12.
        LinkCrc = f.U32((LinkName.size() + 1 + 3) & ~size_t{3});
        HasDebugLink = true;
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::absolute(doc.LoadedFile, ec).parent_path();
        const std::filesystem::path canonical = std::filesystem::weakly_canonical(dir, ec);
        if (!ec) dir = canonical;
        // The third place is joined as text, because operator/ with an absolute right side would
        // drop debugRoot.
        Searched = {(dir / LinkName).string(), (dir / ".debug" / LinkName).string(),
                    debugRoot + (dir / LinkName).string()};
        for (const std::string& place : Searched) {
            // A link names a file, not a path: one with a '/' could send the CRC through any
            // file of the system, however large.
            if (LinkName.empty() || LinkName.find('/') != std::string::npos || !IsFile(place) ||
                std::filesystem::equivalent(place, doc.LoadedFile, ec))
                continue;
            LinkPath = place;
            if (FileCrc32(place, FoundCrc)) CrcMatches = FoundCrc == LinkCrc;
            if (!CrcMatches)
                Warnings.push_back(WarningText::ForSection(
                    *sec, "the debug file " + WarningText::Quoted(place) + " has CRC-32 " + WarningText::Hex(FoundCrc) +
                              ", not the link's " + WarningText::Hex(LinkCrc)));
            // The search ends at this file even when its CRC differs.
            break;
        }
        break;
    }
}

}  // namespace kestrix

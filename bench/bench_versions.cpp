// Decodes the symbol versions or the notes of one file and prints them, one record a line,
// as the comparison scripts time it next to readelf -VW and readelf -nW.
//   kestrix_bench_versions versions|notes FILE
#include <kestrix/CElfEditor.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "versions") != 0 && std::strcmp(argv[1], "notes") != 0)) {
        std::fprintf(stderr, "usage: kestrix_bench_versions versions|notes FILE\n");
        return 2;
    }
    kestrix::CElfEditor doc;
    if (!doc.LoadFile(argv[2])) {
        std::fprintf(stderr, "%s", doc.errMessage().c_str());
        return 2;
    }
    std::string out;
    if (argv[1][0] == 'v') {
        auto ver = doc.Versions();
        for (size_t i = 0; i < ver->Versym.size(); ++i) {
            const kestrix::CElfSymbolVersion v = ver->OfSymbol(i);
            out += std::to_string(i) + ' ' + std::to_string(v.index) + (v.hidden ? "h " : " ");
            out.append(v.name).append(" ").append(v.file).append("\n");
        }
        for (const auto& n : ver->Needs) {
            out.append(n.file).append("\n");
            for (const auto& a : ver->AuxesOf(n)) out.append("  ").append(a.name).append("\n");
        }
        for (const auto& d : ver->Defs) out.append(d.name).append("\n");
    } else {
        auto notes = doc.Notes();
        for (const auto& n : notes->Notes)
            out.append(n.owner).append(" ").append(notes->TypeName(n)).append("\n").append(notes->Describe(n)).append("\n");
        out += std::to_string(notes->MappedFiles().size()) + " mapped files\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

// elf_report: prints the document's report, the reports of ".dynsym" and ".symtab" and
// that of the dynamic section, separated by blank lines.
//
//   elf_report FILE                   print the reports
//   elf_report --set-entry HEX FILE   write HEX into e_entry in place, then print them
#include <kestrix/CElfEditor.h>
#include <kestrix/U64Value.h>

#include <iostream>
#include <string>

namespace {

// The reports separate their lines with CR LF; a terminal wants plain line feeds.
std::string ForTerminal(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

int Usage() {
    std::cerr << "usage: elf_report [--set-entry HEX] FILE\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path, entryText;
    bool setEntry = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--set-entry") {
            if (++i >= argc) return Usage();
            entryText = argv[i];
            setEntry = true;
        } else if (path.empty()) {
            path = arg;
        } else {
            return Usage();
        }
    }
    if (path.empty()) return Usage();

    kestrix::CElfEditor doc;
    if (!doc.LoadFile(path)) {
        std::cerr << ForTerminal(doc.errMessage());
        return 1;
    }
    if (setEntry) {
        kestrix::U64Value entry;
        if (!entry.FromText(entryText)) {
            std::cerr << "Not a hexadecimal value: " << entryText << "\n";
            return 2;
        }
        doc.Header->e_entry = entry;
        if (!doc.SaveChanges()) {
            std::cerr << ForTerminal(doc.errMessage());
            return 1;
        }
    }

    std::cout << ForTerminal(doc.Report()) << "\n\n"
              << ForTerminal(doc.Symbols()->Report()) << "\n\n"
              << ForTerminal(doc.SymbolsAll()->Report()) << "\n\n"
              << ForTerminal(doc.Dynamic()->Report()) << "\n";
    return 0;
}

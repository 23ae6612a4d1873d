// Writes the manual page: its template with the line `.\" modes: synopsis` replaced by the
// synopsis of every mode of the table and `.\" modes: options` by the statement of
// precedence and each mode's paragraph.
//
//   kestrix_manpage TEMPLATE OUT
#include "modModes.h"

#include <cctype>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

using namespace kestrix;

namespace {

bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

bool Placeholder(const std::string& word) {
    if (word.empty()) return false;
    for (const char c : word)
        if (!std::isupper(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

std::string Escaped(const std::string& text, bool minus) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-' && minus) out += "\\-";
        else out += c;
    }
    return out;
}

// text in roff: switches and options in bold, the placeholders named in italics (all of the
// synopsis' upper-case words when italics is null), the rest as it is.
std::string Marked(const std::string& text, const std::set<std::string>* italics) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (!WordChar(text[i]) || (i > 0 && WordChar(text[i - 1]))) {
            out += Escaped(std::string(1, text[i++]), false);
            continue;
        }
        size_t end = i;
        while (end < text.size() && WordChar(text[end])) ++end;
        const std::string word = text.substr(i, end - i);
        const bool option = word.size() > 1 && word[0] == '-' && (std::isalpha(static_cast<unsigned char>(word[1])) || word[1] == '-');
        if (option)
            out += "\\fB" + Escaped(word, true) + "\\fR";
        else if (italics ? italics->count(word) > 0 : Placeholder(word))
            out += "\\fI" + Escaped(word, false) + "\\fR";
        else
            out += Escaped(word, false);
        i = end;
    }
    // A line starting with a dot or an apostrophe would be read as a request.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::set<std::string> PlaceholdersOf(const CMode& mode) {
    std::set<std::string> words;
    std::string word;
    for (const char c : std::string(mode.synopsis) + " ") {
        if (WordChar(c)) {
            word += c;
            continue;
        }
        if (Placeholder(word)) words.insert(word);
        word.clear();
    }
    return words;
}

std::string Synopsis() {
    std::string out;
    for (const CMode* m : modModes::All())
        out += ".br\n.B kestrix\n" + Marked(std::string(m->name) + " " + m->synopsis, nullptr) + "\n";
    return out;
}

std::string Options() {
    std::string out = Marked(modModes::Precedence(), nullptr) + "\n";
    for (const CMode* m : modModes::All()) {
        const std::set<std::string> italics = PlaceholdersOf(*m);
        out += ".TP\n" + Marked(std::string(m->name) + " " + m->synopsis, nullptr) + "\n" + Marked(m->help, &italics) +
               "\n";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: kestrix_manpage TEMPLATE OUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "kestrix_manpage: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream page;
    int replaced = 0;
    for (std::string line; std::getline(in, line);) {
        if (line == ".\\\" modes: synopsis") {
            page << Synopsis();
            ++replaced;
        } else if (line == ".\\\" modes: options") {
            page << Options();
            ++replaced;
        } else {
            page << line << '\n';
        }
    }
    if (replaced != 2) {
        std::cerr << "kestrix_manpage: " << argv[1] << " lacks a modes line\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << page.str();
    return out.flush() ? 0 : 1;
}

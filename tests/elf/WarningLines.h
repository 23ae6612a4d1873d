#pragma once

#include <kestrix/CElfEditor.h>

#include <string>

namespace test {

// Every warning of the document (AllWarnings), one a line.
inline std::string WarningLines(kestrix::CElfEditor& doc) {
    std::string out;
    for (const kestrix::CElfWarning& w : doc.AllWarnings()) out += w.Text() + "\n";
    return out;
}

}  // namespace test

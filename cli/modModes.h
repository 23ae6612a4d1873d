#pragma once

#include "CMode.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix::modModes {

// Every mode, in the order the help and the manual page list them.
std::span<const CMode* const> All();
// The same, in the order their switches are looked for.
std::vector<const CMode*> ByPrecedence();
// The mode whose switch arg is, or null.
const CMode* Find(std::string_view arg);

// The mode of the first switch by precedence that args hold, or null.
const CMode* Chosen(const std::vector<std::string>& args);

// "kestrix -deps FILE [--sysroot DIR] [--library-path DIRS]"
std::string Usage(const CMode& mode);
// The one statement of precedence: which mode runs when several switches are given.
std::string Precedence();
// kestrix --help: the usage of every mode and where to read more.
std::string HelpText();
// kestrix -MODE --help: the mode's usage and its paragraph.
std::string ModeHelp(const CMode& mode);
// The mode whose paragraph args ask for (kestrix -MODE --help), or null.
const CMode* HelpAsked(const std::vector<std::string>& args);
// The line the program prints when it has no display to open the window on, why saying
// what is missing.
std::string NoDisplayLine(std::string_view why = "DISPLAY and WAYLAND_DISPLAY are unset");

// text filled into lines of at most width columns, broken at spaces.
std::string Wrap(std::string_view text, size_t width);

}  // namespace kestrix::modModes

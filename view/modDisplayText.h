#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Names are bytes in the engine. For display each text is read as UTF-8 when it is
// valid UTF-8 and otherwise as one character per byte (Latin-1); these helpers turn a
// byte text into UTF-8 under that rule and count its characters.
namespace kestrix::view::modDisplayText {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view bytes);
// The bytes themselves when they are valid UTF-8, otherwise each byte as the Latin-1 character.
std::string ToUtf8(std::string bytes);
// The number of characters (code points) of a valid UTF-8 text.
size_t Utf8Length(std::string_view utf8);

}  // namespace kestrix::view::modDisplayText

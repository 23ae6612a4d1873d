#pragma once

#include <QString>

#include <string>

namespace kestrix::view {

// Byte texts as Qt text, for the viewer and the filter's non-ASCII needles.
namespace modQtText {

// A byte text from the engine as display text: UTF-8 when valid, otherwise Latin-1.
QString DisplayQString(const std::string& bytes);

}  // namespace modQtText

}  // namespace kestrix::view

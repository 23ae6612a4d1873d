#pragma once

#include "CHexRows.h"

class CHexView;

// The hex view's copies: the selected bytes on the clipboard as hex, a C array or text, and
// in the bar how many were copied or why none were.
class CHexClipboard {
public:
    explicit CHexClipboard(CHexView& view) : view_(view) {}

    void Copy(kestrix::view::CHexRows::CopyFormat format);

private:
    CHexView& view_;
};

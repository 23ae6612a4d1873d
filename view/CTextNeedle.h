#pragma once

#include <memory>
#include <string>
#include <string_view>

class QString;

namespace kestrix::view {

// The text a filter looks for, matched case-insensitively against byte texts as the
// engine holds them (shown as UTF-8 when valid, otherwise one character per byte).
// An ASCII needle is matched on the bytes themselves, which gives the same answer as
// matching the shown text and needs no decoding; any other needle is matched on the
// decoded text. The ASCII matching needs nothing of Qt: the constructor and the decoded
// matching live in CTextNeedleQt.cpp, so the rows and the table mode link without it.
class CTextNeedle {
public:
    explicit CTextNeedle(const QString& text);

    bool Empty() const { return empty_; }
    // Whether bytes, as shown, contain the needle.
    bool Found(std::string_view bytes) const;
    // Whether this needle contains the earlier one's text, so that it finds nothing the
    // earlier one did not.
    bool Refines(const CTextNeedle& earlier) const;
    // Whether a number shown as decimal digits, or as "0x" and hexadecimal digits, can
    // contain the needle at all: columns of numbers are skipped for other needles.
    bool CanBeDecimal() const { return decimal_; }
    bool CanBeHex() const { return hex_; }

private:
    // The matching of decoded text, set by the constructor.
    struct Wide {
        bool (*found)(const QString& needle, std::string_view bytes);
        bool (*contains)(const QString& text, const QString& needle);
    };
    std::shared_ptr<const QString> text_;
    const Wide* wide_ = nullptr;
    std::string bytes_;  // lower-case ASCII; empty for a needle that is not ASCII
    bool empty_ = true;
    bool ascii_ = true;
    bool decimal_ = true;
    bool hex_ = true;
};

}  // namespace kestrix::view

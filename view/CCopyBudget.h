#pragma once

#include "CTableSource.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestrix::view {

// What copying a list to the clipboard may cost and when its feedback shows, without a
// widget: the text is refused past a limit (2 GiB) or when memory runs out, and a long copy
// shows the busy cursor at once and a progress dialog after a moment, brought up to date a
// few times a second.
class CCopyBudget {
public:
    // The most bytes a copy puts on the clipboard.
    static constexpr uint64_t kMaxBytes = uint64_t{2} << 30;
    // The feedback: the copy looks at the clock once every kStepsPerLook + 1 cells read; the
    // dialog shows once kDelayMs have passed and is then brought up to date every kUpdateMs
    // at most, its bar counting to kProgressScale.
    static constexpr uint64_t kStepsPerLook = 0x3FFF;
    static constexpr int kDelayMs = 500;
    static constexpr int64_t kUpdateMs = 50;
    static constexpr int kProgressScale = 1000;

    enum class Outcome { Copied, TooLarge, NoMemory };

    // Where the text goes: room for all of it, asked for once, then its pieces in order.
    struct Target {
        std::function<void(size_t bytes)> reserve;
        std::function<void(std::string_view piece)> append;
    };

    explicit CCopyBudget(uint64_t maxBytes = kMaxBytes) : maxBytes_(maxBytes) {}

    // The steps of a copy's progress: every cell is read twice (widths, then lines).
    static uint64_t Steps(size_t rows, int columns);

    // The text of ListViewToText (with its header and padding) of the list's rows, or its
    // selected ones, joined by CR LF into target. Refused as TooLarge before anything is
    // written when the first line times the rows would pass the limit (every padded row is
    // about as long as the header line), or as soon as the text would; as NoMemory when
    // the source or the target runs out of memory. What else the source raises (a cancel)
    // reaches the caller.
    Outcome Write(const CTableSource& lv, bool selectedOnly, size_t copiedRows, const Target& target) const;

    // Whether a copy that has run for elapsedMs brings its dialog up: not before delayMs,
    // then again once kUpdateMs have passed since it was last brought up to date.
    static bool DueForLook(int64_t elapsedMs, int delayMs, bool dialogShown, int64_t shownAtMs);
    // The dialog's bar for done steps of steps (at least 1).
    static int ProgressValue(uint64_t done, uint64_t steps);

    // The box's text for a refused copy of the table or of its selected rows.
    static std::string Refusal(bool selectedOnly, Outcome outcome);

private:
    uint64_t maxBytes_;
};

}  // namespace kestrix::view

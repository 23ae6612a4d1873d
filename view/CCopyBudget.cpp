#include "CCopyBudget.h"

#include "modListCopy.h"

#include <algorithm>
#include <new>

namespace kestrix::view {

uint64_t CCopyBudget::Steps(size_t rows, int columns) {
    return 2 * static_cast<uint64_t>(rows) * static_cast<uint64_t>(std::max(0, columns));
}

CCopyBudget::Outcome CCopyBudget::Write(const CTableSource& lv, bool selectedOnly, size_t copiedRows,
                                        const Target& target) const {
    struct TooLarge {};
    uint64_t written = 0;
    bool first = true;
    try {
        modListCopy::ListViewLines(lv, {.selectedOnly = selectedOnly}, [&](const std::string& line) {
            if (first) {
                const double need = (static_cast<double>(line.size()) + 2) * (static_cast<double>(copiedRows) + 2);
                if (need > static_cast<double>(maxBytes_)) throw TooLarge{};
                target.reserve(static_cast<size_t>(need));
            }
            if (written + line.size() + 2 > maxBytes_) throw TooLarge{};
            if (!first) {
                target.append("\r\n");
                written += 2;
            }
            first = false;
            target.append(line);
            written += line.size();
        });
    } catch (const TooLarge&) {
        return Outcome::TooLarge;
    } catch (const std::bad_alloc&) {
        return Outcome::NoMemory;
    }
    return Outcome::Copied;
}

bool CCopyBudget::DueForLook(int64_t elapsedMs, int delayMs, bool dialogShown, int64_t shownAtMs) {
    return elapsedMs >= delayMs && !(dialogShown && elapsedMs - shownAtMs < kUpdateMs);
}

int CCopyBudget::ProgressValue(uint64_t done, uint64_t steps) {
    steps = std::max<uint64_t>(steps, 1);
    return static_cast<int>(std::min(done, steps) * kProgressScale / steps);
}

std::string CCopyBudget::Refusal(bool selectedOnly, Outcome outcome) {
    return std::string(selectedOnly ? "The selected rows were not copied: their text "
                                    : "The table was not copied: its text ") +
           (outcome == Outcome::TooLarge ? "would pass 2 GiB." : "would not fit in memory.");
}

}  // namespace kestrix::view

#include "CBudgetOut.h"

namespace kestrix {

CBudgetOut::CBudgetOut(std::FILE* to, uint64_t budget) : to_(to), budget_(budget) { buffer_.reserve(kChunk + 4096); }

void CBudgetOut::Add(std::string_view text) {
    Expect(text.size());
    taken_ += text.size();
    if (text.size() >= kDirect) {
        Flush();
        Write(text);
        return;
    }
    if (buffer_.size() + text.size() > kChunk) Flush();
    buffer_ += text;
}

bool CBudgetOut::Finish() {
    Flush();
    return ok_ && std::fflush(to_) == 0 && !std::ferror(to_);
}

std::string CBudgetOut::WrittenText() const {
    return taken_ ? "the first " + std::to_string(taken_) + " bytes were written" : std::string("nothing is written");
}

void CBudgetOut::Flush() {
    Write(buffer_);
    buffer_.clear();
}

void CBudgetOut::Write(std::string_view text) {
    if (ok_ && !text.empty() && std::fwrite(text.data(), 1, text.size(), to_) != text.size()) ok_ = false;
}

}  // namespace kestrix

#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

// An ordered list of names held in one block of bytes: each item is a position and length
// inside the block, so items that name the same bytes of a file take no room of their own.
// Reads like a list of texts (size, [], iteration give views into the block).
class CElfNameList {
public:
    struct Span {
        size_t pos = 0;
        size_t len = 0;
    };

    class const_iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;
        using pointer = void;
        using reference = std::string_view;
        const_iterator() = default;
        const_iterator(const CElfNameList* list, size_t i) : list_(list), i_(i) {}
        std::string_view operator*() const { return (*list_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++i_;
            return before;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }

    private:
        const CElfNameList* list_ = nullptr;
        size_t i_ = 0;
    };
    using iterator = const_iterator;
    using value_type = std::string_view;

    CElfNameList() = default;
    // A list holding copies of the texts.
    CElfNameList(const std::vector<std::string>& texts) {  // NOLINT: lists are assigned from texts
        for (const std::string& t : texts) push_back(t);
    }
    // A list over block, whose items are the given spans of it.
    CElfNameList(std::string block, std::vector<Span> spans) : block_(std::move(block)), spans_(std::move(spans)) {}

    size_t size() const { return spans_.size(); }
    bool empty() const { return spans_.empty(); }
    std::string_view operator[](size_t i) const { return std::string_view(block_).substr(spans_[i].pos, spans_[i].len); }
    std::string_view front() const { return (*this)[0]; }
    std::string_view back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    // The bytes the list holds for all its items together.
    size_t BlockBytes() const { return block_.size(); }

    // Appends a copy of name.
    void push_back(std::string_view name) {
        spans_.push_back({block_.size(), name.size()});
        block_.append(name);
    }
    // The items as texts of their own.
    std::vector<std::string> Texts() const { return {begin(), end()}; }

    friend bool operator==(const CElfNameList& a, const std::vector<std::string>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < b.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

private:
    std::string block_;
    std::vector<Span> spans_;
};

}  // namespace kestrix

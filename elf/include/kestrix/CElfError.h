#pragma once

#include <stdexcept>
#include <string>

namespace kestrix {

// The engine's own error: raised inside the engine (negative seeks, offset overflow,
// failing file I/O) and caught at the document's boundaries.
class CElfError : public std::runtime_error {
public:
    explicit CElfError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace kestrix

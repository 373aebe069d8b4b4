#pragma once

#include <exception>

namespace qelnet {

// Raised by a pen callback when the managed handler it forwarded to threw.
// It ends the pen or manager handler that made the call, as the managed
// exception would have, and the notifier's window procedure contains it; the
// managed side keeps the exception itself. A std::exception like every other
// failure of the native code, so that whatever reports a failure by its text
// has one; the boundary still tells it apart by its type.
class CManagedHandlerFailed : public std::exception {
public:
    const char* what() const noexcept override { return "a managed handler threw"; }
};

} // namespace qelnet

#pragma once

namespace qelnet {

// Marks the calling thread as running a managed handler for as long as the
// scope lives. A handler may run a message loop of its own (a modal dialog,
// say), and a teardown dispatched there could release the very objects whose
// event is being handled, below the handler's frame: such teardowns wait
// until the outermost handler has returned, and are then posted again.
class CManagedHandlerScope {
public:
    CManagedHandlerScope() noexcept;
    ~CManagedHandlerScope();
    CManagedHandlerScope(const CManagedHandlerScope&) = delete;
    CManagedHandlerScope& operator=(const CManagedHandlerScope&) = delete;
};

} // namespace qelnet

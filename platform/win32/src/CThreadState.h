#pragma once

#include "CThreadQueue.h"

#include <memory>

namespace win32msg {

// The calling thread's message queue, made on first use. When the thread
// ends, its windows are destroyed and the queue discarded.
CThreadQueue& CurrentQueue();
// The calling thread's queue if it has one yet, else null.
CThreadQueue* CurrentQueueIfAny();
// CurrentQueue as the owner reference that a window keeps.
std::shared_ptr<CThreadQueue> CurrentQueueOwner();

void SetError(DWORD dwError);

} // namespace win32msg

#include "CThreadState.h"

#include "CWindowRegistry.h"

namespace win32msg {

namespace {

// Trivially destructible, so reading it costs no guard.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// Owns the thread's queue; windows hold it too, so posts racing with the
// end of the thread find a live queue until the registry has dropped them.
struct SQueueOwner {
    std::shared_ptr<CThreadQueue> pQueue;

    ~SQueueOwner() {
        if (pQueue) {
            CWindowRegistry::Instance().DestroyWindowsOf(pQueue.get());
            pQueue->Clear();
        }
    }
};

thread_local SQueueOwner t_queue;

} // namespace

std::shared_ptr<CThreadQueue> CurrentQueueOwner() {
    if (!t_queue.pQueue) {
        t_queue.pQueue = std::make_shared<CThreadQueue>();
    }
    return t_queue.pQueue;
}

CThreadQueue& CurrentQueue() { return t_queue.pQueue ? *t_queue.pQueue : *CurrentQueueOwner(); }

CThreadQueue* CurrentQueueIfAny() { return t_queue.pQueue.get(); }

void SetError(DWORD dwError) { t_lastError = dwError; }

} // namespace win32msg

using namespace win32msg;

extern "C" {

WIN32MSG_EXPORT DWORD WINAPI GetLastError(void) { return t_lastError; }

WIN32MSG_EXPORT void WINAPI SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

} // extern "C"

#include "CThreadState.h"

#include "CWindowRegistry.h"

#include <pthread.h>

namespace win32msg {

namespace {

// Both trivially destructible: they stay usable while the thread's other
// thread-local objects are destroyed, which may still use their windows.
thread_local DWORD t_lastError = ERROR_SUCCESS;
thread_local std::shared_ptr<CThreadQueue>* t_pQueue = nullptr;

// Runs when the thread ends, after every C++ thread-local destructor, as
// Windows destroys a thread's windows only once the thread has finished
// with them: its windows go, without messages, and its queue with them.
void EndThread(void* pValue) {
    auto* pQueue = static_cast<std::shared_ptr<CThreadQueue>*>(pValue);
    CWindowRegistry::Instance().DestroyWindowsOf(pQueue->get());
    (*pQueue)->Clear();
    delete pQueue;
    t_pQueue = nullptr;
}

pthread_key_t ThreadEndKey() {
    static const pthread_key_t s_key = [] {
        pthread_key_t key{};
        pthread_key_create(&key, EndThread);
        return key;
    }();
    return s_key;
}

} // namespace

std::shared_ptr<CThreadQueue> CurrentQueueOwner() {
    if (t_pQueue == nullptr) {
        t_pQueue = new std::shared_ptr<CThreadQueue>(std::make_shared<CThreadQueue>());
        pthread_setspecific(ThreadEndKey(), t_pQueue);
    }
    return *t_pQueue;
}

CThreadQueue& CurrentQueue() { return t_pQueue != nullptr ? **t_pQueue : *CurrentQueueOwner(); }

CThreadQueue* CurrentQueueIfAny() { return t_pQueue != nullptr ? t_pQueue->get() : nullptr; }

void SetError(DWORD dwError) { t_lastError = dwError; }

} // namespace win32msg

using namespace win32msg;

extern "C" {

WIN32MSG_EXPORT DWORD WINAPI GetLastError(void) { return t_lastError; }

WIN32MSG_EXPORT void WINAPI SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

} // extern "C"

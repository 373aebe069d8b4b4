#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Functions.h"
#include "Objects.h"
#include "Worker.h"

namespace qelsim {

// Per-function counters and pending faults.
struct SFunctionState {
    std::uint32_t m_calls = 0;
    std::uint32_t m_failCount = 0;
    QEL_RESULT m_failResult = QEL_OK;
    bool m_nullNext = false;
    bool m_textLengthNext = false;
    std::uint32_t m_textLength = 0;
    QEL_RESULT m_textResult = QEL_OK;
};

// The whole state of the simulated library behind one mutex. Every member
// function expects the caller to hold Mutex(), except where it says otherwise.
class CLibrary {
public:
    // Makes a new object for each registration an event is posted to (a
    // buffer or a pen handle that the receiver takes over); null for none.
    using Param1Factory = std::function<std::shared_ptr<CObject>()>;

    // Never destroyed: the background thread and late callers at process exit
    // must not meet a dead library.
    static CLibrary& Instance();

    std::mutex& Mutex() { return m_mutex; }

    // Handles
    std::uint32_t Insert(std::shared_ptr<CObject> object);
    QEL_HANDLE InsertHandle(std::shared_ptr<CObject> object) { return ToHandle(Insert(std::move(object))); }
    // Null for a handle that is not open; counts nothing.
    std::shared_ptr<CObject> Lookup(QEL_HANDLE handle) const;
    bool Erase(QEL_HANDLE handle);
    // Per-handle state of a pen handle: whether QEL_PenClose ended its session.
    bool SessionClosed(QEL_HANDLE handle) const;
    void CloseSession(QEL_HANDLE handle);
    std::uint32_t OpenHandles() const { return static_cast<std::uint32_t>(m_handles.size()); }
    std::uint32_t OpenHandlesOfKind(std::int32_t kind) const;
    void CountBadHandle() { ++m_badHandleCalls; }
    std::uint32_t BadHandleCalls() const { return m_badHandleCalls; }
    static QEL_HANDLE ToHandle(std::uint32_t value);

    // Calls and faults
    // Counts the call; true when a fault decides its result.
    bool EnterCall(EFunction function, QEL_RESULT& result);
    SFunctionState& Function(EFunction function) { return m_functions[FunctionIndex(function)]; }
    std::uint32_t TotalCalls() const { return m_totalCalls; }
    void FailNthCall(std::uint32_t n, QEL_RESULT result);
    // The function whose call FailNthCall failed, while armed last; none before it struck.
    std::optional<EFunction> FailedNthFunction() const { return m_failedNth; }
    void SetBufferSizeNext(std::uint32_t size) { m_bufferSizeNext = size; }
    // The size of the buffer to make for one asked of that size: a pending SetBufferSizeNext, consumed.
    std::uint32_t TakeBufferSize(std::uint32_t asked);

    // Events
    void SetOddRecords(bool on) { m_oddRecords = on; }
    std::uint32_t EventsOutstanding() const { return m_eventsOutstanding; }
    std::shared_ptr<CRegistration> Register(std::shared_ptr<CObject> target, void* window, std::uint32_t message,
                                            std::intptr_t context);
    // Makes one event for every registration of target; they are posted as
    // the lock is released (CLibraryLock).
    void Post(const CObject& target, std::uint32_t code, std::uint32_t param1, std::uint32_t param2,
              const Param1Factory& makeParam1 = {});
    // Releases the lock, then posts what Post made meanwhile, in the order it
    // was made. A receiver's library calls then never wait for the poster's
    // PostMessageA, a system call that wakes the receiver while the lock would
    // still be held.
    void UnlockAndPost() noexcept;
    // Returns once every notification made so far has been posted, so that
    // nothing made for a registration arrives after its close has returned.
    void WaitForPosts() { const std::lock_guard order(m_postOrder); }
    std::uint32_t NextRequestSequence() { return ++m_requestSequence; }

    // Managers and pens
    void AddManager(const std::shared_ptr<CManagerObject>& manager);
    std::vector<std::shared_ptr<CManagerObject>> Managers();
    void Populate(CManagerObject& manager);
    QEL_RESULT AddPen(std::uint64_t id, const char* name, std::uint32_t connection);
    QEL_RESULT RemovePen(std::uint64_t id);
    // Null for a pen that was never added or has been removed.
    std::shared_ptr<CPenObject> FindPen(std::uint64_t id) const;
    std::uint32_t PenCount() const { return static_cast<std::uint32_t>(m_pens.size()); }

    // Background thread. Run either now or, in asynchronous mode, queued.
    // Called with the lock held; the work runs with the lock held.
    QEL_RESULT Control(std::function<QEL_RESULT()> work);
    void SetAsync(bool on) { m_async = on; }
    // These two are called WITHOUT the lock.
    void WaitIdle() { m_worker.WaitIdle(); }
    void Reset();

private:
    CLibrary();
    void Announce(CManagerObject& manager, const std::shared_ptr<CPenObject>& pen);
    void RunQueued(CWorker::Work& work);

    struct SEntry {
        std::shared_ptr<CObject> m_pObject;
        bool m_sessionClosed = false;
    };

    // A notification made under the lock and not yet posted.
    struct SPost {
        void* m_window;
        std::uint32_t m_message;
        std::uint32_t m_event;
        std::uint32_t m_carried; // 0 for none
        std::intptr_t m_context;
    };

    mutable std::mutex m_mutex;
    std::vector<SPost> m_posts;
    // Taken before the library's lock is released and held while posting, so
    // that notifications made under the lock in one order arrive in that order.
    std::mutex m_postOrder;
    std::unordered_map<std::uint32_t, SEntry> m_handles;
    // Not reset with the library: a handle from before a reset stays unknown.
    std::uint32_t m_nextHandle = 0x00010000u;
    std::uint32_t m_badHandleCalls = 0;
    std::array<SFunctionState, kFunctionCount> m_functions{};
    std::uint32_t m_totalCalls = 0;
    std::uint32_t m_failNth = 0;
    QEL_RESULT m_failNthResult = QEL_OK;
    std::optional<EFunction> m_failedNth;
    std::optional<std::uint32_t> m_bufferSizeNext;
    bool m_oddRecords = false;
    std::atomic<std::uint32_t> m_eventsOutstanding{0};
    std::uint32_t m_requestSequence = 0;
    std::vector<std::weak_ptr<CRegistration>> m_registrations;
    std::vector<std::weak_ptr<CManagerObject>> m_managers;
    std::vector<std::shared_ptr<CPenObject>> m_pens;
    bool m_async = false;
    CWorker m_worker;
};

// The context of one library call: finds the handles it was given and counts
// a bad one once per call.
class CCall {
public:
    CCall(CLibrary& library, EFunction function) : m_rLibrary(library), m_function(function) {}

    CLibrary& Library() { return m_rLibrary; }

    // The object behind handle if it is open and of type T, else null (and the
    // call counts as a bad-handle call).
    template <class T>
    std::shared_ptr<T> Get(QEL_HANDLE handle) {
        auto object = std::dynamic_pointer_cast<T>(m_rLibrary.Lookup(handle));
        if (!object) {
            BadHandle();
        }
        return object;
    }
    std::shared_ptr<CObject> GetAny(QEL_HANDLE handle);
    // A pen handle for a device operation: refused when its session was
    // closed, the pen was removed or it is not connected.
    QEL_RESULT DevicePen(QEL_HANDLE handle, std::shared_ptr<CPenObject>& pen);

    // Pending QelSim_NullNext of this function, consumed.
    bool TakeNullNext();
    // Pending QelSim_TextLengthNext of this function applied to a length query.
    bool TakeTextLength(const char* buffer, std::uint32_t* length, QEL_RESULT& result);

private:
    void BadHandle();

    CLibrary& m_rLibrary;
    EFunction m_function;
    bool m_badHandleCounted = false;
};

// The library's lock: the notifications made under it are posted as it goes.
class CLibraryLock {
public:
    explicit CLibraryLock(CLibrary& library) : m_rLibrary(library) { library.Mutex().lock(); }
    ~CLibraryLock() { m_rLibrary.UnlockAndPost(); }
    CLibraryLock(const CLibraryLock&) = delete;
    CLibraryLock& operator=(const CLibraryLock&) = delete;

private:
    CLibrary& m_rLibrary;
};

// Runs the body of one exported function: takes the lock, counts the call,
// applies injected faults, and keeps every exception inside the library.
template <class F>
QEL_RESULT Run(EFunction function, F&& body) noexcept {
    try {
        CLibrary& library = CLibrary::Instance();
        const CLibraryLock lock(library);
        QEL_RESULT injected = QEL_OK;
        if (library.EnterCall(function, injected)) {
            return injected;
        }
        CCall call(library, function);
        return body(call);
    } catch (const std::bad_alloc&) {
        return QEL_E_NO_MEMORY;
    } catch (...) {
        return QEL_E_OTHER;
    }
}

// Two-call text: stores the length (no terminator counted) when asked, writes
// at most size characters, and a terminator only where there is room for it.
QEL_RESULT WriteText(const std::string& text, char* buffer, std::uint32_t size, std::uint32_t* length);

} // namespace qelsim

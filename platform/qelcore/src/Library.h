#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "Functions.h"
#include "HandleTable.h"
#include "Objects.h"
#include "Worker.h"

namespace qelsim {

// A function's pending faults; its call counter is CLibrary's own.
struct SFunctionState {
    std::uint32_t m_failCount = 0;
    QEL_RESULT m_failResult = QEL_OK;
    bool m_nullNext = false;
    bool m_textLengthNext = false;
    std::uint32_t m_textLength = 0;
    QEL_RESULT m_textResult = QEL_OK;
};

// A notification made under its object's lock and not yet posted.
struct SPost {
    void* m_window;
    std::uint32_t m_message;
    std::uint32_t m_event;
    std::uint32_t m_carried; // 0 for none
    std::intptr_t m_context;
};

// The notifications of one object's lock, the first few held in place: a post
// to a pen's registrations allocates nothing.
class CPendingPosts {
public:
    void Add(const SPost& post);
    std::size_t Count() const { return m_count; }
    SPost& operator[](std::size_t i) { return i < kInPlace ? m_inPlace[i] : m_more[i - kInPlace]; }

private:
    static constexpr std::size_t kInPlace = 4;

    std::array<SPost, kInPlace> m_inPlace{};
    std::vector<SPost> m_more;
    std::size_t m_count = 0;
};

// An object's lock, under which its notifications are made (CLibrary::Post).
// They are posted as it goes: the lock is released first, so that a
// receiver's library calls never wait for the poster's PostMessageA, a system
// call that wakes the receiver; the object's post-order lock, taken before,
// keeps them in the order made.
class CObjectLock {
public:
    explicit CObjectLock(CObject& object) : m_rObject(object) { object.Mutex().lock(); }
    ~CObjectLock();
    CObjectLock(const CObjectLock&) = delete;
    CObjectLock& operator=(const CObjectLock&) = delete;

    CObject& Object() const { return m_rObject; }
    void Add(const SPost& post) { m_posts.Add(post); }

private:
    CObject& m_rObject;
    CPendingPosts m_posts;
};

// Makes a new object for each registration an event is posted to (a buffer
// or a pen handle that the receiver takes over); empty for none. The callable
// is borrowed for one call: it is neither copied nor stored, so that passing
// one allocates nothing.
class CParam1Factory {
public:
    CParam1Factory() = default;
    // Implicit, so that a lambda passes as it is; it must outlive the call.
    template <class F>
    CParam1Factory(const F& make)
        : m_pMake(&make),
          m_pCall([](const void* pMake) -> std::shared_ptr<CObject> { return (*static_cast<const F*>(pMake))(); }) {}

    explicit operator bool() const { return m_pCall != nullptr; }
    std::shared_ptr<CObject> operator()() const { return m_pCall(m_pMake); }

private:
    const void* m_pMake = nullptr;
    std::shared_ptr<CObject> (*m_pCall)(const void*) = nullptr;
};

// The state of the simulated library. It has no lock of its own across
// objects: the handle table's shards, the pen registry and the faults each
// have a lock held only while they are read or changed, the call counters
// are atomic, and every object has its own lock (CObjectLock). The order,
// outermost first: a manager's lock, a pen's lock, then any one of the
// registry's, a handle table shard's, the faults' and a block pool's (a
// shard's may take a pool's); an object's post-order lock is taken while its
// own lock is held, and only window posts are made under it.
class CLibrary {
public:
    // Never destroyed: the background thread and late callers at process exit
    // must not meet a dead library.
    static CLibrary& Instance();

    // Handles
    CHandleTable& Handles() { return m_handles; }
    QEL_HANDLE InsertHandle(std::shared_ptr<CObject> object) { return ToHandle(m_handles.Insert(std::move(object))); }
    void CountBadHandle() { ++m_badHandleCalls; }
    std::uint32_t BadHandleCalls() const { return m_badHandleCalls; }
    static QEL_HANDLE ToHandle(std::uint32_t value) { return CHandleTable::ToHandle(value); }

    // Calls and faults
    // Counts the call; true when a fault decides its result.
    bool EnterCall(EFunction function, QEL_RESULT& result);
    // Runs change(state) on the function's pending faults, under their lock,
    // to read or take one; arming one goes through ArmFunction, or calls
    // would not look for it.
    template <class F>
    auto WithFunction(EFunction function, F&& change) {
        const std::lock_guard lock(m_callsMutex);
        return change(m_functions[FunctionIndex(function)]);
    }
    // The same for a change that arms a fault or a one-shot answer.
    template <class F>
    auto ArmFunction(EFunction function, F&& change) {
        const std::lock_guard lock(m_callsMutex);
        m_faultsArmed.store(true, std::memory_order_release);
        return change(m_functions[FunctionIndex(function)]);
    }
    // False until a fault or a one-shot answer has been armed since the last
    // reset: until then no call has one to take, and none takes the
    // counters' lock to find that out.
    bool FaultsArmed() const { return m_faultsArmed.load(std::memory_order_acquire); }
    std::uint32_t CallCount(EFunction function);
    std::uint32_t TotalCalls();
    void FailNthCall(std::uint32_t n, QEL_RESULT result);
    // The function whose call FailNthCall failed, while armed last; none before it struck.
    std::optional<EFunction> FailedNthFunction();
    void SetBufferSizeNext(std::uint32_t size);
    // The size of the buffer to make for one asked of that size: a pending SetBufferSizeNext, consumed.
    std::uint32_t TakeBufferSize(std::uint32_t asked);
    std::uint32_t NextRequestSequence();

    // Events
    void SetOddRecords(bool on) { m_oddRecords = on; }
    std::uint32_t EventsOutstanding() const { return m_eventsOutstanding; }
    std::shared_ptr<CRegistration> Register(std::shared_ptr<CObject> target, void* window, std::uint32_t message,
                                            std::intptr_t context);
    // Makes one event for every registration of the locked object; they are
    // posted as the lock goes.
    void Post(CObjectLock& lock, std::uint32_t code, std::uint32_t param1, std::uint32_t param2,
              const CParam1Factory& makeParam1 = {});
    // Returns once every notification made so far for target has been posted,
    // so that nothing made for a registration of it arrives after its close
    // has returned. Called without any lock.
    static void WaitForPosts(const CObject& target);
    // A buffer that an event carries, from the pools; its data zero.
    static std::shared_ptr<CBufferObject> CarriedBuffer(std::uint32_t id, std::uint32_t size) {
        return std::allocate_shared<CBufferObject>(CPoolAllocator<CBufferObject>(), id, size);
    }
    // Closes what a post could not deliver: the event and what it carried.
    void CloseUndelivered(const SPost& post);

    // Managers and pens
    void AddManager(const std::shared_ptr<CManagerObject>& manager);
    std::vector<std::shared_ptr<CManagerObject>> Managers();
    void Populate(CManagerObject& manager);
    QEL_RESULT AddPen(std::uint64_t id, const char* name, std::uint32_t connection);
    // Takes the pen out of the simulation, under the pen's lock: its object
    // lives on while handles reach it, refusing device operations.
    QEL_RESULT RemovePen(CPenObject& pen);
    // Null for a pen that was never added or has been removed.
    std::shared_ptr<CPenObject> FindPen(std::uint64_t id);
    std::uint32_t PenCount();
    // Runs body(lock, pen) under the lock of the pen present with that
    // identifier; QEL_E_INVALID_ARG when there is none.
    template <class F>
    QEL_RESULT WithPen(std::uint64_t id, F&& body) {
        const auto pen = FindPen(id);
        if (!pen) {
            return QEL_E_INVALID_ARG;
        }
        CObjectLock lock(*pen);
        // Removed between the look-up and the lock.
        return pen->Removed() ? QEL_E_INVALID_ARG : body(lock, *pen);
    }

    // Background thread. Runs the work now or, in asynchronous mode, queued;
    // called without any lock, as the work takes the locks it needs.
    template <class F>
    QEL_RESULT Control(F&& work) {
        return Control(work, [&work]() -> std::decay_t<F> { return std::forward<F>(work); });
    }
    // The same for work that refers to what only its caller keeps (the bytes
    // it was given): queued, it is keep()'s, a work that owns a copy.
    template <class F, class K>
    QEL_RESULT Control(F&& work, K&& keep) {
        if (!m_async) {
            return work();
        }
        m_worker.Push([queued = keep()]() mutable { queued(); });
        return QEL_OK;
    }
    void SetAsync(bool on) { m_async = on; }
    void WaitIdle() { m_worker.WaitIdle(); }
    void Reset();

private:
    CLibrary();
    void Announce(CObjectLock& managerLock, const std::shared_ptr<CPenObject>& pen);

    // The pens present, in the order they were added, found by identifier;
    // their nodes come from the pools, as a pen's handles do.
    using PenList = std::list<std::shared_ptr<CPenObject>, CPoolAllocator<std::shared_ptr<CPenObject>>>;
    using PenIndex =
        std::unordered_map<std::uint64_t, PenList::iterator, std::hash<std::uint64_t>, std::equal_to<std::uint64_t>,
                           CPoolAllocator<std::pair<const std::uint64_t, PenList::iterator>>>;

    CHandleTable m_handles;
    std::atomic<std::uint32_t> m_badHandleCalls{0};

    // The counters are atomic, so that a call counts itself without a lock.
    std::array<std::atomic<std::uint32_t>, kFunctionCount> m_calls{};
    std::atomic<bool> m_faultsArmed{false};
    std::mutex m_callsMutex;
    std::array<SFunctionState, kFunctionCount> m_functions{};
    std::uint32_t m_failNth = 0;
    QEL_RESULT m_failNthResult = QEL_OK;
    std::optional<EFunction> m_failedNth;
    std::optional<std::uint32_t> m_bufferSizeNext;
    std::uint32_t m_requestSequence = 0;

    std::atomic<bool> m_oddRecords{false};
    std::atomic<std::uint32_t> m_eventsOutstanding{0};

    // The pen registry: the managers, whether each was populated, and the
    // pens present, so that a pen added while a manager populates is
    // announced to it exactly once.
    std::mutex m_registryMutex;
    std::vector<std::weak_ptr<CManagerObject>> m_managers;
    PenList m_pens;
    PenIndex m_pensById;

    std::atomic<bool> m_async{false};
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
        // Each kind is one final class: its kind tells it apart.
        auto object = m_rLibrary.Handles().Find(handle);
        if (!object || object->Kind() != T::kKind) {
            BadHandle();
            return nullptr;
        }
        return std::static_pointer_cast<T>(std::move(object));
    }
    std::shared_ptr<CObject> GetAny(QEL_HANDLE handle);
    // A pen handle for a device operation: refused when its session was
    // closed, the pen was removed or it is not connected. From the pen's
    // state on, the pen is locked in lock, for the operation to go on under.
    QEL_RESULT DevicePen(QEL_HANDLE handle, std::shared_ptr<CPenObject>& pen, std::unique_lock<std::mutex>& lock);

    // Pending QelSim_NullNext of this function, consumed.
    bool TakeNullNext();
    // Pending QelSim_TextLengthNext of this function applied to a length query.
    bool TakeTextLength(const char* buffer, std::uint32_t* length, QEL_RESULT& result);
    // Counts this call as a bad-handle call, once however many bad handles it got.
    void BadHandle();

private:
    CLibrary& m_rLibrary;
    EFunction m_function;
    bool m_badHandleCounted = false;
};

// Runs the body of one exported function: counts the call, applies injected
// faults, and keeps every exception inside the library. The body takes the
// locks of what it reaches.
template <class F>
QEL_RESULT Run(EFunction function, F&& body) noexcept {
    try {
        CLibrary& library = CLibrary::Instance();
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

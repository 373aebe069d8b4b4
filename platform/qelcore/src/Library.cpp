/*
 * The library's shared state is kept here: handles, pens, managers, registrations, call counters
 * and armed faults. An event starts in Post, which makes an event handle for each live
 * registration and queues it in the CObjectLock; that lock's destructor posts the queue to the
 * windows once the object's mutex is free. Where locks nest, an object's mutex comes before the
 * registry mutex, and a manager's before a pen's. Code that starts from the registry copies what
 * it needs and lets go before it locks a manager.
 */
#include "Library.h"

#include <algorithm>
#include <cstring>

#include "Win32Api.h"

namespace qelsim {

void CPendingPosts::Add(const SPost& post) {
    if (m_count < kInPlace) {
        m_inPlace[m_count] = post;
    } else {
        m_more.push_back(post);
    }
    // Raised last: if push_back throws, the count still matches what is stored, and Post takes the
    // two handles back.
    ++m_count;
}

CObjectLock::~CObjectLock() {
    if (m_posts.Count() == 0) {
        m_rObject.Mutex().unlock();
        return;
    }
    // Taken while the object's mutex is still held, so that threads deliver in the order in which
    // they made their events. Were the mutex released first, a later thread could overtake this
    // one.
    std::unique_lock order(m_rObject.PostOrder());
    m_rObject.Mutex().unlock();
    // The receiver owns what was posted; what could not be posted is
    // released here, so a vanished window leaks nothing. The post-order lock
    // is never held while waiting for another of the library's locks.
    std::size_t undelivered = 0;
    for (std::size_t i = 0; i < m_posts.Count(); ++i) {
        const SPost& post = m_posts[i];
        if (!PostMessageA(static_cast<HWND>(post.m_window), post.m_message, static_cast<WPARAM>(post.m_event),
                          static_cast<LPARAM>(post.m_context))) {
            // Packs the failures at the front. If the second of three posts fails, it is copied to
            // place 0 and undelivered becomes 1; the write place does not pass i, so no unread
            // post is lost.
            m_posts[undelivered++] = post;
        }
    }
    order.unlock();
    for (std::size_t i = 0; i < undelivered; ++i) {
        CLibrary::Instance().CloseUndelivered(m_posts[i]);
    }
}

CLibrary& CLibrary::Instance() {
    // Allocated and not deleted, so that calls made by static destructors at process exit still
    // find it.
    static CLibrary* const s_pLibrary = new CLibrary();
    return *s_pLibrary;
}

CLibrary::CLibrary()
    : m_worker([](CWorker::Work& work) {
          try {
              work();
          } catch (...) {
              // Nobody is left to receive the result of queued work.
          }
          // Lets go of whatever the work captured as soon as it has run, also when it threw.
          work = nullptr;
      }) {}

bool CLibrary::EnterCall(EFunction function, QEL_RESULT& result) {
    // Counted before the faults are looked at, so a call that is made to fail counts too. With no
    // fault armed this is all a call costs, without a lock.
    m_calls[FunctionIndex(function)].fetch_add(1, std::memory_order_relaxed);
    if (!FaultsArmed()) {
        return false;
    }
    const std::lock_guard lock(m_callsMutex);
    SFunctionState& state = m_functions[FunctionIndex(function)];
    // Counts down over calls of all functions: after FailNthCall(3) the value goes 2, 1, 0 and the
    // third call fails, then 0 keeps it off. It comes before the function's own failures, and that
    // call uses up none of them.
    if (m_failNth != 0 && --m_failNth == 0) {
        m_failedNth = function;
        result = m_failNthResult;
        return true;
    }
    if (state.m_failCount > 0) {
        --state.m_failCount;
        result = state.m_failResult;
        return true;
    }
    return false;
}

std::uint32_t CLibrary::CallCount(EFunction function) {
    return m_calls[FunctionIndex(function)].load(std::memory_order_relaxed);
}

std::uint32_t CLibrary::TotalCalls() {
    // Summed when asked, so that a call counts itself once.
    std::uint32_t total = 0;
    for (const auto& count : m_calls) {
        total += count.load(std::memory_order_relaxed);
    }
    return total;
}

void CLibrary::FailNthCall(std::uint32_t n, QEL_RESULT result) {
    const std::lock_guard lock(m_callsMutex);
    // Set under the mutex: a call that sees the flag early waits in EnterCall until the values
    // below are complete. An n of 0 cancels a pending failure.
    m_faultsArmed.store(true, std::memory_order_release);
    m_failNth = n;
    m_failNthResult = result;
    m_failedNth.reset();
}

std::optional<EFunction> CLibrary::FailedNthFunction() {
    const std::lock_guard lock(m_callsMutex);
    return m_failedNth;
}

void CLibrary::SetBufferSizeNext(std::uint32_t size) {
    const std::lock_guard lock(m_callsMutex);
    m_faultsArmed.store(true, std::memory_order_release);
    m_bufferSizeNext = size;
}

std::uint32_t CLibrary::TakeBufferSize(std::uint32_t asked) {
    if (!FaultsArmed()) {
        return asked;
    }
    const std::lock_guard lock(m_callsMutex);
    // Used once: with 10 set, a request for 100 gets 10 and the next one gets 100. A size of 0 is
    // a real setting, as the optional tells it from none.
    const std::uint32_t size = m_bufferSizeNext.value_or(asked);
    m_bufferSizeNext.reset();
    return size;
}

std::uint32_t CLibrary::NextRequestSequence() {
    const std::lock_guard lock(m_callsMutex);
    return ++m_requestSequence;
}

std::shared_ptr<CRegistration> CLibrary::Register(std::shared_ptr<CObject> target, void* window, std::uint32_t message,
                                                  std::intptr_t context) {
    // Taken before target is moved from. The object's list holds weak pointers, so a registration
    // lasts as long as its owners keep it and the list does not prolong it.
    CObject& object = *target;
    auto registration = std::make_shared<CRegistration>(std::move(target), window, message, context);
    const std::lock_guard lock(object.Mutex());
    auto& registrations = object.Registrations();
    std::erase_if(registrations, [](const auto& weak) { return weak.expired(); });
    registrations.push_back(registration);
    return registration;
}

// Needs the target's lock held, and posts nothing itself. Receivers share no handles: with two
// registrations and a makeParam1, four handles are made, so each receiver can close its own. A
// carried handle takes the place of param1.
void CLibrary::Post(CObjectLock& lock, std::uint32_t code, std::uint32_t param1, std::uint32_t param2,
                    const CParam1Factory& makeParam1) {
    auto& registrations = lock.Object().Registrations();
    std::erase_if(registrations, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : registrations) {
        // Held only under the target's lock: once a close has waited for that
        // lock, no later post can reach the registration it ended.
        const auto registration = weak.lock();
        if (!registration) {
            continue;
        }
        const std::uint32_t carried = makeParam1 ? m_handles.Insert(makeParam1()) : 0;
        std::uint32_t event = 0;
        try {
            event = m_handles.Insert(std::allocate_shared<CEventObject>(CPoolAllocator<CEventObject>(), code,
                                                                        makeParam1 ? carried : param1, param2,
                                                                        m_oddRecords.load(), m_eventsOutstanding));
            lock.Add(SPost{registration->Window(), registration->Message(), event, carried, registration->Context()});
        } catch (...) {
            // An event still at 0 was not inserted, and Take ignores the null handle, so both
            // lines serve wherever the failure came.
            m_handles.Take(ToHandle(event));
            m_handles.Take(ToHandle(carried));
            throw;
        }
    }
}

// The order matters. A thread that made posts takes PostOrder before it lets go of Mutex, so once
// Mutex has been had here, its posts are either delivered or guarded by PostOrder. The other way
// round could miss them. The caller must not hold either lock.
void CLibrary::WaitForPosts(const CObject& target) {
    { const std::lock_guard made(target.Mutex()); }
    { const std::lock_guard posted(target.PostOrder()); }
}

void CLibrary::CloseUndelivered(const SPost& post) {
    m_handles.Take(ToHandle(post.m_event));
    m_handles.Take(ToHandle(post.m_carried));
}

void CLibrary::AddManager(const std::shared_ptr<CManagerObject>& manager) {
    const std::lock_guard lock(m_registryMutex);
    std::erase_if(m_managers, [](const auto& weak) { return weak.expired(); });
    m_managers.push_back(manager);
}

// Returns owning pointers, so that the caller can lock a manager after the registry is free.
// Locking one under the registry mutex could deadlock with Populate, which takes them in the
// opposite order.
std::vector<std::shared_ptr<CManagerObject>> CLibrary::Managers() {
    std::vector<std::shared_ptr<CManagerObject>> managers;
    const std::lock_guard lock(m_registryMutex);
    for (const auto& weak : m_managers) {
        if (auto manager = weak.lock()) {
            managers.push_back(std::move(manager));
        }
    }
    return managers;
}

void CLibrary::Announce(CObjectLock& managerLock, const std::shared_ptr<CPenObject>& pen) {
    std::uint32_t connection = 0;
    {
        // Held just for the read, so that the pen's mutex is free again while the events are made.
        // The connection travels as param2.
        const std::lock_guard penLock(pen->Mutex());
        connection = pen->Connection();
    }
    Post(managerLock, QEL_EVENT_NEW_PEN, 0, connection, [&pen]() -> std::shared_ptr<CObject> { return pen; });
}

void CLibrary::Populate(CManagerObject& manager) {
    CObjectLock lock(manager);
    std::vector<std::shared_ptr<CPenObject>> pens;
    {
        const std::lock_guard registry(m_registryMutex);
        // Marked and copied under one registry lock. AddPen adds its pen and checks Populated()
        // under the same lock, so a pen added meanwhile is announced by one of the two, not by
        // both or neither.
        manager.SetPopulated();
        pens.assign(m_pens.begin(), m_pens.end());
    }
    for (const auto& pen : pens) {
        Announce(lock, pen);
    }
}

QEL_RESULT CLibrary::AddPen(std::uint64_t id, const char* name, std::uint32_t connection) {
    if (name == nullptr) {
        return QEL_E_INVALID_ARG;
    }
    auto pen = std::make_shared<CPenObject>(id, name, connection);
    std::vector<std::shared_ptr<CManagerObject>> populated;
    {
        const std::lock_guard registry(m_registryMutex);
        if (m_pensById.count(id) != 0) {
            return QEL_E_INVALID_ARG;
        }
        m_pens.push_back(pen);
        // The list and the map must hold the same pens: if the map cannot grow, the list entry is
        // taken out again.
        try {
            m_pensById.emplace(id, std::prev(m_pens.end()));
        } catch (...) {
            m_pens.pop_back();
            throw;
        }
        for (const auto& weak : m_managers) {
            if (auto manager = weak.lock(); manager && manager->Populated()) {
                populated.push_back(std::move(manager));
            }
        }
    }
    for (const auto& manager : populated) {
        CObjectLock lock(*manager);
        Announce(lock, pen);
    }
    return QEL_OK;
}

QEL_RESULT CLibrary::RemovePen(CPenObject& pen) {
    {
        const std::lock_guard registry(m_registryMutex);
        const auto found = m_pensById.find(pen.Id());
        // Compares the object and not just the id: after a removal a new pen may have the same id,
        // and a stale pointer to the old one must not remove it.
        if (found != m_pensById.end() && found->second->get() == &pen) {
            m_pens.erase(found->second);
            m_pensById.erase(found);
        }
    }
    // Between these two steps DevicePen reports the pen as not connected, and afterwards as
    // removed, since it checks for removal first.
    pen.Set(EPenValue::Connection, 0);
    pen.SetRemoved();
    return QEL_OK;
}

std::shared_ptr<CPenObject> CLibrary::FindPen(std::uint64_t id) {
    const std::lock_guard registry(m_registryMutex);
    const auto found = m_pensById.find(id);
    return found == m_pensById.end() ? nullptr : *found->second;
}

std::uint32_t CLibrary::PenCount() {
    const std::lock_guard registry(m_registryMutex);
    return static_cast<std::uint32_t>(m_pens.size());
}

void CLibrary::Reset() {
    m_worker.Stop();
    m_async = false;
    m_oddRecords = false;
    m_handles.Clear();
    // Declared ahead of both lock guards, so that the last references to pens are dropped after
    // both mutexes are free.
    std::vector<std::weak_ptr<CManagerObject>> managers;
    PenList pens;
    {
        const std::lock_guard registry(m_registryMutex);
        managers.swap(m_managers);
        pens.swap(m_pens);
        m_pensById.clear();
    }
    m_badHandleCalls = 0;
    const std::lock_guard calls(m_callsMutex);
    m_faultsArmed.store(false, std::memory_order_release);
    m_functions = {};
    for (auto& count : m_calls) {
        count.store(0, std::memory_order_relaxed);
    }
    m_failNth = 0;
    m_failNthResult = QEL_OK;
    m_failedNth.reset();
    m_bufferSizeNext.reset();
    m_requestSequence = 0;
}

std::shared_ptr<CObject> CCall::GetAny(QEL_HANDLE handle) {
    auto object = m_rLibrary.Handles().Find(handle);
    if (!object) {
        BadHandle();
    }
    return object;
}

// On QEL_OK, and also for a removed or unconnected pen, lock holds the pen's mutex on return; for
// a bad handle or an ended session it does not. The caller should declare pen before lock, so that
// the mutex is unlocked before the pen can be destroyed.
QEL_RESULT CCall::DevicePen(QEL_HANDLE handle, std::shared_ptr<CPenObject>& pen, std::unique_lock<std::mutex>& lock) {
    bool sessionClosed = false;
    auto object = m_rLibrary.Handles().Find(handle, &sessionClosed);
    if (!object || object->Kind() != CPenObject::kKind) {
        BadHandle();
        return QEL_E_INVALID_HANDLE;
    }
    pen = std::static_pointer_cast<CPenObject>(std::move(object));
    if (sessionClosed) {
        return QEL_E_BAD_STATE;
    }
    lock = std::unique_lock(pen->Mutex());
    if (pen->Removed()) {
        return QEL_E_PEN_REMOVED;
    }
    if (pen->Connection() == 0) {
        return QEL_E_NOT_CONNECTED;
    }
    return QEL_OK;
}

bool CCall::TakeNullNext() {
    if (!m_rLibrary.FaultsArmed()) {
        return false;
    }
    return m_rLibrary.WithFunction(m_function,
                                   [](SFunctionState& state) { return std::exchange(state.m_nullNext, false); });
}

bool CCall::TakeTextLength(const char* buffer, std::uint32_t* length, QEL_RESULT& result) {
    if (!m_rLibrary.FaultsArmed()) {
        return false;
    }
    return m_rLibrary.WithFunction(m_function, [&](SFunctionState& state) {
        // A call with a buffer leaves the fault armed for the next one that asks for the length.
        if (!state.m_textLengthNext || buffer != nullptr) {
            return false;
        }
        state.m_textLengthNext = false;
        if (length != nullptr) {
            *length = state.m_textLength;
        }
        result = state.m_textResult;
        return true;
    });
}

void CCall::BadHandle() {
    // One call counts once, however many of its handles are bad.
    if (!m_badHandleCounted) {
        m_badHandleCounted = true;
        m_rLibrary.CountBadHandle();
    }
}

// The length is that of the whole text without terminator, and a cut text is still QEL_OK, so the
// caller compares it with size. For "pen", a size of 4 gives the text and a terminator, 3 the text
// alone, and 2 gives "pe" with a length of 3.
QEL_RESULT WriteText(const std::string& text, char* buffer, std::uint32_t size, std::uint32_t* length) {
    if (buffer == nullptr && length == nullptr) {
        return QEL_E_INVALID_ARG;
    }
    if (length != nullptr) {
        *length = static_cast<std::uint32_t>(text.size());
    }
    if (buffer != nullptr) {
        const std::size_t count = std::min<std::size_t>(size, text.size());
        std::memcpy(buffer, text.data(), count);
        if (count < size) {
            buffer[count] = '\0';
        }
    }
    return QEL_OK;
}

} // namespace qelsim

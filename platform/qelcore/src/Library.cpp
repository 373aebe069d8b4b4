#include "Library.h"

#include <algorithm>
#include <cstring>

#include "Win32Api.h"

namespace qelsim {

CLibrary& CLibrary::Instance() {
    static CLibrary* const s_pLibrary = new CLibrary();
    return *s_pLibrary;
}

CLibrary::CLibrary() : m_worker([this](CWorker::Work& work) { RunQueued(work); }) {}

QEL_HANDLE CLibrary::ToHandle(std::uint32_t value) {
    return reinterpret_cast<QEL_HANDLE>(static_cast<std::uintptr_t>(value));
}

std::uint32_t CLibrary::Insert(std::shared_ptr<CObject> object) {
    // Values fit in 32 bits and come from a counter, so that a closed handle is
    // not handed out again until the counter has gone all the way round.
    while (m_nextHandle == 0 || m_handles.count(m_nextHandle) != 0) {
        ++m_nextHandle;
    }
    const std::uint32_t value = m_nextHandle++;
    m_handles.emplace(value, SEntry{std::move(object)});
    return value;
}

namespace {

bool HandleValue(QEL_HANDLE handle, std::uint32_t& value) {
    const auto raw = reinterpret_cast<std::uintptr_t>(handle);
    if (raw == 0 || raw > 0xFFFFFFFFu) {
        return false;
    }
    value = static_cast<std::uint32_t>(raw);
    return true;
}

} // namespace

std::shared_ptr<CObject> CLibrary::Lookup(QEL_HANDLE handle) const {
    std::uint32_t value = 0;
    if (!HandleValue(handle, value)) {
        return nullptr;
    }
    const auto found = m_handles.find(value);
    return found == m_handles.end() ? nullptr : found->second.m_pObject;
}

bool CLibrary::Erase(QEL_HANDLE handle) {
    std::uint32_t value = 0;
    return HandleValue(handle, value) && m_handles.erase(value) != 0;
}

bool CLibrary::SessionClosed(QEL_HANDLE handle) const {
    std::uint32_t value = 0;
    if (!HandleValue(handle, value)) {
        return false;
    }
    const auto found = m_handles.find(value);
    return found != m_handles.end() && found->second.m_sessionClosed;
}

void CLibrary::CloseSession(QEL_HANDLE handle) {
    std::uint32_t value = 0;
    if (HandleValue(handle, value)) {
        const auto found = m_handles.find(value);
        if (found != m_handles.end()) {
            found->second.m_sessionClosed = true;
        }
    }
}

std::uint32_t CLibrary::OpenHandlesOfKind(std::int32_t kind) const {
    return static_cast<std::uint32_t>(std::count_if(m_handles.begin(), m_handles.end(), [kind](const auto& entry) {
        return entry.second.m_pObject->Kind() == kind;
    }));
}

bool CLibrary::EnterCall(EFunction function, QEL_RESULT& result) {
    SFunctionState& state = Function(function);
    ++state.m_calls;
    ++m_totalCalls;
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

void CLibrary::FailNthCall(std::uint32_t n, QEL_RESULT result) {
    m_failNth = n;
    m_failNthResult = result;
    m_failedNth.reset();
}

std::shared_ptr<CRegistration> CLibrary::Register(std::shared_ptr<CObject> target, void* window, std::uint32_t message,
                                                  std::intptr_t context) {
    auto registration = std::make_shared<CRegistration>(std::move(target), window, message, context);
    m_registrations.push_back(registration);
    return registration;
}

void CLibrary::Post(const CObject& target, std::uint32_t code, std::uint32_t param1, std::uint32_t param2,
                    const Param1Factory& makeParam1) {
    std::vector<std::shared_ptr<CRegistration>> receivers;
    std::erase_if(m_registrations, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : m_registrations) {
        if (auto registration = weak.lock(); registration && registration->Target() == &target) {
            receivers.push_back(std::move(registration));
        }
    }
    for (const auto& registration : receivers) {
        const std::uint32_t carried = makeParam1 ? Insert(makeParam1()) : 0;
        std::uint32_t event = 0;
        try {
            event = Insert(std::make_shared<CEventObject>(code, makeParam1 ? carried : param1, param2, m_oddRecords,
                                                          m_eventsOutstanding));
            m_posts.push_back(
                SPost{registration->Window(), registration->Message(), event, carried, registration->Context()});
        } catch (...) {
            Erase(ToHandle(event));
            Erase(ToHandle(carried));
            throw;
        }
    }
}

void CLibrary::UnlockAndPost() noexcept {
    if (m_posts.empty()) {
        m_mutex.unlock();
        return;
    }
    std::vector<SPost> posts;
    posts.swap(m_posts);
    std::unique_lock order(m_postOrder);
    m_mutex.unlock();
    // The receiver owns what was posted; what could not be posted is
    // released here, so a vanished window leaks nothing. The post-order lock
    // is never held while waiting for the library's lock.
    std::size_t undelivered = 0;
    for (SPost& post : posts) {
        if (!PostMessageA(static_cast<HWND>(post.m_window), post.m_message, static_cast<WPARAM>(post.m_event),
                          static_cast<LPARAM>(post.m_context))) {
            posts[undelivered++] = post;
        }
    }
    order.unlock();
    if (undelivered != 0) {
        const std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < undelivered; ++i) {
            Erase(ToHandle(posts[i].m_event));
            Erase(ToHandle(posts[i].m_carried));
        }
    }
}

void CLibrary::AddManager(const std::shared_ptr<CManagerObject>& manager) {
    std::erase_if(m_managers, [](const auto& weak) { return weak.expired(); });
    m_managers.push_back(manager);
}

std::vector<std::shared_ptr<CManagerObject>> CLibrary::Managers() {
    std::vector<std::shared_ptr<CManagerObject>> managers;
    for (const auto& weak : m_managers) {
        if (auto manager = weak.lock()) {
            managers.push_back(std::move(manager));
        }
    }
    return managers;
}

void CLibrary::Announce(CManagerObject& manager, const std::shared_ptr<CPenObject>& pen) {
    Post(manager, QEL_EVENT_NEW_PEN, 0, pen->Connection(), [pen]() -> std::shared_ptr<CObject> { return pen; });
}

void CLibrary::Populate(CManagerObject& manager) {
    manager.SetPopulated();
    for (const auto& pen : m_pens) {
        Announce(manager, pen);
    }
}

QEL_RESULT CLibrary::AddPen(std::uint64_t id, const char* name, std::uint32_t connection) {
    if (name == nullptr || FindPen(id)) {
        return QEL_E_INVALID_ARG;
    }
    auto pen = std::make_shared<CPenObject>(id, name, connection);
    m_pens.push_back(pen);
    for (const auto& manager : Managers()) {
        if (manager->Populated()) {
            Announce(*manager, pen);
        }
    }
    return QEL_OK;
}

QEL_RESULT CLibrary::RemovePen(std::uint64_t id) {
    const auto pen = FindPen(id);
    if (!pen) {
        return QEL_E_INVALID_ARG;
    }
    Post(*pen, QEL_EVENT_PEN_DISCONNECT, 0, 0);
    pen->Set(EPenValue::Connection, 0);
    pen->SetRemoved();
    std::erase(m_pens, pen);
    return QEL_OK;
}

std::shared_ptr<CPenObject> CLibrary::FindPen(std::uint64_t id) const {
    const auto found = std::find_if(m_pens.begin(), m_pens.end(), [id](const auto& pen) { return pen->Id() == id; });
    return found == m_pens.end() ? nullptr : *found;
}

QEL_RESULT CLibrary::Control(std::function<QEL_RESULT()> work) {
    if (!m_async) {
        return work();
    }
    m_worker.Push([work = std::move(work)] { work(); });
    return QEL_OK;
}

void CLibrary::RunQueued(CWorker::Work& work) {
    const CLibraryLock lock(*this);
    try {
        work();
    } catch (...) {
        // Nobody is left to receive the result of queued work.
    }
    work = nullptr;
}

void CLibrary::Reset() {
    m_worker.Stop();
    std::lock_guard lock(m_mutex);
    WaitForPosts();
    m_async = false;
    m_oddRecords = false;
    m_handles.clear();
    m_registrations.clear();
    m_managers.clear();
    m_pens.clear();
    m_badHandleCalls = 0;
    m_functions = {};
    m_totalCalls = 0;
    m_failNth = 0;
    m_failNthResult = QEL_OK;
    m_failedNth.reset();
    m_bufferSizeNext.reset();
    m_requestSequence = 0;
}

std::uint32_t CLibrary::TakeBufferSize(std::uint32_t asked) {
    const std::uint32_t size = m_bufferSizeNext.value_or(asked);
    m_bufferSizeNext.reset();
    return size;
}

std::shared_ptr<CObject> CCall::GetAny(QEL_HANDLE handle) {
    auto object = m_rLibrary.Lookup(handle);
    if (!object) {
        BadHandle();
    }
    return object;
}

QEL_RESULT CCall::DevicePen(QEL_HANDLE handle, std::shared_ptr<CPenObject>& pen) {
    pen = Get<CPenObject>(handle);
    if (!pen) {
        return QEL_E_INVALID_HANDLE;
    }
    if (m_rLibrary.SessionClosed(handle)) {
        return QEL_E_BAD_STATE;
    }
    if (pen->Removed()) {
        return QEL_E_PEN_REMOVED;
    }
    if (pen->Connection() == 0) {
        return QEL_E_NOT_CONNECTED;
    }
    return QEL_OK;
}

bool CCall::TakeNullNext() {
    SFunctionState& state = m_rLibrary.Function(m_function);
    const bool pending = state.m_nullNext;
    state.m_nullNext = false;
    return pending;
}

bool CCall::TakeTextLength(const char* buffer, std::uint32_t* length, QEL_RESULT& result) {
    SFunctionState& state = m_rLibrary.Function(m_function);
    if (!state.m_textLengthNext || buffer != nullptr) {
        return false;
    }
    state.m_textLengthNext = false;
    if (length != nullptr) {
        *length = state.m_textLength;
    }
    result = state.m_textResult;
    return true;
}

void CCall::BadHandle() {
    if (!m_badHandleCounted) {
        m_badHandleCounted = true;
        m_rLibrary.CountBadHandle();
    }
}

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

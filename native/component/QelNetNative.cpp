// The C ABI of the component's native half: one component per instance of
// the public class, its pen values, and the pen callbacks forwarded to the
// .NET assembly.
#include "component/QelNetNative.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "component/AbiBool.h"
#include "component/Component.h"
#include "component/LManager.h"
#include "component/ManagedHandlerScope.h"
#include "component/NativeBoundary.h"
#include "component/TeardownWindow.h"
#include "qel/CBuffer.h"
#include "qel/CException.h"
#include "qel/CImage.h"
#include "qel/CRequest.h"
#include "qel/ContainedFailure.h"
#include "qel/ErrorDescription.h"

using qelnet::AnyNull;
using qelnet::CComponent;
using qelnet::Guarded;

namespace {

// Set from any thread, read on the creating threads.
std::atomic<QelNetForwarder> g_onNewPen{nullptr};
std::atomic<QelNetForwarder> g_onPenDisconnect{nullptr};
std::atomic<QelNetForwarder> g_onPenReconnect{nullptr};
std::atomic<QelNetContainedFailure> g_onContainedFailure{nullptr};
std::atomic<QelNetPenEvent> g_onPenEvent{nullptr};
std::atomic<QelNetResume> g_onResume{nullptr};

// The teardown windows' resume messages, to the managed forwarder.
void ForwardResume(void* pContext) noexcept {
    if (const QelNetResume pfnForwarder = g_onResume.load()) {
        pfnForwarder(pContext);
    }
}

// A managed handler that threw ends the native handler that called it,
// which is what an exception from a direct call would do.
void Forward(const std::atomic<QelNetForwarder>& forwarder) {
    const QelNetForwarder pfnForwarder = forwarder.load();
    if (pfnForwarder == nullptr) {
        return;
    }
    std::int32_t result = 0;
    {
        const qelnet::CManagedHandlerScope handler;
        result = pfnForwarder();
    }
    if (result != 0) {
        throw CManagedHandlerFailed();
    }
}

void OnNewPen() { Forward(g_onNewPen); }
void OnPenDisconnect() { Forward(g_onPenDisconnect); }
void OnPenReconnect() { Forward(g_onPenReconnect); }

constexpr qelnet::SPenCallbacks kPenCallbacks{&OnNewPen, &OnPenDisconnect, &OnPenReconnect};

static_assert(QELNET_AT_EVENT_RECORD == static_cast<std::int32_t>(qel::EContainedAt::EventRecord));
static_assert(QELNET_AT_ON_EVENT == static_cast<std::int32_t>(qel::EContainedAt::OnEvent));
static_assert(QELNET_AT_EVENT_CLOSE == static_cast<std::int32_t>(qel::EContainedAt::EventClose));
static_assert(QELNET_AT_FLUSH == static_cast<std::int32_t>(qel::EContainedAt::Flush));

static_assert(QELNET_PEN_ADDED == static_cast<std::int32_t>(EPenEvent::Added));
static_assert(QELNET_PEN_DISCONNECTED == static_cast<std::int32_t>(EPenEvent::Disconnected));
static_assert(QELNET_PEN_RECONNECTED == static_cast<std::int32_t>(EPenEvent::Reconnected));
static_assert(QELNET_PEN_RAW_DATA == static_cast<std::int32_t>(EPenEvent::RawData));
static_assert(QELNET_PEN_WRITE_ACK == static_cast<std::int32_t>(EPenEvent::WriteAcknowledged));
static_assert(QELNET_PEN_ERROR == static_cast<std::int32_t>(EPenEvent::Error));
static_assert(QELNET_PEN_REMOVED == static_cast<std::int32_t>(EPenEvent::Removed));

// The observer of every observed component: the process's pen event
// forwarder, told the context that the component was created with.
void ForwardPenEvent(void* pContext, LPen& pen, const SPenEvent& event) {
    const QelNetPenEvent pfnForwarder = g_onPenEvent.load();
    if (pfnForwarder == nullptr) {
        return;
    }
    const QelNetPenEventData data{static_cast<std::int32_t>(event.m_kind), event.m_param1, event.m_param2,
                                  event.m_pData, event.m_size};
    std::int32_t result = 0;
    {
        const qelnet::CManagedHandlerScope handler;
        result = pfnForwarder(pContext, &pen, pen.Context(), &data);
    }
    if (result != 0) {
        throw CManagedHandlerFailed();
    }
}

// The failure as the status and code that an entry would have returned for it,
// with the context of the component that contained it: a component's
// notifier carries its context. A managed handler's own exception was
// reported where it was caught.
void ForwardContained(qel::EContainedAt where, void* pContext, const std::exception_ptr& failure) noexcept {
    const QelNetContainedFailure pfnForwarder = g_onContainedFailure.load();
    if (pfnForwarder == nullptr) {
        return;
    }
    std::int32_t code = 0;
    const std::int32_t status = qelnet::StatusOf(failure, &code);
    if (status != QELNET_E_HANDLER) {
        pfnForwarder(pContext, status, code, static_cast<std::int32_t>(where));
    }
}

// Text of the component's own code, which the library does not know.
constexpr std::string_view kInvalidHandleText = "Invalid handle: the library gave none, or the object holds none";

CComponent& AsComponent(void* component) { return *static_cast<CComponent*>(component); }
const LPen& AsPen(void* pen) { return *static_cast<const LPen*>(pen); }
const qel::CRequest& AsRequest(void* request) { return *static_cast<const qel::CRequest*>(request); }

// The most data a request can hold: the library takes its size as 16 bits.
constexpr std::uint32_t kMaxRequestSize = 0xFFFF;

// The two-call convention: with a null buffer only the length; then at most size bytes.
void CopyText(const std::string& text, char* buffer, std::uint32_t size, std::uint32_t* length) {
    if (length != nullptr) {
        *length = static_cast<std::uint32_t>(text.size());
    }
    if (buffer != nullptr) {
        text.copy(buffer, size);
    }
}

// Makes a component whose callbacks and context are given, as QelNet_Create reports it.
std::int32_t CreateComponent(const qelnet::SPenCallbacks& callbacks, void* context, void** component,
                             std::int32_t* code, std::int32_t* releaseStatus, std::int32_t* releaseCode) noexcept {
    *component = nullptr;
    CComponent::ReleaseOrphaned();
    std::exception_ptr releaseFailure;
    const std::int32_t status =
        Guarded(code, [&] { *component = CComponent::Create(callbacks, context, releaseFailure).release(); });
    qelnet::SetCode(releaseStatus, releaseFailure ? qelnet::StatusOf(releaseFailure, releaseCode) : QELNET_OK);
    return status;
}

// A pen entry that reads one value.
template <typename T, typename TRead>
std::int32_t ReadPen(void* pen, T* value, std::int32_t* code, TRead read) noexcept {
    if (AnyNull(pen, value)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] { *value = read(AsPen(pen)); });
}

// A pen entry that changes something of the pen.
template <typename TWrite>
std::int32_t WritePen(void* pen, std::int32_t* code, TWrite write) noexcept {
    if (AnyNull(pen)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] { write(AsPen(pen)); });
}

// A pen entry that hands size bytes at data to the pen in a buffer of its own
// with the given id, filled in place (which the library allows) and closed
// after the call. The library's record says how many bytes the buffer holds:
// a library that gives fewer than asked would be written past, and one that
// gives more would send bytes the caller never gave, so either is refused as
// a size the library cannot take, before anything is copied or sent.
template <typename TSend>
std::int32_t SendBytes(void* pen, const std::uint8_t* data, std::uint32_t size, std::uint32_t bufferId,
                       std::int32_t* code, TSend send) noexcept {
    if (data == nullptr && size != 0) {
        return QELNET_E_ARGUMENT;
    }
    bool fits = true;
    const std::int32_t status = WritePen(pen, code, [&](const LPen& rPen) {
        const qel::CBuffer buffer(bufferId, size);
        _QEL_BUFFER& record = buffer.Record();
        fits = record.size == size;
        if (!fits) {
            return;
        }
        if (size != 0) {
            std::memcpy(record.data, data, size);
        }
        send(rPen, buffer);
    });
    return status == QELNET_OK && !fits ? QELNET_E_ARGUMENT : status;
}

// A member's parameter from an entry's value. A yes/no comes as QelNetBool,
// any non-zero being yes; otherwise the parameter must hold the value whole:
// the braces refuse a narrowing conversion at compile time (an enum takes
// its number).
template <typename TParam, typename TValue>
TParam FromAbi(TValue value) {
    if constexpr (std::is_same_v<TParam, bool>) {
        static_assert(std::is_same_v<TValue, QelNetBool>, "a yes/no travels as QelNetBool");
        return qelnet::FromAbiBool(value);
    } else {
        return TParam{value};
    }
}

// Calls a member of the pen with the entry's values as its parameters.
template <typename TResult, typename... TParams, typename... TValues>
TResult CallMember(const LPen& rPen, TResult (qel::CPen::*pMember)(TParams...) const, TValues... values) {
    static_assert(sizeof...(TParams) == sizeof...(TValues), "a row gives every parameter of its member");
    return (rPen.*pMember)(FromAbi<TParams>(values)...);
}

// A member's result as an entry gives it: a yes/no as QELNET_TRUE or
// QELNET_FALSE, records field by field, anything else as it is, for the row's
// braces to convert (an enum becomes its number); a record without its
// overload here fails there.
template <typename T>
const T& ToAbi(const T& value) {
    return value;
}

QelNetBool ToAbi(bool bValue) { return qelnet::ToAbiBool(bValue); }

QelNetPenRange ToAbi(const qel::CPen::CRange& range) { return {range.m_min, range.m_max}; }

QelNetPenPositioning ToAbi(const qel::CPen::CPositioning& positioning) {
    return {positioning.m_value1, positioning.m_value2, positioning.m_value3, positioning.m_value4};
}

QelNetPenTestStatus ToAbi(const qel::CPen::CTestStatus& testStatus) {
    return {testStatus.m_status, qelnet::ToAbiBool(testStatus.m_flag)};
}

// The .NET mirrors of the records are laid out by these numbers too.
static_assert(sizeof(QelNetPenRange) == 4 && offsetof(QelNetPenRange, max) == 2);
static_assert(sizeof(QelNetPenPositioning) == 16 && offsetof(QelNetPenPositioning, value4) == 12);
static_assert(sizeof(QelNetPenTestStatus) == 2 && offsetof(QelNetPenTestStatus, flag) == 1);
static_assert(sizeof(QelNetBool) == 1);

// Whether a member reads a yes/no, or takes one as its last parameter.
template <typename TResult, typename... TParams>
constexpr bool CarriesYesNo(TResult (qel::CPen::*)(TParams...) const) {
    if constexpr (!std::is_void_v<TResult>) {
        return std::is_same_v<std::decay_t<TResult>, bool>;
    } else if constexpr (sizeof...(TParams) == 0) {
        return false;
    } else {
        return std::is_same_v<std::tuple_element_t<sizeof...(TParams) - 1, std::tuple<TParams...>>, bool>;
    }
}

// To the compiler QelNetBool is uint8_t: only a row's text tells a yes/no
// from a byte, and the .NET proxies are made from that text (a bool for
// QelNetBool). A row compiles only when it spells QelNetBool exactly where
// its member carries a yes/no.
constexpr bool SpellsYesNo(std::string_view cType) { return cType == "QelNetBool"; }

} // namespace

extern "C" {

QELNET_API int32_t QELNET_CALL QelNet_SetForwarders(const QelNetForwarders* forwarders) {
    const QelNetForwarders none{};
    const QelNetForwarders& chosen = forwarders == nullptr ? none : *forwarders;
    g_onNewPen = chosen.onNewPen;
    g_onPenDisconnect = chosen.onPenDisconnect;
    g_onPenReconnect = chosen.onPenReconnect;
    g_onContainedFailure = chosen.onContainedFailure;
    qel::SetContainedFailureHook(chosen.onContainedFailure == nullptr ? nullptr : &ForwardContained);
    return QELNET_OK;
}

QELNET_API int32_t QELNET_CALL QelNet_Create(void** component, void* context, int32_t* code, int32_t* releaseStatus,
                                             int32_t* releaseCode) {
    if (AnyNull(component)) {
        return QELNET_E_ARGUMENT;
    }
    return CreateComponent(kPenCallbacks, context, component, code, releaseStatus, releaseCode);
}

QELNET_API int32_t QELNET_CALL QelNet_SetPenEventForwarder(QelNetPenEvent forwarder) {
    g_onPenEvent = forwarder;
    return QELNET_OK;
}

QELNET_API int32_t QELNET_CALL QelNet_CreateObserved(void** component, void* context, int32_t* code,
                                                     int32_t* releaseStatus, int32_t* releaseCode) {
    if (AnyNull(component)) {
        return QELNET_E_ARGUMENT;
    }
    const qelnet::SPenCallbacks observed{nullptr, nullptr, nullptr, SPenObserver{&ForwardPenEvent, context}};
    return CreateComponent(observed, context, component, code, releaseStatus, releaseCode);
}

QELNET_API int32_t QELNET_CALL QelNet_Release(void* component, int32_t* code) {
    CComponent::ReleaseOrphaned();
    if (component == nullptr) {
        return QELNET_OK;
    }
    return Guarded(code, [&] { CComponent::Release(std::unique_ptr<CComponent>(&AsComponent(component))); });
}

QELNET_API int32_t QELNET_CALL QelNet_ConnectedPens(void* component, uint32_t* count, int32_t* code) {
    if (AnyNull(component, count)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] { *count = AsComponent(component).Manager().ConnectedPens(); });
}

QELNET_API int32_t QELNET_CALL QelNet_TrackedPens(void* component, uint32_t* count, int32_t* code) {
    if (AnyNull(component, count)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] { *count = static_cast<std::uint32_t>(AsComponent(component).Manager().PenCount()); });
}

QELNET_API int32_t QELNET_CALL QelNet_TrackedPen(void* component, uint32_t index, void** pen, int32_t* code) {
    if (AnyNull(component, pen) || index >= AsComponent(component).Manager().PenCount()) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] { *pen = AsComponent(component).Manager().PenAt(index); });
}

QELNET_API int32_t QELNET_CALL QelNet_ForgetPen(void* component, void* pen, int32_t* code) {
    if (AnyNull(component, pen)) {
        return QELNET_E_ARGUMENT;
    }
    bool tracked = true;
    const std::int32_t status =
        Guarded(code, [&] { tracked = AsComponent(component).Manager().Forget(*static_cast<LPen*>(pen)); });
    return tracked ? status : QELNET_E_ARGUMENT;
}

QELNET_API int32_t QELNET_CALL QelNet_SetPenContext(void* pen, void* penContext, int32_t* code) {
    if (AnyNull(pen)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] { static_cast<LPen*>(pen)->SetContext(penContext); });
}

QELNET_API int32_t QELNET_CALL QelNet_IsPenConnected(void* pen, QelNetBool* connected, int32_t* code) {
    return ReadPen(pen, connected, code, [](const LPen& rPen) { return qelnet::ToAbiBool(rPen.Connected()); });
}

QELNET_API int32_t QELNET_CALL QelNet_GetPenName(void* pen, char* buffer, uint32_t size, uint32_t* length) {
    if (AnyNull(pen) || (buffer == nullptr && length == nullptr)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(nullptr, [&] { CopyText(AsPen(pen).Name(), buffer, size, length); });
}

QELNET_API int32_t QELNET_CALL QelNet_FirstConnectedPen(void* component, void** pen, int32_t* code) {
    if (AnyNull(component, pen)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] { *pen = AsComponent(component).Manager().GetFirstConnectedPen(); });
}

// The pen entries of PenEntries.h. The braces refuse, at compile time, a
// row whose C type cannot hold the member's result or whose member cannot
// take every value of the C type; the assertion, a row whose yes/no is not
// spelled QelNetBool.
#define QELNET_YES_NO_SPELLED(CType, Member)                                                                           \
    static_assert(CarriesYesNo(&qel::CPen::Member) == SpellsYesNo(#CType),                                             \
                  "a row carries a yes/no as QelNetBool, and QelNetBool only for a yes/no")
#define QELNET_PEN_GETTER(Name, CType, Member, Function)                                                               \
    QELNET_API int32_t QELNET_CALL QelNet_##Name(void* pen, CType* value, int32_t* code) {                             \
        QELNET_YES_NO_SPELLED(CType, Member);                                                                          \
        return ReadPen(pen, value, code,                                                                               \
                       [](const LPen& rPen) { return CType{ToAbi(CallMember(rPen, &qel::CPen::Member))}; });           \
    }
#define QELNET_PEN_SETTER(Name, CType, Member, Function)                                                               \
    QELNET_API int32_t QELNET_CALL QelNet_##Name(void* pen, CType value, int32_t* code) {                              \
        QELNET_YES_NO_SPELLED(CType, Member);                                                                          \
        return WritePen(pen, code, [value](const LPen& rPen) { CallMember(rPen, &qel::CPen::Member, value); });        \
    }
#define QELNET_PEN_INDEXED_GETTER(Name, KeyType, CType, Member, Function)                                              \
    QELNET_API int32_t QELNET_CALL QelNet_##Name(void* pen, KeyType key, CType* value, int32_t* code) {                \
        QELNET_YES_NO_SPELLED(CType, Member);                                                                          \
        return ReadPen(pen, value, code,                                                                               \
                       [key](const LPen& rPen) { return CType{ToAbi(CallMember(rPen, &qel::CPen::Member, key))}; });   \
    }
#define QELNET_PEN_INDEXED_SETTER(Name, KeyType, CType, Member, Function)                                              \
    QELNET_API int32_t QELNET_CALL QelNet_##Name(void* pen, KeyType key, CType value, int32_t* code) {                 \
        QELNET_YES_NO_SPELLED(CType, Member);                                                                          \
        return WritePen(pen, code,                                                                                     \
                        [key, value](const LPen& rPen) { CallMember(rPen, &qel::CPen::Member, key, value); });         \
    }
#define QELNET_PEN_COMMAND(Name, Member, Function)                                                                     \
    QELNET_API int32_t QELNET_CALL QelNet_##Name(void* pen, int32_t* code) {                                           \
        return WritePen(pen, code, [](const LPen& rPen) { rPen.Member(); });                                           \
    }
#include "component/PenEntries.h"
#undef QELNET_YES_NO_SPELLED

QELNET_API int32_t QELNET_CALL QelNet_PenWrite(void* pen, const uint8_t* data, uint32_t size, uint32_t bufferId,
                                               int32_t* code) {
    return SendBytes(pen, data, size, bufferId, code,
                     [](const LPen& rPen, const qel::CBuffer& buffer) { rPen.Write(buffer); });
}

QELNET_API int32_t QELNET_CALL QelNet_CreateRequest(uint32_t dataSize, void** request, int32_t* code) {
    if (AnyNull(request) || dataSize > kMaxRequestSize) {
        return QELNET_E_ARGUMENT;
    }
    *request = nullptr;
    return Guarded(code, [&] { *request = new qel::CRequest(dataSize); });
}

QELNET_API int32_t QELNET_CALL QelNet_ReleaseRequest(void* request, int32_t* code) {
    if (AnyNull(request)) {
        return QELNET_E_ARGUMENT;
    }
    // The memory goes also when closing the handle raises.
    return Guarded(code, [&] { delete static_cast<qel::CRequest*>(request); });
}

QELNET_API int32_t QELNET_CALL QelNet_PenRequest(void* pen, void* request, int32_t* code) {
    if (AnyNull(request)) {
        return QELNET_E_ARGUMENT;
    }
    return WritePen(pen, code, [request](const LPen& rPen) { rPen.Request(AsRequest(request)); });
}

QELNET_API int32_t QELNET_CALL QelNet_PenGetImage(void* pen, uint16_t offset, uint16_t size, void** image,
                                                  int32_t* code) {
    if (AnyNull(image)) {
        return QELNET_E_ARGUMENT;
    }
    *image = nullptr;
    // The image the pen gives is the one owned: no duplicate of its handle.
    return WritePen(pen, code, [&](const LPen& rPen) { *image = new qel::CImage(rPen.GetImage(offset, size)); });
}

QELNET_API int32_t QELNET_CALL QelNet_PenDfuDownload(void* pen, const uint8_t* data, uint32_t size, uint32_t address,
                                                     int32_t* code) {
    return SendBytes(pen, data, size, 0, code,
                     [address](const LPen& rPen, const qel::CBuffer& buffer) { rPen.DfuDownload(buffer, address); });
}

QELNET_API int32_t QELNET_CALL QelNet_SetResumeForwarder(QelNetResume forwarder) {
    g_onResume = forwarder;
    qelnet::SetResumeHandler(forwarder == nullptr ? nullptr : &ForwardResume);
    return QELNET_OK;
}

QELNET_API int32_t QELNET_CALL QelNet_PostResume(void* component, void* context, int32_t* code) {
    if (AnyNull(component)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] { AsComponent(component).PostResume(context); });
}

QELNET_API int32_t QELNET_CALL QelNet_ErrorDescription(int32_t error, char* buffer, uint32_t size, uint32_t* length) {
    if (buffer == nullptr && length == nullptr) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(nullptr, [&] {
        std::string text;
        if (error == qel::kInvalidHandleCode) {
            text = kInvalidHandleText;
        } else {
            qel::ErrorDescription(static_cast<std::uint32_t>(error), text);
        }
        CopyText(text, buffer, size, length);
    });
}

} // extern "C"

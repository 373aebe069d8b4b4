// The C ABI of the component's native half: notifier, manager and pen
// values for the .NET assembly, with the pen callbacks forwarded to it.
#include "Net/QelNetNative.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "Net/DllMain.h"
#include "Net/LManager.h"
#include "Net/ManagedHandlerScope.h"
#include "Net/NativeBoundary.h"
#include "qel/CEventNotifier.h"
#include "qel/ContainedFailure.h"
#include "qel/ErrorDescription.h"
#include "qel/Manager.h"

using qelnet::AnyNull;
using qelnet::Guarded;

namespace {

// Set once from any thread, read on the creating threads.
std::atomic<QelNetForwarder> g_onNewPen{nullptr};
std::atomic<QelNetForwarder> g_onPenDisconnect{nullptr};
std::atomic<QelNetForwarder> g_onPenReconnect{nullptr};

// A managed handler that threw ends the native handler that called it,
// which is what an exception from a direct call would do.
void Forward(const std::atomic<QelNetForwarder>& forwarder) {
    // Loaded once into a local, so the null test and the call below use the same pointer even if
    // another thread stores a new forwarder in between.
    const QelNetForwarder pfnForwarder = forwarder.load();
    if (pfnForwarder == nullptr) {
        return;
    }
    // Stays 0 unless the forwarder reports that its handler threw; no C++ exception is expected
    // from the managed side, only this number.
    std::int32_t result = 0;
    {
        // Teardown messages dispatched to this thread while the handler runs are put off until the
        // outermost scope closes, so the manager and pens whose frames lie below are not deleted
        // under it. The inner block closes the scope before the result is looked at, hence also
        // before the throw.
        const qelnet::CManagedHandlerScope handler;
        result = pfnForwarder();
    }
    if (result != 0) {
        throw CManagedHandlerFailed();
    }
}

std::atomic<QelNetContainedFailure> g_onContainedFailure{nullptr};

// ForwardContained passes the enumerator's number on unchanged, so the C constants and the C++
// enumeration must agree; a drift in either one stops the build here.
static_assert(QELNET_AT_EVENT_RECORD == static_cast<std::int32_t>(qel::EContainedAt::EventRecord));
static_assert(QELNET_AT_ON_EVENT == static_cast<std::int32_t>(qel::EContainedAt::OnEvent));
static_assert(QELNET_AT_EVENT_CLOSE == static_cast<std::int32_t>(qel::EContainedAt::EventClose));
static_assert(QELNET_AT_FLUSH == static_cast<std::int32_t>(qel::EContainedAt::Flush));

// The failure as the status and code that an entry would have returned for it.
// A managed handler's own exception was reported where it was caught.
void ForwardContained(qel::EContainedAt where, const std::exception_ptr& failure) noexcept {
    const QelNetContainedFailure pfnForwarder = g_onContainedFailure.load();
    if (pfnForwarder == nullptr) {
        return;
    }
    std::int32_t code = 0;
    // Rethrowing inside Guarded reuses the mapping from exception to status and code that the
    // entries use, so both paths report a failure alike. The code stays 0 for a kind that carries
    // no number.
    const std::int32_t status = Guarded(&code, [&] { std::rethrow_exception(failure); });
    if (status != QELNET_E_HANDLER) {
        pfnForwarder(status, code, static_cast<std::int32_t>(where));
    }
}

// Text of the component's own code, which the library does not know.
constexpr std::string_view kInvalidHandleText = "Invalid handle: the library gave none, or the object holds none";

// A plain pen callback takes no context, so each forwarder needs a function of its own. The
// forwarder is looked up at each call, so pens that already hold the callback use the one set
// last.
void OnNewPen() { Forward(g_onNewPen); }
void OnPenDisconnect() { Forward(g_onPenDisconnect); }
void OnPenReconnect() { Forward(g_onPenReconnect); }

// The casts back from void* check nothing: each pointer must be the one an entry handed out, of
// exactly this type. An LManager converted to its base class before becoming void* would not be a
// valid argument.
qel::CEventNotifier& AsNotifier(void* notifier) { return *static_cast<qel::CEventNotifier*>(notifier); }
LManager& AsManager(void* manager) { return *static_cast<LManager*>(manager); }
const LPen& AsPen(void* pen) { return *static_cast<const LPen*>(pen); }

} // namespace

extern "C" {

// Three separate stores, not one atomic step: a callback running meanwhile could meet a mix of old
// and new forwarders, which is why they are set before the first manager exists.
QELNET_API int32_t QELNET_CALL QelNet_SetForwarders(QelNetForwarder onNewPen, QelNetForwarder onPenDisconnect,
                                                   QelNetForwarder onPenReconnect) {
    g_onNewPen = onNewPen;
    g_onPenDisconnect = onPenDisconnect;
    g_onPenReconnect = onPenReconnect;
    return QELNET_OK;
}

QELNET_API int32_t QELNET_CALL QelNet_SetContainedFailureForwarder(QelNetContainedFailure forwarder) {
    g_onContainedFailure = forwarder;
    // The forwarder is stored before the hook changes. When it is being removed, a failure that
    // still reaches the hook finds null in ForwardContained and is dropped.
    qel::SetContainedFailureHook(forwarder == nullptr ? nullptr : &ForwardContained);
    return QELNET_OK;
}

QELNET_API int32_t QELNET_CALL QelNet_NotifierCreate(void** notifier, int32_t* created, int32_t* code) {
    if (AnyNull(notifier, created)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] {
        // Owned here until the release at the end, so an exception from Create frees the notifier
        // and leaves *notifier unwritten. A refused window is no exception: the notifier is still
        // handed over, with *created 0.
        auto pNotifier = std::make_unique<qel::CEventNotifier>();
        *created = pNotifier->Create(ModuleInstance()) ? 1 : 0;
        if (*created == 0) {
            // Read before anything else can change the thread's error.
            qelnet::SetCode(code, static_cast<std::int32_t>(GetLastError()));
        }
        *notifier = pNotifier.release();
    });
}

QELNET_API int32_t QELNET_CALL QelNet_NotifierDestroy(void* notifier, int32_t* code) {
    if (AnyNull(notifier)) {
        return QELNET_E_ARGUMENT;
    }
    // Only the window goes; the object stays allocated until QelNet_NotifierDelete.
    return Guarded(code, [&] { AsNotifier(notifier).Destroy(); });
}

QELNET_API int32_t QELNET_CALL QelNet_NotifierDelete(void* notifier, int32_t* code) {
    if (AnyNull(notifier)) {
        return QELNET_E_ARGUMENT;
    }
    // The manager built on this notifier must be deleted first, as removing its pens still
    // dispatches queued events.
    return Guarded(code, [&] { delete &AsNotifier(notifier); });
}

QELNET_API int32_t QELNET_CALL QelNet_ManagerCreate(void* notifier, void** manager, int32_t* code) {
    if (AnyNull(notifier, manager)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] {
        // The memory comes first and the manager handle second, so that
        // running out of memory leaves no handle open; a failure after the
        // allocation releases the memory again.
        LManager* pManager = new LManager(qel::Manager(false), AsNotifier(notifier));
        // Disconnect and reconnect callbacks reach only pens announced after this call, so it
        // precedes handing the manager to the caller.
        pManager->SetPenCallbacks(&OnNewPen, &OnPenDisconnect, &OnPenReconnect);
        *manager = pManager;
    });
}

QELNET_API int32_t QELNET_CALL QelNet_ManagerPopulate(void* manager, int32_t* code) {
    if (AnyNull(manager)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] { AsManager(manager).Populate(); });
}

QELNET_API int32_t QELNET_CALL QelNet_ManagerDelete(void* manager, int32_t* code) {
    if (AnyNull(manager)) {
        return QELNET_E_ARGUMENT;
    }
    // The memory is released also when the destructor raises.
    return Guarded(code, [&] { delete &AsManager(manager); });
}

QELNET_API int32_t QELNET_CALL QelNet_ConnectedPens(void* manager, uint32_t* count, int32_t* code) {
    if (AnyNull(manager, count)) {
        return QELNET_E_ARGUMENT;
    }
    // Counted afresh by walking the tracked pens: three tracked with one disconnected give 2.
    return Guarded(code, [&] { *count = AsManager(manager).ConnectedPens(); });
}

QELNET_API int32_t QELNET_CALL QelNet_FirstConnectedPen(void* manager, void** pen, int32_t* code) {
    if (AnyNull(manager, pen)) {
        return QELNET_E_ARGUMENT;
    }
    // The pen stays owned by the manager, so the pointer dies with it. Finding none is a success
    // with null, which the pen entries then refuse as QELNET_E_ARGUMENT.
    return Guarded(code, [&] { *pen = AsManager(manager).GetFirstConnectedPen(); });
}

QELNET_API int32_t QELNET_CALL QelNet_PenIdNumber(void* pen, uint64_t* number, int32_t* code) {
    if (AnyNull(pen, number)) {
        return QELNET_E_ARGUMENT;
    }
    // The value is assigned only after the pen has answered, so a failing call leaves *number as
    // it was; the getters below behave alike.
    return Guarded(code, [&] { *number = static_cast<std::uint64_t>(AsPen(pen).Id()); });
}

QELNET_API int32_t QELNET_CALL QelNet_PenBatteryRemainingCapacity(void* pen, uint8_t* value, int32_t* code) {
    if (AnyNull(pen, value)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] { *value = AsPen(pen).BatteryRemainingCapacity(); });
}

QELNET_API int32_t QELNET_CALL QelNet_PenStrokesMemoryFree(void* pen, uint32_t* value, int32_t* code) {
    if (AnyNull(pen, value)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] { *value = AsPen(pen).StrokesMemoryFree(); });
}

QELNET_API int32_t QELNET_CALL QelNet_PenStrokesMemoryUsed(void* pen, uint32_t* value, int32_t* code) {
    if (AnyNull(pen, value)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] { *value = AsPen(pen).StrokesMemoryUsed(); });
}

QELNET_API int32_t QELNET_CALL QelNet_PenAutoPowerOffDelay(void* pen, uint16_t* value, int32_t* code) {
    if (AnyNull(pen, value)) {
        return QELNET_E_ARGUMENT;
    }
    return Guarded(code, [&] { *value = AsPen(pen).AutoPowerOffDelay(); });
}

QELNET_API int32_t QELNET_CALL QelNet_PenSetAutoPowerOffDelay(void* pen, uint16_t value, int32_t* code) {
    if (AnyNull(pen)) {
        return QELNET_E_ARGUMENT;
    }
    // The value goes to the pen as given, with no range check here.
    return Guarded(code, [&] { AsPen(pen).SetAutoPowerOffDelay(value); });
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
            // The cast keeps the bits, so -1 is looked up as 0xFFFFFFFF.
            qel::ErrorDescription(static_cast<std::uint32_t>(error), text);
        }
        // The full length, even when the buffer is shorter: a text of 20 characters with size 8
        // gives 20 here and copies 8.
        if (length != nullptr) {
            *length = static_cast<std::uint32_t>(text.size());
        }
        if (buffer != nullptr) {
            // Copies at most size characters and appends no terminating zero, so the caller must
            // go by *length.
            text.copy(buffer, size);
        }
    });
}

} // extern "C"

// Every operation of the native layer, of the tracking manager and of the C
// ABI, with each library call it makes failing in turn: the operation raises
// the library's code (or completes where the result is ignored), and once
// everything is torn down nothing is left open and no closed handle was used.
#include <cctype>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "FaultSweep.h"
#include "PenEntryCalls.h"
#include "QelTest.h"
#include "component/LManager.h"
#include "component/QelNetNative.h"
#include "qel/CBuffer.h"
#include "qel/CEvent.h"
#include "qel/CEventNotifier.h"
#include "qel/CException.h"
#include "qel/CId.h"
#include "qel/CImage.h"
#include "qel/CRequest.h"
#include "qel/ErrorDescription.h"
#include "qel/Manager.h"

namespace {

using sweep::CSweep;
using sweep::EAnswer;
using sweep::Pump;
using sweep::SRow;

constexpr std::uint64_t kPenA = 0xA1;
constexpr std::uint64_t kPenB = 0xB2;
// Passed where a row needs a manager without pens, because the default list of CComponent holds
// kPenA.
const std::vector<std::uint64_t> kNoPens;

// The caller owns the raw handle. The rows pass it straight to a CId, which has to close it, since
// the sweep finds any handle still open after the teardown.
void* NewId(std::uint64_t number) {
    void* hId = nullptr;
    qel::Check(QelSim_CreateId(number, &hId));
    return hId;
}

// The caller owns the handle. The Write and DfuDownload entries of kPenOperations call this inside
// the operation, so there the creation of the buffer is itself one of the calls made to fail; the
// take-over row calls it in the set-up, where no fault is armed.
void* NewBuffer(std::uint32_t size = 8) {
    void* hBuffer = nullptr;
    qel::Check(QEL_CreateBuffer(7, size, &hBuffer));
    return hBuffer;
}

// As with NewBuffer, the Request entry of kPenOperations calls this inside the swept operation,
// and the take-over row calls it before.
void* NewRequest() {
    void* hRequest = nullptr;
    qel::Check(QEL_CreateRequest(16, &hRequest));
    return hRequest;
}

// A notifier and a populated tracking manager with the pens given, all
// announcements dispatched; released as the public class releases them.
class CComponent {
public:
    // The notifier comes first because the manager is built on it, and the pens are added before
    // Populate so that the closing Pump dispatches their announcements. A row therefore starts
    // with an emptied queue, and what it posts afterwards is all that its operation finds there.
    explicit CComponent(std::vector<std::uint64_t> pens = {kPenA}) {
        m_notifier.Create(GetModuleHandleA(nullptr));
        for (const std::uint64_t id : pens) {
            qel::Check(QelSim_AddPen(id, "pen", 3));
        }
        m_pManager = new LManager(qel::Manager(false), m_notifier);
        m_pManager->Populate();
        Pump();
    }
    CComponent(const CComponent&) = delete;
    CComponent& operator=(const CComponent&) = delete;
    // Declared noexcept(false) so that an exception from the teardown reaches RunBody, which
    // reports it, instead of ending the process. The messages left by the deletion are pumped
    // while the notifier still exists, hence Destroy comes last. A row that took the manager out
    // has left null here, and deleting null does nothing.
    ~CComponent() noexcept(false) {
        delete m_pManager;
        Pump();
        m_notifier.Destroy();
    }

    // Dereferenced without a test, so a row may call this only while the manager has a connected
    // pen; a component made with kNoPens does not qualify.
    LPen& Pen() const { return *m_pManager->GetFirstConnectedPen(); }
    // Returns a reference to the pointer itself, so that a row can swap in null with std::exchange
    // and delete the manager inside its operation. Without the swap the destructor would delete it
    // a second time.
    LManager*& Manager() { return m_pManager; }
    qel::CEventNotifier& Notifier() { return m_notifier; }

    // Takes the next queued message out of the queue: its event handle is the caller's.
    static void* TakeEventHandle() {
        MSG msg;
        // PeekMessageA does not wait, so the event has to be queued already. With a null window
        // and no filter it takes the first message of this thread, whichever that is; the queue
        // must therefore hold nothing older than the wanted event.
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            throw std::runtime_error("no event queued");
        }
        // The message was removed and is not dispatched, so the window procedure does not see this
        // handle and cannot close it.
        return reinterpret_cast<void*>(msg.wParam);
    }

private:
    qel::CEventNotifier m_notifier;
    LManager* m_pManager = nullptr;
};

// A manager that only collects the pen handles it is given.
class CHandleCollector : public qel::CManager {
public:
    explicit CHandleCollector(qel::CEventNotifier& notifier) : CManager(qel::Manager(false), notifier) {}
    // Unregisters while the object is still a CHandleCollector: once the base destructor runs,
    // virtual calls no longer reach the overrides below.
    ~CHandleCollector() noexcept(false) override { Unregister(); }
    void* m_hPen = nullptr;

protected:
    // Keeps the handle and returns null, so no pen object takes charge of it. A second
    // announcement would overwrite the first handle, which is why NewPenHandle adds a single pen.
    qel::CPen* OnNewPen(void* hPen, std::uint32_t, qel::CEventNotifier&) override {
        m_hPen = hPen;
        return nullptr;
    }
    void OnError(std::uint32_t) override {}
};

// A pen handle of kPenA, owned by the caller, made through a manager that is gone again.
void* NewPenHandle(qel::CEventNotifier& notifier) {
    // The pen must exist before Populate, and Pump has to run before the return, because only the
    // dispatched announcement fills m_hPen; without one the result would be null. The return value
    // is read before the collector is destroyed.
    qel::Check(QelSim_AddPen(kPenA, "pen", 3));
    CHandleCollector collector(notifier);
    collector.Populate();
    Pump();
    return collector.m_hPen;
}

// An object built in the operation, destroyed in the teardown.
template <typename T>
using Built = std::optional<T>;

// Text functions: the first of each pair of calls is the length query, whose result is ignored.
constexpr int kHalf = -2;
// SweepRow divides the clean count by the negated value: 6 calls give a budget of 6 with kAll and
// 3 with kHalf.
constexpr int kAll = -1;

// Each body makes its operands before Run and leaves their destruction until after it, so only the
// library calls of the named operation are failed. An empty last field means that no failure may
// pass silently: each has to come out as a CException with the injected code.
std::vector<SRow> HandleRows() {
    // clang-format off
    return {
        {"CId copy", EAnswer::Raises, [](CSweep& s) {
             const qel::CId id(NewId(1));
             Built<qel::CId> copy;
             s.Run([&] { copy.emplace(id); });
         }, {}},
        {"CId assignment", EAnswer::Raises, [](CSweep& s) {
             qel::CId id(NewId(1));
             const qel::CId other(NewId(2));
             // Both objects already hold a handle, so the assignment has an old one to give up as
             // well as a new one to obtain, and each of those library calls gets its turn to fail.
             s.Run([&] { id = other; });
         }, {}},
        {"CId destruction", EAnswer::Raises, [](CSweep& s) {
             auto* pId = new qel::CId(NewId(1));
             // The object lives on the heap so that its destructor can run inside the operation. A
             // refused close is expected to leave the destructor as an exception, and the one
             // handle it leaves open is what HandlesLeftBy allows.
             s.Run([&] { delete pId; });
         }, {}},
        {"CId::IsValid", EAnswer::Raises, [](CSweep& s) {
             const qel::CId id(NewId(1));
             s.Run([&] { (void)id.IsValid(); });
         }, {}},
        {"CId ==", EAnswer::Raises, [](CSweep& s) {
             const qel::CId id(NewId(1));
             // A second handle to the same number, so the comparison works on two distinct handles
             // with equal values.
             const qel::CId other(NewId(1));
             s.Run([&] { (void)(id == other); });
         }, {}},
        {"CId number", EAnswer::Raises, [](CSweep& s) {
             const qel::CId id(NewId(1));
             s.Run([&] { (void)static_cast<std::uint64_t>(id); });
         }, {}},
        {"CId::ToString", EAnswer::Raises, [](CSweep& s) {
             const qel::CId id(NewId(1));
             // If the clean run makes 2 calls of QEL_IdToString, the budget is 1: failing the
             // length query must let ToString complete, and failing the other call must raise.
             s.Run([&] { (void)id.ToString(); });
         }, {{"QEL_IdToString", kHalf}}},
        {"ErrorDescription", EAnswer::Raises, [](CSweep& s) {
             std::string text = "previous text";
             s.Run([&] { qel::ErrorDescription(static_cast<std::uint32_t>(QEL_E_DEVICE), text); });
         }, {{"QEL_ErrorDescription", kHalf}}},
        {"CBuffer creation", EAnswer::Raises, [](CSweep& s) {
             Built<qel::CBuffer> buffer;
             s.Run([&] { buffer.emplace(1u, 16u); });
         }, {}},
        {"CBuffer take-over", EAnswer::Raises, [](CSweep& s) {
             // The row does not close hBuffer itself, even when emplace raises and the optional
             // stays empty. As the sweep then expects no open handle, the constructor has to close
             // what it was given also when it fails.
             void* hBuffer = NewBuffer();
             Built<qel::CBuffer> buffer;
             s.Run([&] { buffer.emplace(hBuffer); });
         }, {}},
        {"CBuffer copy", EAnswer::Raises, [](CSweep& s) {
             const qel::CBuffer buffer(1u, 4u);
             Built<qel::CBuffer> copy;
             s.Run([&] { copy.emplace(buffer); });
         }, {}},
        {"CBuffer assignment", EAnswer::Raises, [](CSweep& s) {
             qel::CBuffer buffer(1u, 4u);
             const qel::CBuffer other(2u, 8u);
             // The source stays alive beyond the operation, so a pass that fails halfway still has
             // both buffers to destroy in the teardown. Neither may then close a handle that is
             // already closed, which the sweep checks through QelSim_BadHandleCalls.
             s.Run([&] { buffer = other; });
         }, {}},
        {"CBuffer +=", EAnswer::Raises, [](CSweep& s) {
             qel::CBuffer buffer(1u, 4u);
             const qel::CBuffer other(2u, 8u);
             s.Run([&] { buffer += other; });
         }, {}},
        {"CBuffer destruction", EAnswer::Raises, [](CSweep& s) {
             auto* pBuffer = new qel::CBuffer(1u, 4u);
             s.Run([&] { delete pBuffer; });
         }, {}},
        {"CRequest creation", EAnswer::Raises, [](CSweep& s) {
             Built<qel::CRequest> request;
             s.Run([&] { request.emplace(32u); });
         }, {}},
        {"CRequest take-over", EAnswer::Raises, [](CSweep& s) {
             // The same ownership rule as for the CBuffer take-over: from emplace on, the handle
             // belongs to the CRequest, whether its construction succeeds or raises.
             void* hRequest = NewRequest();
             Built<qel::CRequest> request;
             s.Run([&] { request.emplace(hRequest); });
         }, {}},
        {"CRequest copy", EAnswer::Raises, [](CSweep& s) {
             const qel::CRequest request(32u);
             Built<qel::CRequest> copy;
             s.Run([&] { copy.emplace(request); });
         }, {}},
        {"CRequest assignment", EAnswer::Raises, [](CSweep& s) {
             qel::CRequest request(32u);
             const qel::CRequest other(8u);
             s.Run([&] { request = other; });
         }, {}},
        {"CRequest destruction", EAnswer::Raises, [](CSweep& s) {
             auto* pRequest = new qel::CRequest(32u);
             s.Run([&] { delete pRequest; });
         }, {}},
    };
    // clang-format on
}

// An event handle of the component's manager, taken out of the queue.
void* ManagerEventHandle() {
    // Needs a live component, for its manager receives the event, and an empty queue, for
    // TakeEventHandle returns the oldest message. The callers pass kNoPens and do not pump in
    // between.
    qel::Check(QelSim_ManagerEvent(7, 1, 2));
    return CComponent::TakeEventHandle();
}

std::vector<SRow> EventRows() {
    // clang-format off
    return {
        {"CEvent take-over", EAnswer::Raises, [](CSweep& s) {
             // Declared before the event so that it is destroyed after it: the event's handle is
             // closed while the manager and the notifier still exist. The other rows with an event
             // keep the same order.
             CComponent component(kNoPens);
             void* hEvent = ManagerEventHandle();
             Built<qel::CEvent> event;
             s.Run([&] { event.emplace(hEvent); });
         }, {}},
        {"CEvent copy", EAnswer::Raises, [](CSweep& s) {
             CComponent component(kNoPens);
             const qel::CEvent event(ManagerEventHandle());
             Built<qel::CEvent> copy;
             s.Run([&] { copy.emplace(event); });
         }, {}},
        {"CEvent assignment", EAnswer::Raises, [](CSweep& s) {
             CComponent component(kNoPens);
             qel::CEvent event(ManagerEventHandle());
             // Each call posts one event and takes it out again, so the two objects own different
             // handles and the assignment has one to replace.
             const qel::CEvent other(ManagerEventHandle());
             s.Run([&] { event = other; });
         }, {}},
        {"CEvent destruction", EAnswer::Raises, [](CSweep& s) {
             CComponent component(kNoPens);
             auto* pEvent = new qel::CEvent(ManagerEventHandle());
             s.Run([&] { delete pEvent; });
         }, {}},
        {"CEvent::Description", EAnswer::Raises, [](CSweep& s) {
             std::string text = "previous text";
             // Works from plain numbers and needs no event handle, so the row has no component.
             // The text starts non-empty, so the call has something to replace.
             s.Run([&] { qel::CEvent::Description(QEL_EVENT_NEW_PEN, 0x10004, 3, text); });
         }, {{"QEL_EventDescription", kHalf}}},
    };
    // clang-format on
}

// One row per device operation of the pen: a getter, a setter or a command.
struct SPenOperation {
    const char* m_name;
    void (*m_call)(const qel::CPen& pen);
    // PenRows calls this before Run, so its library calls are not part of the sweep. Null means
    // that the pen can be used as it is.
    void (*m_prepare)(const qel::CPen& pen) = nullptr; // what the pen needs first
};

// The key the simulated pen accepts for its production-test firmware.
constexpr std::uint16_t kProductionKey = 0x5A5A;

// Each m_call is the whole swept operation. Temporaries made in it therefore count: Write covers
// creating the buffer, handing it to a CBuffer and closing it, besides the write itself, and
// GetImage keeps its result in a local so that its release is swept too. The lambdas capture
// nothing, which lets them convert to the function pointers of SPenOperation.
const SPenOperation kPenOperations[] = {
    {"TotalMemory", [](const qel::CPen& p) { (void)p.TotalMemory(); }},
    {"TotalDataMemory", [](const qel::CPen& p) { (void)p.TotalDataMemory(); }},
    {"FWVersion", [](const qel::CPen& p) { (void)p.FWVersion(); }},
    {"PWAVersion", [](const qel::CPen& p) { (void)p.PWAVersion(); }},
    {"BatteryRange", [](const qel::CPen& p) { (void)p.BatteryRange(); }},
    {"PressureRange", [](const qel::CPen& p) { (void)p.PressureRange(); }},
    {"StrokesMemoryUsed", [](const qel::CPen& p) { (void)p.StrokesMemoryUsed(); }},
    {"StrokesMemoryFree", [](const qel::CPen& p) { (void)p.StrokesMemoryFree(); }},
    {"BatteryLevel", [](const qel::CPen& p) { (void)p.BatteryLevel(); }},
    {"BatteryRemainingCapacity", [](const qel::CPen& p) { (void)p.BatteryRemainingCapacity(); }},
    {"IsBatteryChargerDetected", [](const qel::CPen& p) { (void)p.IsBatteryChargerDetected(); }},
    {"BatteryChargerType", [](const qel::CPen& p) { (void)p.BatteryChargerType(); }},
    {"IsBatteryRecharging", [](const qel::CPen& p) { (void)p.IsBatteryRecharging(); }},
    {"PropertiesMemoryUsed", [](const qel::CPen& p) { (void)p.PropertiesMemoryUsed(); }},
    {"SetVibratingSystem", [](const qel::CPen& p) { p.SetVibratingSystem(true); }},
    {"IsVibratingSystemOn", [](const qel::CPen& p) { (void)p.IsVibratingSystemOn(); }},
    {"SetAutoPowerOffDelay", [](const qel::CPen& p) { p.SetAutoPowerOffDelay(65535); }},
    {"AutoPowerOffDelay", [](const qel::CPen& p) { (void)p.AutoPowerOffDelay(); }},
    {"DateTime", [](const qel::CPen& p) { (void)p.DateTime(); }},
    {"SetTestMode", [](const qel::CPen& p) { p.SetTestMode(true); }},
    {"IsInTestMode", [](const qel::CPen& p) { (void)p.IsInTestMode(); }},
    {"SetVibratorState", [](const qel::CPen& p) { p.SetVibratorState(false); }},
    {"IsVibrating", [](const qel::CPen& p) { (void)p.IsVibrating(); }},
    {"SetLedColor", [](const qel::CPen& p) { p.SetLedColor(qel::CPen::LedStatus, qel::CPen::LedColorGreen); }},
    {"LedColor", [](const qel::CPen& p) { (void)p.LedColor(qel::CPen::LedPower); }},
    {"PressureThreshold", [](const qel::CPen& p) { (void)p.PressureThreshold(); }},
    {"Temperature", [](const qel::CPen& p) { (void)p.Temperature(); }},
    {"TipState", [](const qel::CPen& p) { p.TipState(true); }},
    {"PositioningStatistics", [](const qel::CPen& p) { (void)p.PositioningStatistics(); }},
    {"ManufTestStatus", [](const qel::CPen& p) { (void)p.ManufTestStatus(); }},
    {"Reset", [](const qel::CPen& p) { p.Reset(); }},
    {"Synchronize", [](const qel::CPen& p) { p.Synchronize(); }},
    {"ClearMemory", [](const qel::CPen& p) { p.ClearMemory(); }},
    {"Write", [](const qel::CPen& p) { p.Write(qel::CBuffer(NewBuffer())); }},
    {"Request", [](const qel::CPen& p) { p.Request(qel::CRequest(NewRequest())); }},
    {"DfuDetach", [](const qel::CPen& p) { p.DfuDetach(); }},
    {"DfuDownload", [](const qel::CPen& p) { p.DfuDownload(qel::CBuffer(NewBuffer()), 0xFFFFFFFFu); },
     [](const qel::CPen& p) { p.DfuDetach(); }},
    {"DfuAbort", [](const qel::CPen& p) { p.DfuAbort(); }},
    {"SetProductionTestFW", [](const qel::CPen& p) { p.SetProductionTestFW(kProductionKey); }},
    {"EraseProductionTestFW", [](const qel::CPen& p) { p.EraseProductionTestFW(kProductionKey); }},
    {"GetImage", [](const qel::CPen& p) { const qel::CImage image = p.GetImage(2, 64); }},
};

std::vector<SRow> PenRows() {
    // clang-format off
    std::vector<SRow> rows = {
        {"CPen construction", EAnswer::Raises, [](CSweep& s) {
             qel::CEventNotifier notifier;
             notifier.Create(GetModuleHandleA(nullptr));
             void* hPen = NewPenHandle(notifier);
             // Stays null when the constructor raises, which makes the delete after Run harmless.
             // In that case the constructor itself has to close hPen, as the row does not.
             LPen* pPen = nullptr;
             s.Run([&] { pPen = new LPen(hPen, 3, notifier); });
             delete pPen;
             notifier.Destroy();
         }, {{"QEL_PenName", kHalf}, {"QEL_PenGetFWVersion", kAll}}}, // the connection check falls back on the announced state
        {"CPen destruction with queued events", EAnswer::Raises, [](CSweep& s) {
             qel::CEventNotifier notifier;
             notifier.Create(GetModuleHandleA(nullptr));
             auto* pPen = new LPen(NewPenHandle(notifier), 3, notifier);
             // Posted after the pen was built and not pumped, so raw data, a disconnection and
             // more raw data are still waiting when the destructor runs. The pen is made without a
             // manager, which keeps other pens' events out of the sweep.
             qel::Check(QelSim_SendRawData(kPenA, nullptr, 0, 0));
             qel::Check(QelSim_DisconnectPen(kPenA));
             qel::Check(QelSim_SendRawData(kPenA, nullptr, 0, 1));
             s.Run([&] { delete pPen; });
             // QEL_PenClose may fail at any of its calls, but exactly 2 failures of
             // QEL_CloseHandle may go unraised; a third would fail the sweep, and so would only
             // one.
             notifier.Destroy();
         }, {{"QEL_PenClose", kAll}, {"QEL_CloseHandle", 2}}},
        {"CPen::UpdateData", EAnswer::Raises, [](CSweep& s) {
             CComponent component;
             s.Run([&] { component.Pen().UpdateData(); });
         }, {{"QEL_PenName", kHalf}}},
        {"IEventSink::Unregister with queued events", EAnswer::Raises, [](CSweep& s) {
             CComponent component;
             // The two events stay queued, so Unregister has to deal with them inside the
             // operation. The component's teardown then destroys a pen that is already
             // unregistered, and that must not raise either.
             qel::Check(QelSim_SendRawData(kPenA, nullptr, 0, 1));
             qel::Check(QelSim_PenEvent(kPenA, 105, 1, 2));
             s.Run([&] { component.Pen().Unregister(); });
         }, {{"QEL_CloseHandle", 1}}},
    };
    // clang-format on
    for (const SPenOperation& operation : kPenOperations) {
        // The body keeps a reference to the table's element instead of a copy. That holds because
        // kPenOperations has static storage, while the bodies run long after PenRows has returned.
        rows.push_back({std::string("CPen::") + operation.m_name,
                        EAnswer::Raises,
                        [&operation](CSweep& s) {
                            CComponent component;
                            if (operation.m_prepare != nullptr) {
                                operation.m_prepare(component.Pen());
                            }
                            // Fetching the pen is part of the operation here, but making the
                            // component and preparing the pen are not.
                            s.Run([&] { operation.m_call(component.Pen()); });
                        },
                        {}});
    }
    return rows;
}

std::vector<SRow> ManagerRows() {
    // clang-format off
    return {
        {"qel::Manager", EAnswer::Raises, [](CSweep& s) {
             void* hManager = nullptr;
             s.Run([&] { hManager = qel::Manager(false); });
             // When the call raised, hManager is still null and there is nothing to close.
             // Otherwise the row owns the handle, as no LManager has taken it over; Run has
             // already disarmed the fault, so this close is not struck.
             if (hManager != nullptr) {
                 QEL_CloseHandle(hManager);
             }
         }, {}},
        {"LManager construction", EAnswer::Raises, [](CSweep& s) {
             qel::CEventNotifier notifier;
             notifier.Create(GetModuleHandleA(nullptr));
             void* hManager = qel::Manager(false);
             LManager* pManager = nullptr;
             // The manager handle passes to the constructor. The row does not close it after a
             // failure, so a constructor that raises must have released it, or the sweep counts it
             // as left open.
             s.Run([&] { pManager = new LManager(hManager, notifier); });
             delete pManager;
             notifier.Destroy();
         }, {}},
        {"CManager::Populate", EAnswer::Raises, [](CSweep& s) {
             CComponent component(kNoPens);
             // Both pens are added after the component's own Populate and Pump, so the swept call
             // is a second Populate. The operation does not pump; what is queued by then is
             // handled in the teardown with no fault armed.
             qel::Check(QelSim_AddPen(kPenA, "pen", 3));
             qel::Check(QelSim_AddPen(kPenB, "pen", 0));
             s.Run([&] { component.Manager()->Populate(); });
         }, {}},
        {"CManager destruction with queued announcements", EAnswer::Raises, [](CSweep& s) {
             CComponent component(kNoPens);
             qel::Check(QelSim_AddPen(kPenA, "pen", 1));
             qel::Check(QelSim_ManagerError(QEL_E_OTHER));
             qel::Check(QelSim_AddPen(kPenB, "pen", 0));
             // The three messages posted above are still queued, so the destructor meets two
             // announcements and an error between them. Taking the pointer out first keeps the
             // component from deleting it again, even if this delete raises.
             LManager* pManager = std::exchange(component.Manager(), nullptr);
             s.Run([&] { delete pManager; });
         }, {{"QEL_CloseHandle", 2}}},
        // Deleting a pen dispatches the events queued for the others and for
        // the manager, whose failures the window procedure contains.
        {"LManager destruction with pens and queued events", EAnswer::RaisesOrContains, [](CSweep& s) {
             CComponent component({kPenA, kPenB});
             qel::Check(QelSim_AddPen(0xC3, "pen", 1));          // an announcement still queued
             qel::Check(QelSim_SendRawData(kPenA, nullptr, 0, 0)); // raw data still queued
             qel::Check(QelSim_DisconnectPen(kPenB));              // dispatched while pen A goes
             // The component keeps its notifier, so the window procedure is still there to
             // dispatch what the deletion of the first pen brings up, and its destructor pumps the
             // remainder.
             LManager* pManager = std::exchange(component.Manager(), nullptr);
             s.Run([&] { delete pManager; });
         }, {{"QEL_PenClose", kAll}, {"QEL_CloseHandle", 2}}},
    };
    // clang-format on
}

// Notifications reach the component through its window procedure, which
// contains every failure: only what is left open counts.
std::vector<SRow> DispatchRows() {
    // An event is just a name and a function that posts it, so a new kind of notification needs
    // one more entry in the table and no new body.
    struct SEvent {
        const char* m_name;
        void (*m_post)();
    };
    // clang-format off
    static const SEvent kEvents[] = {
        {"new pen", [] { qel::Check(QelSim_AddPen(kPenB, "pen", 1)); }},
        {"disconnect", [] { qel::Check(QelSim_DisconnectPen(kPenA)); }},
        {"reconnect", [] { qel::Check(QelSim_ReconnectPen(kPenA, 2)); }},
        {"raw data", [] {
             const std::uint8_t bytes[] = {1, 2, 3};
             qel::Check(QelSim_SendRawData(kPenA, bytes, 3, 1));
         }},
        {"write acknowledgement", [] { qel::Check(QelSim_PenEvent(kPenA, QEL_EVENT_WRITE_AK, 7, 3)); }},
        {"pen error", [] { qel::Check(QelSim_PenError(kPenA, QEL_E_DEVICE)); }},
        {"unknown pen event", [] { qel::Check(QelSim_PenEvent(kPenA, 107, 1, 2)); }},
        {"manager error", [] { qel::Check(QelSim_ManagerError(QEL_E_OTHER)); }},
        {"unknown manager event", [] { qel::Check(QelSim_ManagerEvent(9, 1, 2)); }},
    };
    // clang-format on
    std::vector<SRow> rows;
    for (const SEvent& event : kEvents) {
        // The body refers to its entry of kEvents, which is static for that reason: a plain local
        // array would be gone before the test runs.
        rows.push_back({std::string("dispatch of ") + event.m_name,
                        EAnswer::Contains,
                        [&event](CSweep& s) {
                            CComponent component;
                            // The event is posted before Run, so the swept calls are those made
                            // while it is dispatched, not those that produce it. The constructor
                            // of the component has already emptied the queue, which leaves this
                            // event alone to be pumped.
                            event.m_post();
                            s.Run([] { Pump(); });
                        },
                        {}});
    }
    return rows;
}

// The C ABI reports a library failure as a status with the code.
template <typename FEntry>
void Ok(FEntry&& entry) {
    // Turns a status back into an exception so that CSweep::Run can judge an ABI entry as it
    // judges a C++ call. QELNET_E_LIBRARY becomes a CException with the reported code; any other
    // bad status becomes a runtime_error, which Run records as m_other and which fails the pass.
    std::int32_t code = 0;
    const std::int32_t status = entry(&code);
    if (status == QELNET_E_LIBRARY) {
        throw qel::CException(code);
    }
    if (status != QELNET_OK) {
        throw std::runtime_error("status " + std::to_string(status));
    }
}

// A component made through the C ABI, plain or observed (a PenManager's),
// released through it.
class CAbiComponent {
public:
    // Makes nothing yet: creation is a separate step so that a row can sweep it on its own.
    explicit CAbiComponent(bool observed = false) : m_observed(observed) {}
    CAbiComponent(const CAbiComponent&) = delete;
    CAbiComponent& operator=(const CAbiComponent&) = delete;
    ~CAbiComponent() noexcept(false) {
        // The pointer is null when Create failed or when a row took the component out, so this
        // relies on QelNet_Release answering null with QELNET_OK; any other status would raise
        // here and be reported by RunBody as a failed teardown.
        Ok([&](std::int32_t* pCode) { return QelNet_Release(std::exchange(m_component, nullptr), pCode); });
        Pump();
    }
    void Create() {
        // Both kinds use the same out parameters; the observed one also passes this object as its
        // context, which the hearing forwarders below do not read.
        Ok([&](std::int32_t* pCode) {
            return m_observed ? QelNet_CreateObserved(&m_component, this, pCode, nullptr, nullptr)
                              : QelNet_Create(&m_component, nullptr, pCode, nullptr, nullptr);
        });
    }
    // Creates and then pumps, so that the announcements of pens added beforehand are dispatched;
    // Pen relies on that to find one.
    void Open() {
        Create();
        Pump();
    }
    void* Pen() {
        void* pen = nullptr;
        // The pen belongs to the component, so a row uses it without releasing it.
        Ok([&](std::int32_t* pCode) { return QelNet_FirstConnectedPen(m_component, &pen, pCode); });
        return pen;
    }
    std::uint32_t TrackedPens() {
        std::uint32_t count = 0;
        Ok([&](std::int32_t* pCode) { return QelNet_TrackedPens(m_component, &count, pCode); });
        return count;
    }

    void* m_component = nullptr;

private:
    bool m_observed;
};

// What the process's forwarders hear of an observed component: the first
// failure it contained, and how many of its pens it reported added.
std::int32_t g_containedStatus = QELNET_OK;
// Has a meaning only while g_containedStatus is not QELNET_OK; HearContained sets the two
// together.
std::int32_t g_containedCode = 0;
std::uint32_t g_pensAdded = 0;

void QELNET_CALL HearContained(void* /*context*/, std::int32_t status, std::int32_t code, std::int32_t /*where*/) {
    // Later failures are dropped, so RaiseContained shows the first one heard and not one that
    // merely followed from it.
    if (g_containedStatus == QELNET_OK) {
        g_containedStatus = status;
        g_containedCode = code;
    }
}

std::int32_t QELNET_CALL HearPenEvent(void* /*context*/, void* /*pen*/, void* /*penContext*/,
                                      const QelNetPenEventData* event) {
    // Other kinds of event add 0, so the counter can be compared directly with the number of
    // tracked pens.
    g_pensAdded += event->kind == QELNET_PEN_ADDED ? 1u : 0u;
    return 0;
}

// The hearing forwarders in place for one body, as a PenManager installs them.
class CHearing {
public:
    CHearing() {
        // The sweep runs a body many times in one process, so what an earlier pass heard has to be
        // cleared. This is done before the forwarders are installed, or a failure heard at once
        // could be wiped out.
        g_containedStatus = QELNET_OK;
        g_containedCode = 0;
        g_pensAdded = 0;
        const QelNetForwarders forwarders{nullptr, nullptr, nullptr, &HearContained};
        QelNet_SetForwarders(&forwarders);
        QelNet_SetPenEventForwarder(&HearPenEvent);
    }
    CHearing(const CHearing&) = delete;
    CHearing& operator=(const CHearing&) = delete;
    ~CHearing() {
        // Taken down in the reverse order. An object of this class must be declared before the
        // component, so that the forwarders stay in place until the component has been released.
        QelNet_SetPenEventForwarder(nullptr);
        QelNet_SetForwarders(nullptr);
    }

    // A contained failure raised as the entry's caller would see it: what a
    // PenManager reports through MessageLoop.ContainedException.
    static void RaiseContained() {
        // The type of the exception decides the verdict: a CException with the injected code is
        // the expected answer, while a runtime_error fails the pass. With nothing contained it
        // returns quietly and the caller goes on.
        if (g_containedStatus == QELNET_E_LIBRARY) {
            throw qel::CException(g_containedCode);
        }
        if (g_containedStatus != QELNET_OK) {
            throw std::runtime_error("contained status " + std::to_string(g_containedStatus));
        }
    }
};

std::vector<SRow> AbiRows() {
    // clang-format off
    std::vector<SRow> rows = {
        {"QelNet_Create", EAnswer::Raises, [](CSweep& s) {
             qel::Check(QelSim_AddPen(kPenA, "pen", 1));
             CAbiComponent component;
             // Creates without pumping, so the sweep covers the entry alone. The pen's
             // announcement is left to the teardown; the next row covers it as well.
             s.Run([&] { component.Create(); });
         }, {}},
        // Made and populated, its pens announced: each failure is raised by
        // the entry or reported as contained, and every pen that is tracked
        // was reported added.
        {"QelNet_CreateObserved with its pens announced", EAnswer::Raises, [](CSweep& s) {
             qel::Check(QelSim_AddPen(kPenA, "pen", 1));
             qel::Check(QelSim_AddPen(kPenB, "pen", 0));
             const CHearing hearing;
             CAbiComponent component(true);
             s.Run([&] {
                 // Creation and the first dispatch are swept together. A contained failure is
                 // raised before the pens are compared, so the comparison is reached only if
                 // nothing was contained. With both pens announced, 2 reported and 2 tracked
                 // passes, while 1 reported and 2 tracked raises a runtime_error and fails the
                 // pass.
                 component.Open();
                 CHearing::RaiseContained();
                 if (g_pensAdded != component.TrackedPens()) {
                     throw std::runtime_error("a tracked pen was not reported added");
                 }
             });
         }, {{"QEL_PenName", kHalf}, {"QEL_PenGetFWVersion", kAll}}}, // the connection check falls back on the announced state
        {"QelNet_PenWrite", EAnswer::Raises, [](CSweep& s) {
             qel::Check(QelSim_AddPen(kPenA, "pen", 1));
             CAbiComponent component;
             component.Open();
             // Fetched before Run, so looking up the pen is not swept and a fault can strike only
             // in the write. The other pen rows do the same.
             void* pen = component.Pen();
             const std::uint8_t bytes[] = {1, 2, 3};
             s.Run([&] {
                 Ok([&](std::int32_t* pCode) { return QelNet_PenWrite(pen, bytes, sizeof bytes, 7, pCode); });
             });
         }, {}},
        {"QelNet_CreateRequest", EAnswer::Raises, [](CSweep& s) {
             void* request = nullptr;
             s.Run([&] { Ok([&](std::int32_t* pCode) { return QelNet_CreateRequest(12, &request, pCode); }); });
             // A failed creation leaves the pointer null, and only a request that was really made
             // is released.
             if (request != nullptr) {
                 Ok([&](std::int32_t* pCode) { return QelNet_ReleaseRequest(request, pCode); });
             }
         }, {}},
        {"QelNet_PenRequest", EAnswer::Raises, [](CSweep& s) {
             qel::Check(QelSim_AddPen(kPenA, "pen", 1));
             CAbiComponent component;
             component.Open();
             void* pen = component.Pen();
             void* request = nullptr;
             Ok([&](std::int32_t* pCode) { return QelNet_CreateRequest(12, &request, pCode); });
             s.Run([&] { Ok([&](std::int32_t* pCode) { return QelNet_PenRequest(pen, request, pCode); }); });
             // The request remains the caller's whether sending it succeeded or failed, so it is
             // released in both cases, and only after Run has disarmed the fault.
             Ok([&](std::int32_t* pCode) { return QelNet_ReleaseRequest(request, pCode); });
         }, {}},
        {"QelNet_PenGetImage", EAnswer::Raises, [](CSweep& s) {
             qel::Check(QelSim_AddPen(kPenA, "pen", 1));
             CAbiComponent component;
             component.Open();
             void* pen = component.Pen();
             void* image = nullptr;
             s.Run([&] { Ok([&](std::int32_t* pCode) { return QelNet_PenGetImage(pen, 1, 2, &image, pCode); }); });
             if (image != nullptr) {
                 // An image is released through the same entry as a request; there is none to
                 // release when the call failed.
                 Ok([&](std::int32_t* pCode) { return QelNet_ReleaseRequest(image, pCode); });
             }
         }, {}},
        {"QelNet_PenDfuDownload", EAnswer::Raises, [](CSweep& s) {
             qel::Check(QelSim_AddPen(kPenA, "pen", 1));
             CAbiComponent component;
             component.Open();
             void* pen = component.Pen();
             // The same preparation as for CPen::DfuDownload, placed before Run so that a fault
             // cannot strike it.
             Ok([&](std::int32_t* pCode) { return QelNet_PenDfuDetach(pen, pCode); });
             const std::uint8_t bytes[] = {1, 2, 3};
             s.Run([&] { Ok([&](std::int32_t* pCode) { return QelNet_PenDfuDownload(pen, bytes, 3, 0, pCode); }); });
         }, {}},
    };
    // clang-format on
    for (const bool observed : {false, true}) {
        rows.push_back({observed ? "QelNet_Release of an observed component" : "QelNet_Release",
                        EAnswer::RaisesOrContains,
                        [observed](CSweep& s) {
                            qel::Check(QelSim_AddPen(kPenA, "pen", 1));
                            const CHearing hearing;
                            CAbiComponent component(observed);
                            component.Open();
                            // Added after Open, so its announcement is still queued when the
                            // component is released, beside one pen that is already tracked.
                            qel::Check(QelSim_AddPen(kPenB, "pen", 1));
                            // Taken out before the release, so that the destructor passes null and
                            // does not release the component again, even when the swept release
                            // raises.
                            void* released = std::exchange(component.m_component, nullptr);
                            s.Run([&] { Ok([&](std::int32_t* pCode) { return QelNet_Release(released, pCode); }); });
                        },
                        {{"QEL_PenClose", kAll}, {"QEL_CloseHandle", 1}}});
    }
    for (const pentest::SPenEntry& entry : pentest::PenEntries()) {
        // The body holds a reference to the entry, so the elements behind PenEntries have to live
        // until the tests run.
        rows.push_back({entry.m_name,
                        EAnswer::Raises,
                        [&entry](CSweep& s) {
                            qel::Check(QelSim_AddPen(kPenA, "pen", 1));
                            CAbiComponent component;
                            component.Open();
                            void* pen = component.Pen();
                            s.Run(
                                [&] { Ok([&](std::int32_t* pCode) { return pentest::CallOnce(entry, pen, pCode); }); });
                        },
                        {}});
    }
    return rows;
}

class FaultSweep : public QelTest, public ::testing::WithParamInterface<SRow> {};

std::uint64_t g_faultsInjected = 0;
// Counted per sweep, not per pass: a row with 12 library calls adds 12 to g_faultsInjected and 1
// here.
std::uint64_t g_operations = 0;

// The total over every operation this process swept.
class CFaultTotal : public ::testing::Environment {
public:
    void TearDown() override {
        // A test filter can leave out every sweep, and then no total is printed.
        if (g_operations > 0) {
            std::cout << "[ faults   ] total: " << g_faultsInjected << " (operation, call) faults injected into "
                      << g_operations << " operations\n";
        }
    }
};
// The initializer registers the environment before main starts, and googletest takes ownership of
// the object, so nothing here deletes it. The variable exists only to have something to
// initialize.
[[maybe_unused]] ::testing::Environment* const g_pFaultTotal = ::testing::AddGlobalTestEnvironment(new CFaultTotal);

TEST_P(FaultSweep, EachFailingLibraryCallIsRaisedOrIgnoredAndLeavesNothingOpen) {
    // SweepRow reports through non-fatal checks and returns even if passes failed, so the totals
    // include failing rows. A clean pass that could not run returns 0.
    const std::uint32_t faults = sweep::SweepRow(GetParam());
    g_faultsInjected += faults;
    ++g_operations;
    std::cout << "[ faults   ] " << GetParam().m_name << ": " << faults << " faults injected\n";
}

// A googletest parameter name may hold only letters, digits and underscores, and must be unique
// within its suite. "CId::ToString" becomes "CId__ToString" and "CId ==" becomes "CId___", so two
// row names that differ in punctuation alone would collide.
std::string RowName(const ::testing::TestParamInfo<SRow>& info) {
    std::string name;
    for (const char c : info.param.m_name) {
        // The cast is needed because std::isalnum is undefined for negative values, which a plain
        // char can have.
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Handles, FaultSweep, ::testing::ValuesIn(HandleRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Events, FaultSweep, ::testing::ValuesIn(EventRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Pens, FaultSweep, ::testing::ValuesIn(PenRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Managers, FaultSweep, ::testing::ValuesIn(ManagerRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Dispatch, FaultSweep, ::testing::ValuesIn(DispatchRows()), RowName);
INSTANTIATE_TEST_SUITE_P(CAbi, FaultSweep, ::testing::ValuesIn(AbiRows()), RowName);

} // namespace

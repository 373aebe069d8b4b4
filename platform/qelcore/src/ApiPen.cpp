// The manager and the simulated pens as the library's callers see them.
#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>

#include "Library.h"
#include "Texts.h"

using qelsim::CCall;
using qelsim::CPenObject;
using qelsim::EFunction;
using qelsim::EPenValue;
using qelsim::Run;

namespace {

using PenPtr = std::shared_ptr<CPenObject>;

// The 32-bit FNV-1a hash of a write's bytes, so that callers can check what
// reached the pen without the library keeping the data.
uint32_t Fnv1a(const uint8_t* data, uint32_t size) {
    // With size 0 the loop does not run, so data is never read and the result is this start value,
    // 2166136261.
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < size; ++i) {
        // The xor comes before the multiplication; the other way round would be plain FNV-1, with
        // different hashes. The product wraps modulo 2^32 because both factors are unsigned, which
        // the algorithm relies on. The single byte 0x61 gives 0xE40C292C.
        hash = (hash ^ data[i]) * 16777619u;
    }
    return hash;
}

// A device operation: the body runs, under the pen's lock, only for a pen
// handle that may talk to its pen; every other handle given to the operation
// is checked by the body.
template <class F>
QEL_RESULT Device(EFunction function, QEL_HANDLE hPen, F&& body) {
    return Run(function, [&](CCall& call) -> QEL_RESULT {
        PenPtr pen;
        std::unique_lock<std::mutex> lock;
        const QEL_RESULT state = call.DevicePen(hPen, pen, lock);
        return state < 0 ? state : body(call, *pen);
    });
}

// Reads values of the pen into out-pointers, none written unless all are given.
template <class... T>
QEL_RESULT GetValues(EFunction function, QEL_HANDLE hPen, const std::array<EPenValue, sizeof...(T)>& values,
                     T*... out) {
    return Device(function, hPen, [&](CCall&, CPenObject& pen) -> QEL_RESULT {
        const bool allGiven = ((out != nullptr) && ...);
        if (!allGiven) {
            return QEL_E_INVALID_ARG;
        }
        std::size_t i = 0;
        ((*out = static_cast<T>(pen.Get(values[i++]))), ...);
        return QEL_OK;
    });
}

// Setters keep the raw value they were given, so that it can be read back by
// name: a signed one as its bit pattern, not sign-extended.
template <class T>
std::uint64_t Raw(T value) {
    return static_cast<std::make_unsigned_t<T>>(value);
}

// Setters keep the raw value they were given, so that it can be read back by name.
QEL_RESULT SetValue(EFunction function, QEL_HANDLE hPen, EPenValue value, std::uint64_t raw) {
    // No range check is made here: once the pen is accepted, the value is passed on as given and
    // the call succeeds.
    return Device(function, hPen, [&](CCall&, CPenObject& pen) -> QEL_RESULT {
        pen.Set(value, raw);
        return QEL_OK;
    });
}

// For commands whose only effect is that they were received. A call refused by Device does not
// move the counter, so it counts accepted commands and not attempts.
QEL_RESULT Count(EFunction function, QEL_HANDLE hPen, EPenValue counter) {
    return Device(function, hPen, [&](CCall&, CPenObject& pen) -> QEL_RESULT {
        pen.Increment(counter);
        return QEL_OK;
    });
}

// Shared by setting and erasing the test firmware; installed is the flag to store, 1 for set and 0
// for erase.
QEL_RESULT ProductionTest(EFunction function, QEL_HANDLE hPen, uint16_t key, std::uint64_t installed) {
    return Device(function, hPen, [&](CCall&, CPenObject& pen) -> QEL_RESULT {
        // The key is stored before it is compared, so a refused key can be read back as well.
        pen.Set(EPenValue::LastProductionKey, key);
        // A wrong key ends the call here and leaves ProductionTestFW at its former value.
        if (key != qelsim::kProductionTestKey) {
            return QEL_E_BAD_KEY;
        }
        pen.Set(EPenValue::ProductionTestFW, installed);
        return QEL_OK;
    });
}

// A row's function is the one that Qelcore.h declares, and so exports: without
// the declaration the definition below would compile into a hidden function,
// and with another signature it would be a second function of that name.
template <class... Parameters>
using PenFunction = QEL_RESULT(QELAPI*)(QEL_HANDLE, Parameters...);

} // namespace

#define QELSIM_DECLARED_AS(Function, ...)                                                                              \
    static_assert(std::is_same_v<decltype(&::Function), PenFunction<__VA_ARGS__>>,                                     \
                  #Function " is not declared in Qelcore.h as its pen-accessor row says");
#define QELSIM_CHECK_GETTER(X, Function, Value, CType, Initial) QELSIM_DECLARED_AS(Function, CType*)
#define QELSIM_CHECK_SETTER(X, Function, Value, CType, Initial) QELSIM_DECLARED_AS(Function, CType)
#define QELSIM_CHECK_GETTER_SETTER(X, Getter, Setter, Value, CType, Initial)                                           \
    QELSIM_DECLARED_AS(Getter, CType*) QELSIM_DECLARED_AS(Setter, CType)
#define QELSIM_CHECK_PAIR_GETTER(X, Function, First, FirstType, FirstInitial, Second, SecondType, SecondInitial)       \
    QELSIM_DECLARED_AS(Function, FirstType*, SecondType*)
#define QELSIM_CHECK_COUNTER(X, Function, Counter) QELSIM_DECLARED_AS(Function)
QELSIM_PEN_ACCESSORS(, QELSIM_CHECK_GETTER, QELSIM_CHECK_SETTER, QELSIM_CHECK_GETTER_SETTER, QELSIM_CHECK_PAIR_GETTER,
                     QELSIM_CHECK_COUNTER)
#undef QELSIM_CHECK_GETTER
#undef QELSIM_CHECK_SETTER
#undef QELSIM_CHECK_GETTER_SETTER
#undef QELSIM_CHECK_PAIR_GETTER
#undef QELSIM_CHECK_COUNTER
#undef QELSIM_DECLARED_AS

extern "C" {

#define QELSIM_DEFINE_GETTER(X, Function, Value, CType, Initial)                                                       \
    QEL_RESULT QELAPI Function(QEL_HANDLE pen, CType* value) {                                                         \
        return GetValues(EFunction::Function, pen, {EPenValue::Value}, value);                                         \
    }
#define QELSIM_DEFINE_SETTER(X, Function, Value, CType, Initial)                                                       \
    QEL_RESULT QELAPI Function(QEL_HANDLE pen, CType value) {                                                          \
        return SetValue(EFunction::Function, pen, EPenValue::Value, Raw(value));                                       \
    }
#define QELSIM_DEFINE_GETTER_SETTER(X, Getter, Setter, Value, CType, Initial)                                          \
    QELSIM_DEFINE_GETTER(X, Getter, Value, CType, Initial) QELSIM_DEFINE_SETTER(X, Setter, Value, CType, Initial)
#define QELSIM_DEFINE_PAIR_GETTER(X, Function, First, FirstType, FirstInitial, Second, SecondType, SecondInitial)      \
    QEL_RESULT QELAPI Function(QEL_HANDLE pen, FirstType* first, SecondType* second) {                                 \
        return GetValues(EFunction::Function, pen, {EPenValue::First, EPenValue::Second}, first, second);              \
    }
#define QELSIM_DEFINE_COUNTER(X, Function, Counter)                                                                    \
    QEL_RESULT QELAPI Function(QEL_HANDLE pen) { return Count(EFunction::Function, pen, EPenValue::Counter); }
QELSIM_PEN_ACCESSORS(, QELSIM_DEFINE_GETTER, QELSIM_DEFINE_SETTER, QELSIM_DEFINE_GETTER_SETTER,
                     QELSIM_DEFINE_PAIR_GETTER, QELSIM_DEFINE_COUNTER)
#undef QELSIM_DEFINE_GETTER
#undef QELSIM_DEFINE_SETTER
#undef QELSIM_DEFINE_GETTER_SETTER
#undef QELSIM_DEFINE_PAIR_GETTER
#undef QELSIM_DEFINE_COUNTER

QEL_RESULT QELAPI QEL_Manager(uint16_t idTolerant, QEL_HANDLE* manager) {
    return Run(EFunction::QEL_Manager, [&](CCall& call) -> QEL_RESULT {
        // The pointer is tested before TakeNullNext, so a null pointer is an error even when a
        // null result has been asked for. QEL_PenId and QEL_PenGetImage ask in the other order.
        if (manager == nullptr) {
            return QEL_E_INVALID_ARG;
        }
        // Success is reported together with a null handle; no manager object is made or added to
        // the library on this path.
        if (call.TakeNullNext()) {
            *manager = nullptr;
            return QEL_OK;
        }
        auto object = std::make_shared<qelsim::CManagerObject>(idTolerant);
        // AddManager must come before the InsertHandle call below, which moves from object. After
        // that move the local pointer is empty and there would be no manager left to add.
        call.Library().AddManager(object);
        *manager = call.Library().InsertHandle(std::move(object));
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QEL_ManagerPopulate(QEL_HANDLE manager) {
    return Run(EFunction::QEL_ManagerPopulate, [&](CCall& call) -> QEL_RESULT {
        // Get yields nothing for a handle that does not give a manager object, so a pen's handle
        // ends in the same error as an unknown one.
        const auto object = call.Get<qelsim::CManagerObject>(manager);
        if (!object) {
            return QEL_E_INVALID_HANDLE;
        }
        qelsim::CLibrary& library = call.Library();
        // Control may run the work at once or later on the library's thread. The lambda therefore
        // holds its own shared pointer to the manager, which keeps it alive until then; a
        // reference to the local would dangle once this call returned.
        return library.Control([&library, object] {
            library.Populate(*object);
            return QEL_OK;
        });
    });
}

QEL_RESULT QELAPI QEL_PenId(QEL_HANDLE pen, QEL_HANDLE* id) {
    return Run(EFunction::QEL_PenId, [&](CCall& call) -> QEL_RESULT {
        // Asked before the pen handle is looked at, so on this path even a bad handle gives
        // QEL_OK. A null id is accepted here too, hence the extra test before writing.
        if (call.TakeNullNext()) {
            if (id != nullptr) {
                *id = nullptr;
            }
            return QEL_OK;
        }
        // Looked up with Get and not DevicePen: the identifier comes from the object itself, so
        // the check made for device operations does not apply.
        const auto object = call.Get<CPenObject>(pen);
        if (!object) {
            return QEL_E_INVALID_HANDLE;
        }
        // The test comes before a handle is inserted, since a handle that could not be handed back
        // would stay open. Each success inserts a handle to a newly made id object, so two calls
        // for one pen give two objects.
        if (id == nullptr) {
            return QEL_E_INVALID_ARG;
        }
        *id = call.Library().InsertHandle(std::make_shared<qelsim::CIdObject>(object->Id()));
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QEL_PenName(QEL_HANDLE pen, char* buffer, uint32_t size, uint32_t* length) {
    return Run(EFunction::QEL_PenName, [&](CCall& call) -> QEL_RESULT {
        QEL_RESULT result = QEL_OK;
        // When this returns true the call ends with the result it filled in, without looking at
        // the pen handle. The size of the buffer is not passed to it.
        if (call.TakeTextLength(buffer, length, result)) {
            return result;
        }
        const auto object = call.Get<CPenObject>(pen);
        if (!object) {
            return QEL_E_INVALID_HANDLE;
        }
        // WriteText applies the rules for buffer, size and length, and its result is the result of
        // the call.
        return qelsim::WriteText(object->Name(), buffer, size, length);
    });
}

QEL_RESULT QELAPI QEL_PenClose(QEL_HANDLE pen) {
    return Run(EFunction::QEL_PenClose, [&](CCall& call) -> QEL_RESULT {
        if (!call.Get<CPenObject>(pen)) {
            return QEL_E_INVALID_HANDLE;
        }
        return call.Library().Handles().CloseSession(pen) ? QEL_OK : QEL_E_BAD_STATE;
    });
}

QEL_RESULT QELAPI QEL_PenSetLedColor(QEL_HANDLE pen, uint8_t led, uint8_t color) {
    // LEDs are addressed by an index and not by an EPenValue, so this pair of functions cannot go
    // through SetValue and GetValue and calls Device itself.
    return Device(EFunction::QEL_PenSetLedColor, pen, [&](CCall&, CPenObject& object) -> QEL_RESULT {
        object.SetLed(led, color);
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QEL_PenGetLedColor(QEL_HANDLE pen, uint8_t led, uint8_t* color) {
    return Device(EFunction::QEL_PenGetLedColor, pen, [&](CCall&, CPenObject& object) -> QEL_RESULT {
        if (color == nullptr) {
            return QEL_E_INVALID_ARG;
        }
        *color = object.Led(led);
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QEL_PenGetPositioningStatistics(QEL_HANDLE pen, uint32_t* value1, uint32_t* value2, uint32_t* value3,
                                                  uint32_t* value4) {
    return GetValues(EFunction::QEL_PenGetPositioningStatistics, pen,
                     {EPenValue::PositioningStatistics1, EPenValue::PositioningStatistics2,
                      EPenValue::PositioningStatistics3, EPenValue::PositioningStatistics4},
                     value1, value2, value3, value4);
}

QEL_RESULT QELAPI QEL_PenClearMemory(QEL_HANDLE pen) {
    return Device(EFunction::QEL_PenClearMemory, pen, [&](CCall&, CPenObject& object) -> QEL_RESULT {
        // The counter, the used memory and the free memory change in the same call. With
        // TotalMemory at 1000, a pen with 400 used ends at 0 used and 1000 free.
        object.Increment(EPenValue::ClearMemoryCount);
        object.Set(EPenValue::UsedStrokesMemory, 0);
        object.Set(EPenValue::FreeStrokesMemory, object.Get(EPenValue::TotalMemory));
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QEL_PenWrite(QEL_HANDLE pen, QEL_HANDLE buffer) {
    return Run(EFunction::QEL_PenWrite, [&](CCall& call) -> QEL_RESULT {
        const auto data = call.Get<qelsim::CBufferObject>(buffer);
        PenPtr object;
        std::unique_lock<std::mutex> lock;
        const QEL_RESULT state = call.DevicePen(pen, object, lock);
        if (!data) {
            return QEL_E_INVALID_HANDLE;
        }
        if (state < 0) {
            return state;
        }
        const uint32_t bufferId = data->Record()->id;
        const uint32_t size = data->Record()->size;
        object->Increment(EPenValue::WriteCount);
        object->Set(EPenValue::LastWriteBufferId, bufferId);
        object->Set(EPenValue::LastWriteSize, size);
        object->Set(EPenValue::LastWriteHash, Fnv1a(data->Record()->data, size));
        const auto shortfall = static_cast<uint32_t>(object->Get(EPenValue::WriteAckShortfall));
        const uint32_t bytes = size - std::min(size, shortfall);
        if (object->Get(EPenValue::WriteAckHeld) != 0) {
            object->HoldWriteAck(bufferId, bytes);
            return QEL_OK;
        }
        lock.unlock();
        qelsim::CLibrary& library = call.Library();
        // The acknowledgement comes from the device's side, after the call,
        // under the pen's lock taken again (now or on the library's thread).
        library.Control([&library, object, bufferId, bytes] {
            qelsim::CObjectLock ackLock(*object);
            library.Post(ackLock, QEL_EVENT_WRITE_AK, bufferId, bytes);
            return QEL_OK;
        });
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QEL_PenRequest(QEL_HANDLE pen, QEL_HANDLE request) {
    return Run(EFunction::QEL_PenRequest, [&](CCall& call) -> QEL_RESULT {
        const auto sent = call.Get<qelsim::CRequestObject>(request);
        PenPtr object;
        std::unique_lock<std::mutex> lock;
        const QEL_RESULT state = call.DevicePen(pen, object, lock);
        if (!sent) {
            return QEL_E_INVALID_HANDLE;
        }
        if (state < 0) {
            return state;
        }
        object->Increment(EPenValue::RequestCount);
        object->Set(EPenValue::LastRequestSize, sent->Record()->size);
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QEL_DfuDetach(QEL_HANDLE pen) {
    // A new download starts from nothing.
    return Device(EFunction::QEL_DfuDetach, pen, [&](CCall&, CPenObject& object) -> QEL_RESULT {
        // This flag is what QEL_DfuDownload requires; QEL_DfuAbort clears it. DfuDownloadCount is
        // not set back here, so it goes on counting across downloads.
        object.Set(EPenValue::DfuDetached, 1);
        object.Set(EPenValue::DfuBytes, 0);
        object.ClearDfuImage();
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QEL_DfuDownload(QEL_HANDLE pen, QEL_HANDLE buffer, uint32_t address) {
    return Run(EFunction::QEL_DfuDownload, [&](CCall& call) -> QEL_RESULT {
        const auto data = call.Get<qelsim::CBufferObject>(buffer);
        PenPtr object;
        std::unique_lock<std::mutex> lock;
        const QEL_RESULT state = call.DevicePen(pen, object, lock);
        if (!data) {
            return QEL_E_INVALID_HANDLE;
        }
        if (state < 0) {
            return state;
        }
        if (object->Get(EPenValue::DfuDetached) == 0) {
            return QEL_E_BAD_STATE;
        }
        const _QEL_BUFFER* record = data->Record();
        object->AddDfuChunk(address, record->data, record->size);
        object->Increment(EPenValue::DfuDownloadCount);
        object->Set(EPenValue::DfuLastAddress, address);
        object->Set(EPenValue::DfuLastSize, record->size);
        object->Set(EPenValue::DfuBytes, object->Get(EPenValue::DfuBytes) + record->size);
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QEL_DfuAbort(QEL_HANDLE pen) {
    // Only the detached flag is cleared. The byte count and the chunks already received stay until
    // the next QEL_DfuDetach, and aborting with no download under way also succeeds.
    return SetValue(EFunction::QEL_DfuAbort, pen, EPenValue::DfuDetached, 0);
}

QEL_RESULT QELAPI QEL_PenSetProductionTestFW(QEL_HANDLE pen, uint16_t key) {
    return ProductionTest(EFunction::QEL_PenSetProductionTestFW, pen, key, 1);
}

QEL_RESULT QELAPI QEL_PenEraseProductionTestFW(QEL_HANDLE pen, uint16_t key) {
    return ProductionTest(EFunction::QEL_PenEraseProductionTestFW, pen, key, 0);
}

QEL_RESULT QELAPI QEL_PenGetImage(QEL_HANDLE pen, uint16_t offset, uint16_t size, QEL_HANDLE* image) {
    return Run(EFunction::QEL_PenGetImage, [&](CCall& call) -> QEL_RESULT {
        if (call.TakeNullNext()) {
            if (image != nullptr) {
                *image = nullptr;
            }
            return QEL_OK;
        }
        PenPtr object;
        std::unique_lock<std::mutex> lock;
        const QEL_RESULT state = call.DevicePen(pen, object, lock);
        if (state < 0) {
            return state;
        }
        if (image == nullptr) {
            return QEL_E_INVALID_ARG;
        }
        object->Set(EPenValue::LastImageOffset, offset);
        object->Set(EPenValue::LastImageSize, size);
        lock.unlock();
        *image = call.Library().InsertHandle(std::make_shared<qelsim::CRequestObject>(
            size, qelsim::CRequestObject::kImage, call.Library().NextRequestSequence(), offset));
        return QEL_OK;
    });
}

} // extern "C"

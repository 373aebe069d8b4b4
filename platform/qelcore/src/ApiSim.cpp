// The control API: counters, fault injection, events and simulated pens.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Library.h"

using qelsim::CLibrary;
using qelsim::CObjectLock;
using qelsim::CPenObject;
using qelsim::EPenValue;

namespace {

// Runs a control function, keeping every exception inside the library. The
// body takes the locks of what it reaches.
template <class F>
auto Guarded(F&& body, decltype(body(std::declval<CLibrary&>())) onFailure) noexcept {
    try {
        return body(CLibrary::Instance());
    } catch (...) {
        return onFailure;
    }
}

template <class F>
QEL_RESULT GuardedResult(F&& body) noexcept {
    try {
        return body(CLibrary::Instance());
    } catch (const std::bad_alloc&) {
        return QEL_E_NO_MEMORY;
    } catch (...) {
        return QEL_E_OTHER;
    }
}

// Pen work: runs now or on the library's thread, under the pen's lock; in the
// latter case a pen that is missing by then is simply skipped.
template <class F>
QEL_RESULT PenControl(uint64_t penId, F body) {
    return GuardedResult([&](CLibrary& library) {
        return library.Control([&library, penId, body]() -> QEL_RESULT {
            return library.WithPen(penId, [&](CObjectLock& lock, CPenObject& pen) { return body(library, lock, pen); });
        });
    });
}

QEL_RESULT ManagerControl(uint32_t code, uint32_t param1, uint32_t param2) {
    return GuardedResult([&](CLibrary& library) {
        return library.Control([&library, code, param1, param2]() -> QEL_RESULT {
            for (const auto& manager : library.Managers()) {
                CObjectLock lock(*manager);
                library.Post(lock, code, param1, param2);
            }
            return QEL_OK;
        });
    });
}

} // namespace

extern "C" {

void QELAPI QelSim_Reset(void) {
    try {
        // Called directly on the instance, without the CLibraryLock that Locked and LockedResult
        // take.
        CLibrary::Instance().Reset();
    } catch (...) {
        // Reset only releases; nothing in it is expected to fail.
    }
}

uint32_t QELAPI QelSim_OpenHandles(void) {
    return Guarded([](CLibrary& library) { return library.Handles().Open(); }, 0u);
}

uint32_t QELAPI QelSim_OpenHandlesOfKind(int32_t kind) {
    return Guarded([kind](CLibrary& library) { return library.Handles().OpenOfKind(kind); }, 0u);
}

uint32_t QELAPI QelSim_BadHandleCalls(void) {
    return Guarded([](CLibrary& library) { return library.BadHandleCalls(); }, 0u);
}

int32_t QELAPI QelSim_CallCount(const char* function) {
    const auto known = qelsim::FunctionByName(function);
    if (!known) {
        return QEL_E_INVALID_ARG;
    }
    return Guarded([&](CLibrary& library) { return static_cast<int32_t>(library.CallCount(*known)); },
                   int32_t{QEL_E_OTHER});
}

uint32_t QELAPI QelSim_EventsOutstanding(void) {
    return Guarded([](CLibrary& library) { return library.EventsOutstanding(); }, 0u);
}

QEL_RESULT QELAPI QelSim_FailNext(const char* function, int32_t result, uint32_t count) {
    const auto known = qelsim::FunctionByName(function);
    if (!known) {
        return QEL_E_INVALID_ARG;
    }
    return GuardedResult([&](CLibrary& library) {
        return library.ArmFunction(*known, [&](qelsim::SFunctionState& state) {
            state.m_failCount = count;
            state.m_failResult = result;
            return QEL_OK;
        });
    });
}

QEL_RESULT QELAPI QelSim_NullNext(const char* function) {
    const auto known = qelsim::FunctionByName(function);
    if (!known || (qelsim::FunctionTraits(*known) & qelsim::kOutPointer) == 0) {
        return QEL_E_INVALID_ARG;
    }
    return GuardedResult([&](CLibrary& library) {
        return library.ArmFunction(*known, [](qelsim::SFunctionState& state) {
            state.m_nullNext = true;
            return QEL_OK;
        });
    });
}

QEL_RESULT QELAPI QelSim_TextLengthNext(const char* function, uint32_t length, int32_t result) {
    const auto known = qelsim::FunctionByName(function);
    if (!known || (qelsim::FunctionTraits(*known) & qelsim::kText) == 0) {
        return QEL_E_INVALID_ARG;
    }
    return GuardedResult([&](CLibrary& library) {
        return library.ArmFunction(*known, [&](qelsim::SFunctionState& state) {
            state.m_textLengthNext = true;
            state.m_textLength = length;
            state.m_textResult = result;
            return QEL_OK;
        });
    });
}

QEL_RESULT QELAPI QelSim_BufferSizeNext(uint32_t size) {
    if (size > qelsim::CBufferObject::kMaxSize) {
        return QEL_E_INVALID_ARG;
    }
    return GuardedResult([size](CLibrary& library) {
        library.SetBufferSizeNext(size);
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QelSim_FailNthCall(uint32_t n, int32_t result) {
    return GuardedResult([&](CLibrary& library) {
        library.FailNthCall(n, result);
        return QEL_OK;
    });
}

const char* QELAPI QelSim_FailedNthCall(void) {
    return Guarded(
        [](CLibrary& library) -> const char* {
            const auto function = library.FailedNthFunction();
            return function ? qelsim::FunctionName(*function) : nullptr;
        },
        static_cast<const char*>(nullptr));
}

uint32_t QELAPI QelSim_TotalCalls(void) {
    return Guarded([](CLibrary& library) { return library.TotalCalls(); }, 0u);
}

void QELAPI QelSim_SetOddRecords(int32_t on) {
    Guarded(
        [on](CLibrary& library) {
            library.SetOddRecords(on != 0);
            return 0;
        },
        0);
}

QEL_RESULT QELAPI QelSim_CreateId(uint64_t number, QEL_HANDLE* id) {
    if (id == nullptr) {
        return QEL_E_INVALID_ARG;
    }
    return GuardedResult([&](CLibrary& library) {
        *id = library.InsertHandle(std::make_shared<qelsim::CIdObject>(number));
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QelSim_PostEvent(QEL_HANDLE object, uint32_t code, uint32_t param1, uint32_t param2,
                                   uint32_t param1Kind) {
    if (param1Kind > QELSIM_PARAM1_NEW_PEN) {
        return QEL_E_INVALID_ARG;
    }
    return GuardedResult([&](CLibrary& library) -> QEL_RESULT {
        auto target = library.Handles().Find(object);
        if (!target) {
            library.CountBadHandle();
            return QEL_E_INVALID_HANDLE;
        }
        return library.Control([&library, target, code, param1, param2, param1Kind]() -> QEL_RESULT {
            // A small buffer: the given value as its identifier and, little-endian, its four data bytes.
            const auto makeBuffer = [param1]() -> std::shared_ptr<qelsim::CObject> {
                auto buffer = CLibrary::CarriedBuffer(param1, 4);
                std::memcpy(buffer->Record()->data, &param1, sizeof param1);
                return buffer;
            };
            std::shared_ptr<CPenObject> pen;
            if (param1Kind == QELSIM_PARAM1_NEW_PEN && !(pen = library.FindPen(param1))) {
                return QEL_E_INVALID_ARG;
            }
            const auto makePen = [&pen]() -> std::shared_ptr<qelsim::CObject> { return pen; };
            qelsim::CParam1Factory make;
            if (param1Kind == QELSIM_PARAM1_NEW_BUFFER) {
                make = makeBuffer;
            } else if (param1Kind == QELSIM_PARAM1_NEW_PEN) {
                make = makePen;
            }
            CObjectLock lock(*target);
            library.Post(lock, code, param1, param2, make);
            return QEL_OK;
        });
    });
}

QEL_RESULT QELAPI QelSim_AddPen(uint64_t penId, const char* name, uint32_t connection) {
    if (name == nullptr) {
        return QEL_E_INVALID_ARG;
    }
    std::string copy(name);
    return GuardedResult([&](CLibrary& library) {
        return library.Control(
            [&library, penId, copy, connection] { return library.AddPen(penId, copy.c_str(), connection); });
    });
}

QEL_RESULT QELAPI QelSim_RemovePen(uint64_t penId) {
    return PenControl(penId, [](CLibrary& library, CObjectLock& lock, CPenObject& pen) {
        library.Post(lock, QEL_EVENT_PEN_DISCONNECT, 0, 0);
        return library.RemovePen(pen);
    });
}

QEL_RESULT QELAPI QelSim_DisconnectPen(uint64_t penId) {
    return PenControl(penId, [](CLibrary& library, CObjectLock& lock, CPenObject& pen) {
        pen.Set(EPenValue::Connection, 0);
        library.Post(lock, QEL_EVENT_PEN_DISCONNECT, 0, 0);
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QelSim_ReconnectPen(uint64_t penId, uint32_t connection) {
    return PenControl(penId, [connection](CLibrary& library, CObjectLock& lock, CPenObject& pen) {
        pen.Set(EPenValue::Connection, connection);
        library.Post(lock, QEL_EVENT_PEN_RECONNECT, connection, 0);
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QelSim_SendRawData(uint64_t penId, const uint8_t* data, uint32_t size, int32_t eof) {
    if ((data == nullptr && size != 0) || size > qelsim::CBufferObject::kMaxSize) {
        return QEL_E_INVALID_ARG;
    }
    // The pen's side: a buffer of its own for each registration the event reaches.
    const auto send = [penId, size, eof](CLibrary& library, const uint8_t* bytes) {
        return library.WithPen(penId, [&](CObjectLock& lock, CPenObject&) {
            library.Post(lock, QEL_EVENT_RAW_DATA, 0, static_cast<uint32_t>(eof),
                         [bytes, size]() -> std::shared_ptr<qelsim::CObject> {
                             auto buffer = CLibrary::CarriedBuffer(0, size);
                             if (size != 0) {
                                 std::memcpy(buffer->Record()->data, bytes, size);
                             }
                             return buffer;
                         });
            return QEL_OK;
        });
    };
    // Sent now, the caller's bytes will do; queued, the work keeps a copy.
    return GuardedResult([&](CLibrary& library) {
        return library.Control([&] { return send(library, data); },
                               [&] {
                                   return [&library, send, copy = std::vector<uint8_t>(data, data + size)] {
                                       return send(library, copy.data());
                                   };
                               });
    });
}

QEL_RESULT QELAPI QelSim_PenError(uint64_t penId, int32_t error) {
    // The signed error is passed as its 32-bit pattern, so -1 is posted as 4294967295 and the
    // receiver has to cast it back.
    return QelSim_PenEvent(penId, QEL_EVENT_PEN_ERROR, static_cast<uint32_t>(error), 0);
}

QEL_RESULT QELAPI QelSim_ReleaseWriteAcks(uint64_t penId) {
    return PenControl(penId, [](CLibrary& library, CObjectLock& lock, CPenObject& pen) {
        for (const auto& [bufferId, bytes] : pen.TakeHeldWriteAcks()) {
            library.Post(lock, QEL_EVENT_WRITE_AK, bufferId, bytes);
        }
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QelSim_ManagerError(int32_t error) {
    // Goes to every registered manager, with the error in the first parameter as an unsigned bit
    // pattern.
    return ManagerControl(QEL_EVENT_MANAGER_ERROR, static_cast<uint32_t>(error), 0);
}

QEL_RESULT QELAPI QelSim_PenEvent(uint64_t penId, uint32_t code, uint32_t param1, uint32_t param2) {
    return PenControl(penId, [code, param1, param2](CLibrary& library, CObjectLock& lock, CPenObject&) {
        library.Post(lock, code, param1, param2);
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QelSim_ManagerEvent(uint32_t code, uint32_t param1, uint32_t param2) {
    return ManagerControl(code, param1, param2);
}

QEL_RESULT QELAPI QelSim_SetPenValue(uint64_t penId, const char* name, uint64_t value) {
    const auto known = qelsim::PenValueByName(name);
    if (!known) {
        return QEL_E_INVALID_ARG;
    }
    return GuardedResult([&](CLibrary& library) -> QEL_RESULT {
        return library.WithPen(penId, [&](CObjectLock&, CPenObject& pen) {
            if (known->m_value) {
                pen.Set(*known->m_value, value);
            } else {
                pen.SetLed(known->m_led, static_cast<uint8_t>(value));
            }
            return QEL_OK;
        });
    });
}

QEL_RESULT QELAPI QelSim_GetPenValue(uint64_t penId, const char* name, uint64_t* value) {
    const auto known = qelsim::PenValueByName(name);
    if (!known || value == nullptr) {
        return QEL_E_INVALID_ARG;
    }
    return GuardedResult([&](CLibrary& library) -> QEL_RESULT {
        return library.WithPen(penId, [&](CObjectLock&, CPenObject& pen) {
            *value = known->m_value ? pen.Get(*known->m_value) : pen.Led(known->m_led);
            return QEL_OK;
        });
    });
}

QEL_RESULT QELAPI QelSim_GetDfuImage(uint64_t penId, uint32_t* address, uint8_t* buffer, uint32_t size,
                                     uint32_t* length) {
    if (address == nullptr || (buffer == nullptr && length == nullptr)) {
        return QEL_E_INVALID_ARG;
    }
    return GuardedResult([&](CLibrary& library) -> QEL_RESULT {
        return library.WithPen(penId, [&](CObjectLock&, CPenObject& pen) {
            std::vector<uint8_t> image;
            if (!pen.DfuImage(*address, image, qelsim::CBufferObject::kMaxSize)) {
                return QEL_E_NO_MEMORY;
            }
            if (length != nullptr) {
                *length = static_cast<uint32_t>(image.size());
            }
            if (buffer != nullptr) {
                std::copy_n(image.begin(), std::min<std::size_t>(size, image.size()), buffer);
            }
            return QEL_OK;
        });
    });
}

uint32_t QELAPI QelSim_PenCount(void) {
    return Guarded([](CLibrary& library) { return library.PenCount(); }, 0u);
}

QEL_RESULT QELAPI QelSim_ManagerIdTolerant(QEL_HANDLE manager, uint16_t* idTolerant) {
    if (idTolerant == nullptr) {
        return QEL_E_INVALID_ARG;
    }
    return GuardedResult([&](CLibrary& library) -> QEL_RESULT {
        const auto object = std::dynamic_pointer_cast<qelsim::CManagerObject>(library.Handles().Find(manager));
        if (!object) {
            library.CountBadHandle();
            return QEL_E_INVALID_HANDLE;
        }
        *idTolerant = object->IdTolerant();
        return QEL_OK;
    });
}

void QELAPI QelSim_SetAsync(int32_t on) {
    Guarded(
        [on](CLibrary& library) {
            library.SetAsync(on != 0);
            return 0;
        },
        0);
}

void QELAPI QelSim_WaitIdle(void) {
    try {
        // The wait is started without a CLibraryLock being taken here, unlike the functions that
        // go through Locked.
        CLibrary::Instance().WaitIdle();
    } catch (...) {
        // Waiting releases nothing and owns nothing.
    }
}

} // extern "C"

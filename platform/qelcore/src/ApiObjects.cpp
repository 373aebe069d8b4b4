// Handles, errors, identifiers, buffers, requests, events and notifications.
#include "Library.h"
#include "Texts.h"

using qelsim::CCall;
using qelsim::EFunction;
using qelsim::Run;

extern "C" {

// Implements the library's exported calls for handles, errors, identifiers, buffers, requests,
// events and notifications. Each function passes its body to Run under its own EFunction value,
// and the body works through a CCall, which supplies injected outcomes, resolves handles to shared
// objects and reaches the library. InsertHandle turns an object into a new handle, and
// QEL_CloseHandle takes one out again. Duplicated handles lead to the same object, so closing one
// leaves the others usable. Failures are negative results; zero and positive ones are successes.
QEL_RESULT QELAPI QEL_DuplicateHandle(QEL_HANDLE h, QEL_HANDLE* duplicate) {
    return Run(EFunction::QEL_DuplicateHandle, [&](CCall& call) -> QEL_RESULT {
        // An injected null outcome reports success without looking at h, and tolerates a null
        // out-pointer.
        if (call.TakeNullNext()) {
            if (duplicate != nullptr) {
                *duplicate = nullptr;
            }
            return QEL_OK;
        }
        // GetAny takes an object of whatever kind, since duplicating does not depend on it. A bad
        // handle is reported ahead of a null out-pointer.
        auto object = call.GetAny(h);
        if (!object) {
            return QEL_E_INVALID_HANDLE;
        }
        // Checked before the insertion, so a refused call leaves no handle that nobody could
        // close.
        if (duplicate == nullptr) {
            return QEL_E_INVALID_ARG;
        }
        *duplicate = call.Library().InsertHandle(std::move(object));
        return QEL_OK;
    });
}

// Take removes the handle from the table and yields its object in one step, so a second close of
// the same handle finds nothing and counts as a bad one.
QEL_RESULT QELAPI QEL_CloseHandle(QEL_HANDLE h) {
    return Run(EFunction::QEL_CloseHandle, [&](CCall& call) -> QEL_RESULT {
        // Closing a registration here ends it before the call returns: no
        // later post can find it, and the posts of events made for it
        // earlier are waited for. The object goes, if this was its last
        // handle, before the wait: no lock is held by then.
        auto object = call.Library().Handles().Take(h);
        // Take goes straight to the handle table and not through call, so the bad handle is
        // reported explicitly.
        if (!object) {
            call.BadHandle();
            return QEL_E_INVALID_HANDLE;
        }
        // The kind check is what makes the static_cast below valid.
        if (object->Kind() == QELSIM_KIND_REGISTRATION) {
            // Holds the target in its own shared_ptr: the reset may destroy the registration, and
            // WaitForPosts still needs the target afterwards.
            const std::shared_ptr<qelsim::CObject> target = static_cast<qelsim::CRegistration&>(*object).Target();
            object.reset();
            qelsim::CLibrary::WaitForPosts(*target);
        }
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QEL_ErrorDescription(int32_t error, char* buffer, uint32_t size, uint32_t* length) {
    return Run(EFunction::QEL_ErrorDescription, [&](CCall& call) -> QEL_RESULT {
        QEL_RESULT result = QEL_OK;
        // Answers an armed length query; result then carries the injected code. Otherwise the
        // normal text path runs.
        if (call.TakeTextLength(buffer, length, result)) {
            return result;
        }
        return qelsim::WriteText(qelsim::ErrorText(error), buffer, size, length);
    });
}

QEL_RESULT QELAPI QEL_IdIsValid(QEL_HANDLE id) {
    return Run(EFunction::QEL_IdIsValid, [&](CCall& call) -> QEL_RESULT {
        const auto object = call.Get<qelsim::CIdObject>(id);
        if (!object) {
            return QEL_E_INVALID_HANDLE;
        }
        // Number 0 marks an identifier that is not valid. The result reads the opposite way to a
        // boolean: 0 means valid, 1 not valid.
        return object->Number() != 0 ? 0 : 1;
    });
}

// Compares the numbers, not the handles, so separate objects that both hold 5 are equal (0), while
// 5 and 6 give 1. The result carries no ordering.
QEL_RESULT QELAPI QEL_IdCompare(QEL_HANDLE id, QEL_HANDLE other) {
    return Run(EFunction::QEL_IdCompare, [&](CCall& call) -> QEL_RESULT {
        const auto first = call.Get<qelsim::CIdObject>(id);
        const auto second = call.Get<qelsim::CIdObject>(other);
        if (!first || !second) {
            return QEL_E_INVALID_HANDLE;
        }
        return first->Number() == second->Number() ? 0 : 1;
    });
}

QEL_RESULT QELAPI QEL_IdToNum(QEL_HANDLE id, uint64_t* number) {
    return Run(EFunction::QEL_IdToNum, [&](CCall& call) -> QEL_RESULT {
        const auto object = call.Get<qelsim::CIdObject>(id);
        if (!object) {
            return QEL_E_INVALID_HANDLE;
        }
        // The handle is checked first, so a call with both a bad handle and a null pointer reports
        // the handle.
        if (number == nullptr) {
            return QEL_E_INVALID_ARG;
        }
        *number = object->Number();
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QEL_IdToString(QEL_HANDLE id, char* buffer, uint32_t size, uint32_t* length) {
    return Run(EFunction::QEL_IdToString, [&](CCall& call) -> QEL_RESULT {
        QEL_RESULT result = QEL_OK;
        // Comes before the handle look-up, so an armed length query is answered even for a bad
        // identifier.
        if (call.TakeTextLength(buffer, length, result)) {
            return result;
        }
        const auto object = call.Get<qelsim::CIdObject>(id);
        if (!object) {
            return QEL_E_INVALID_HANDLE;
        }
        return qelsim::WriteText(qelsim::IdText(object->Number()), buffer, size, length);
    });
}

QEL_RESULT QELAPI QEL_CreateBuffer(uint32_t id, uint32_t size, QEL_HANDLE* buffer) {
    return Run(EFunction::QEL_CreateBuffer, [&](CCall& call) -> QEL_RESULT {
        // Tested before the injected outcome is taken, so a call with a null out-pointer does not
        // use it up. QEL_CreateRequest keeps the same order.
        if (buffer == nullptr) {
            return QEL_E_INVALID_ARG;
        }
        if (call.TakeNullNext()) {
            *buffer = nullptr;
            return QEL_OK;
        }
        // The limit applies to the size asked for, and a refused call leaves an armed buffer size
        // in place for the next one.
        if (size > qelsim::CBufferObject::kMaxSize) {
            return QEL_E_NO_MEMORY;
        }
        // The armed size replaces the caller's: with 16 armed, a request for 64 bytes makes a
        // buffer of 16. Callers must therefore go by the size in the record.
        const std::uint32_t given = call.Library().TakeBufferSize(size);
        *buffer = call.Library().InsertHandle(std::make_shared<qelsim::CBufferObject>(id, given));
        return QEL_OK;
    });
}

// Hands out a pointer into the object, not a copy. The local reference ends with the call, so the
// caller must keep a handle open while using the record.
QEL_RESULT QELAPI QEL_BufferPtr(QEL_HANDLE buffer, _QEL_BUFFER** record) {
    return Run(EFunction::QEL_BufferPtr, [&](CCall& call) -> QEL_RESULT {
        if (call.TakeNullNext()) {
            if (record != nullptr) {
                *record = nullptr;
            }
            return QEL_OK;
        }
        const auto object = call.Get<qelsim::CBufferObject>(buffer);
        if (!object) {
            return QEL_E_INVALID_HANDLE;
        }
        if (record == nullptr) {
            return QEL_E_INVALID_ARG;
        }
        *record = object->Record();
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QEL_CreateRequest(uint16_t size, QEL_HANDLE* request) {
    return Run(EFunction::QEL_CreateRequest, [&](CCall& call) -> QEL_RESULT {
        if (request == nullptr) {
            return QEL_E_INVALID_ARG;
        }
        // Returns before NextRequestSequence, so neither a refused nor a null-injected call uses
        // up a sequence number.
        if (call.TakeNullNext()) {
            *request = nullptr;
            return QEL_OK;
        }
        *request = call.Library().InsertHandle(std::make_shared<qelsim::CRequestObject>(
            size, qelsim::CRequestObject::kRequest, call.Library().NextRequestSequence(), 0));
        return QEL_OK;
    });
}

QEL_RESULT QELAPI QEL_RequestPtr(QEL_HANDLE request, _QEL_REQUEST** record) {
    return Run(EFunction::QEL_RequestPtr, [&](CCall& call) -> QEL_RESULT {
        if (call.TakeNullNext()) {
            if (record != nullptr) {
                *record = nullptr;
            }
            return QEL_OK;
        }
        // The typed look-up yields nothing for a handle of another kind, such as a buffer, and the
        // call then fails as it does for a closed handle.
        const auto object = call.Get<qelsim::CRequestObject>(request);
        if (!object) {
            return QEL_E_INVALID_HANDLE;
        }
        if (record == nullptr) {
            return QEL_E_INVALID_ARG;
        }
        *record = object->Record();
        return QEL_OK;
    });
}

// Reading the record does not release the event: the receiver still has to close the handle, and
// must finish with the record first.
QEL_RESULT QELAPI QEL_EventPtr(QEL_HANDLE event, _QEL_EVENT** record) {
    return Run(EFunction::QEL_EventPtr, [&](CCall& call) -> QEL_RESULT {
        if (call.TakeNullNext()) {
            if (record != nullptr) {
                *record = nullptr;
            }
            return QEL_OK;
        }
        const auto object = call.Get<qelsim::CEventObject>(event);
        if (!object) {
            return QEL_E_INVALID_HANDLE;
        }
        if (record == nullptr) {
            return QEL_E_INVALID_ARG;
        }
        *record = object->Record();
        return QEL_OK;
    });
}

// Works from the event's plain fields and not from a handle, so a caller that copied them can ask
// for the text after closing the event.
QEL_RESULT QELAPI QEL_EventDescription(uint32_t event, uint32_t param1, uint32_t param2, char* buffer, uint32_t size,
                                       uint32_t* length) {
    return Run(EFunction::QEL_EventDescription, [&](CCall& call) -> QEL_RESULT {
        QEL_RESULT result = QEL_OK;
        if (call.TakeTextLength(buffer, length, result)) {
            return result;
        }
        return qelsim::WriteText(qelsim::EventText(event, param1, param2), buffer, size, length);
    });
}

QEL_RESULT QELAPI QEL_RegisterNotification(QEL_HANDLE object, void* window, uint32_t message, intptr_t context,
                                           QEL_HANDLE* registration) {
    return Run(EFunction::QEL_RegisterNotification, [&](CCall& call) -> QEL_RESULT {
        if (call.TakeNullNext()) {
            if (registration != nullptr) {
                *registration = nullptr;
            }
            return QEL_OK;
        }
        auto target = call.GetAny(object);
        if (!target) {
            return QEL_E_INVALID_HANDLE;
        }
        // Both pointers are checked before Register runs, so a refused call leaves no registration
        // behind. The handle made below is what QEL_CloseHandle later takes to end the
        // notifications.
        if (window == nullptr || registration == nullptr) {
            return QEL_E_INVALID_ARG;
        }
        *registration =
            call.Library().InsertHandle(call.Library().Register(std::move(target), window, message, context));
        return QEL_OK;
    });
}

} // extern "C"

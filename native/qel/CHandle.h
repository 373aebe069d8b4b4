#pragma once

#include "Qelcore.h"
#include "qel/CException.h"

namespace qel {

// Owner of one library handle, base of every wrapper. Construction takes the
// handle over, destruction closes it, copies hold duplicates.
class CHandle {
public:
    // Takes over hHandle; a null handle raises CException(0x80070006) with no library call.
    explicit CHandle(void* hHandle);
    // Owns a duplicate of h's handle, written by the library straight into this object.
    CHandle(const CHandle& h);
    // Closes the own handle first, then duplicates the other's. Equal raw
    // handles (self-assignment included) make no library call. If the
    // duplicate fails, the old handle is already closed and the object owns
    // nothing: it holds null, which its destructor and a later assignment skip.
    const CHandle& operator=(const CHandle& h);
    // Closes the handle; a failing close raises CException, unless another
    // exception is already propagating, in which case the failure is dropped
    // rather than ending the program.
    virtual ~CHandle() noexcept(false);

    // The raw handle, with no check and no library call.
    operator void*() const { return m_handle; }

protected:
    // The library's record of hHandle, fetched by its one record call; the
    // call's failure raises CException.
    template <typename TRecord>
    static TRecord* FetchRecord(void* hHandle, QEL_RESULT(QELAPI* recordCall)(QEL_HANDLE, TRecord**)) {
        TRecord* pRecord = nullptr;
        Check(recordCall(hHandle, &pRecord));
        return pRecord;
    }

    // Assignment of a class that keeps a pointer to the library's record of
    // its handle: the pointer is fetched anew after every assignment, also one
    // that changed nothing. A pointer that can no longer belong to the held
    // handle is never kept: it becomes null once the old handle is closed and
    // no record could be fetched for the new one. A failing close leaves both
    // the old handle and its record in place.
    template <typename TView, typename TRecord>
    void AssignRecordView(const CHandle& h, TView*& pView, TRecord* (*fetchRecord)(void*)) {
        try {
            CHandle::operator=(h);
        } catch (...) {
            if (m_handle == nullptr) {
                pView = nullptr;
            }
            throw;
        }
        pView = nullptr;
        pView = fetchRecord(m_handle);
    }

private:
    void* m_handle;
};

// A CHandle for objects that exist once per library item: never copied.
class CSingleInstanceHandle : public CHandle {
public:
    explicit CSingleInstanceHandle(void* hItem) : CHandle(hItem) {}
    CSingleInstanceHandle(const CSingleInstanceHandle&) = delete;
    CSingleInstanceHandle& operator=(const CSingleInstanceHandle&) = delete;
    ~CSingleInstanceHandle() noexcept(false) override = default;
};

} // namespace qel

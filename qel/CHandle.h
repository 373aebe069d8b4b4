#pragma once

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
    // Assignment of a class that keeps a pointer to the library's record of
    // its handle: the pointer is fetched anew after every assignment, also one
    // that changed nothing. A pointer that can no longer belong to the held
    // handle is never kept: it becomes null once the old handle is closed and
    // no record could be fetched for the new one. A failing close leaves both
    // the old handle and its record in place.
    template <typename TRecord>
    void AssignRecordView(const CHandle& h, TRecord*& pRecord, TRecord* (*fetchRecord)(void*)) {
        try {
            CHandle::operator=(h);
        } catch (...) {
            if (m_handle == nullptr) {
                pRecord = nullptr;
            }
            throw;
        }
        pRecord = nullptr;
        pRecord = fetchRecord(m_handle);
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

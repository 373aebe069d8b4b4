#pragma once

namespace qel {

// Owner of one library handle, base of every wrapper. Construction takes the
// handle over, destruction closes it, copies hold duplicates.
class CHandle {
public:
    // Takes over hHandle; a null handle raises CException(0x80070006) with no library call.
    explicit CHandle(void* hHandle);
    CHandle(const CHandle& h);
    // Closes the own handle first, then duplicates the other's. Equal raw
    // handles (self-assignment included) make no library call.
    const CHandle& operator=(const CHandle& h);
    // Closes the handle; a failing close raises CException, unless another
    // exception is already propagating, in which case the failure is dropped
    // rather than ending the program.
    virtual ~CHandle() noexcept(false);

    operator void*() const { return m_handle; }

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

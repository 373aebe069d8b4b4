#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "PenValues.h"
#include "QelSim.h"

namespace qelsim {

class CRegistration;

// A library object. Handles share ownership of it; it dies with its last handle
// (or whatever else keeps it, such as a registration keeping its target).
// Each object has its own lock: the library holds no lock across unrelated
// objects (the order of locks is in the README).
class CObject {
public:
    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
    virtual ~CObject() = default;
    virtual QelSimKind Kind() const = 0;

    // Guards the registrations and the state that a derived object changes;
    // the notifications for the object are made under it.
    std::mutex& Mutex() const { return m_mutex; }
    // Taken before Mutex() is released by a thread that then posts what it
    // made under Mutex(), so that the object's notifications are posted in
    // the order in which they were made. No library state is touched under it.
    std::mutex& PostOrder() const { return m_postOrder; }
    // The registrations of this object, in the order made, under Mutex(). A
    // registration is not told apart from its target when it ends: the ended
    // ones are dropped here as a post or a registration meets them.
    std::vector<std::weak_ptr<CRegistration>>& Registrations() { return m_registrations; }

private:
    mutable std::mutex m_mutex;
    mutable std::mutex m_postOrder;
    std::vector<std::weak_ptr<CRegistration>> m_registrations;
};

class CIdObject final : public CObject {
public:
    explicit CIdObject(std::uint64_t number) : m_number(number) {}
    static constexpr QelSimKind kKind = QELSIM_KIND_ID;
    QelSimKind Kind() const override { return kKind; }
    std::uint64_t Number() const { return m_number; }

private:
    std::uint64_t m_number;
};

// Data are zero-filled; the record stays at one address for the object's
// whole life. Up to kInPlace data bytes it lives inside the object, which
// the library makes from a pool for the buffers its events carry: a small
// raw-data event costs no allocation of its own.
class CBufferObject final : public CObject {
public:
    // Larger buffers are refused as out of memory rather than attempted.
    static constexpr std::uint32_t kMaxSize = 64u * 1024u * 1024u;
    static constexpr std::uint32_t kInPlace = 64;

    CBufferObject(std::uint32_t id, std::uint32_t size);
    ~CBufferObject() override;
    static constexpr QelSimKind kKind = QELSIM_KIND_BUFFER;
    QelSimKind Kind() const override { return kKind; }
    _QEL_BUFFER* Record() { return m_pRecord; }

private:
    alignas(8) std::array<std::uint8_t, offsetof(_QEL_BUFFER, data) + kInPlace> m_inPlace{};
    std::unique_ptr<std::uint8_t[]> m_pStorage;
    _QEL_BUFFER* m_pRecord;
};

class CRequestObject final : public CObject {
public:
    enum EKind : std::uint8_t { kRequest = 0, kImage = 1 };

    CRequestObject(std::uint16_t size, EKind kind, std::uint32_t sequence, std::uint32_t reserved);
    static constexpr QelSimKind kKind = QELSIM_KIND_REQUEST;
    QelSimKind Kind() const override { return kKind; }
    _QEL_REQUEST* Record() { return &m_record; }

private:
    _QEL_REQUEST m_record;
};

// The record may be placed at an odd address, so that readers prove that they
// do not assume alignment. It lives inside the object, which the library makes
// from a pool: an event costs no allocation of its own.
class CEventObject final : public CObject {
public:
    CEventObject(std::uint32_t code, std::uint32_t param1, std::uint32_t param2, bool oddAddress,
                 std::atomic<std::uint32_t>& outstanding);
    ~CEventObject() override;
    static constexpr QelSimKind kKind = QELSIM_KIND_EVENT;
    QelSimKind Kind() const override { return kKind; }
    _QEL_EVENT* Record() { return m_pRecord; }

private:
    alignas(8) std::array<std::uint8_t, sizeof(_QEL_EVENT) + 1> m_storage{};
    _QEL_EVENT* m_pRecord;
    std::atomic<std::uint32_t>& m_rOutstanding;
};

class CRegistration final : public CObject {
public:
    CRegistration(std::shared_ptr<CObject> target, void* window, std::uint32_t message, std::intptr_t context)
        : m_pTarget(std::move(target)), m_window(window), m_message(message), m_context(context) {}
    static constexpr QelSimKind kKind = QELSIM_KIND_REGISTRATION;
    QelSimKind Kind() const override { return kKind; }
    const std::shared_ptr<CObject>& Target() const { return m_pTarget; }
    void* Window() const { return m_window; }
    std::uint32_t Message() const { return m_message; }
    std::intptr_t Context() const { return m_context; }

private:
    std::shared_ptr<CObject> m_pTarget;
    void* m_window;
    std::uint32_t m_message;
    std::intptr_t m_context;
};

// Every simulated pen has a usable identifier, so the manager has no use for
// the real library's tolerance of unreadable ones; the flag is only kept, as
// the caller passed it, for tests to read back. Whether it was populated is
// guarded by the library's pen registry, with the pens it announces.
class CManagerObject final : public CObject {
public:
    explicit CManagerObject(std::uint16_t idTolerant) : m_idTolerant(idTolerant) {}
    static constexpr QelSimKind kKind = QELSIM_KIND_MANAGER;
    QelSimKind Kind() const override { return kKind; }
    std::uint16_t IdTolerant() const { return m_idTolerant; }
    bool Populated() const { return m_populated; }
    void SetPopulated() { m_populated = true; }

private:
    std::uint16_t m_idTolerant;
    bool m_populated = false;
};

// One simulated pen: one object however many handles reach it. Its values are
// guarded by Mutex(); its identifier and name never change.
class CPenObject final : public CObject {
public:
    CPenObject(std::uint64_t id, std::string name, std::uint32_t connection);
    static constexpr QelSimKind kKind = QELSIM_KIND_PEN;
    QelSimKind Kind() const override { return kKind; }

    std::uint64_t Id() const { return m_id; }
    const std::string& Name() const { return m_name; }
    bool Removed() const { return m_removed; }
    void SetRemoved() { m_removed = true; }
    std::uint32_t Connection() const { return static_cast<std::uint32_t>(Get(EPenValue::Connection)); }

    std::uint64_t Get(EPenValue value) const { return m_values[static_cast<std::size_t>(value)]; }
    void Set(EPenValue value, std::uint64_t raw) { m_values[static_cast<std::size_t>(value)] = CutToWidth(value, raw); }
    void Increment(EPenValue value) { Set(value, Get(value) + 1); }
    std::uint8_t Led(std::uint8_t led) const { return m_pLeds ? (*m_pLeds)[led] : 0; }
    void SetLed(std::uint8_t led, std::uint8_t color);

    // What reached the pen's firmware memory since the last detach, chunk by
    // chunk in the order of download.
    void ClearDfuImage() { m_dfuChunks.clear(); }
    void AddDfuChunk(std::uint32_t address, const std::uint8_t* data, std::uint32_t size) {
        m_dfuChunks.emplace_back(address, std::vector<std::uint8_t>(data, data + size));
    }
    // The firmware memory from the lowest address downloaded to the end of
    // the highest chunk, later chunks over earlier ones, gaps zero; lowest
    // receives the first address (0 when nothing was downloaded). False when
    // that span would exceed maxSize bytes.
    bool DfuImage(std::uint32_t& lowest, std::vector<std::uint8_t>& image, std::uint64_t maxSize) const;

    // Write acknowledgements kept back while WriteAckHeld is set, in order:
    // buffer id and bytes.
    void HoldWriteAck(std::uint32_t bufferId, std::uint32_t bytes) { m_heldWriteAcks.emplace_back(bufferId, bytes); }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> TakeHeldWriteAcks() {
        return std::exchange(m_heldWriteAcks, {});
    }

private:
    std::uint64_t m_id;
    std::string m_name;
    bool m_removed = false;
    PenValueArray m_values;
    // Made when an LED is first set: most pens never have one set, and a
    // scenario with thousands of pens should not carry them all.
    std::unique_ptr<std::array<std::uint8_t, 256>> m_pLeds;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> m_dfuChunks;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_heldWriteAcks;
};

} // namespace qelsim

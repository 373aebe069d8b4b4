#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Win32Api.h"
#include "storm/Checker.h"
#include "storm/Component.h"
#include "storm/Model.h"

namespace storm {

// An application with its component slots, driving them as it would through
// the public class: creating, disposing as the public class disposes, asking
// what the public class asks, handlers that do what the application chose,
// and its message loop. Tells the model what the components were asked to do
// and which manager message is dispatched; what the components answer goes to
// the checker. One at a time: the managers' plain callbacks find it.
class CApplication {
public:
    CApplication(CModel& model, CChecker& checker, SFigures& figures);
    ~CApplication();
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    const std::array<SComponent, kSlots>& Components() const { return m_components; }

    // Each does nothing where the slot's state does not allow it.
    void Create(std::size_t slot);
    void Dispose(std::size_t slot);
    void SetHandler(std::size_t slot, ECallbackKind kind, EHandler handler);
    void ClearCallbacks(std::size_t slot);
    void Query(std::size_t slot) { Query(slot, true); }
    void SetPowerOff(std::size_t slot, std::uint16_t delay);
    // Dispatches up to limit queued messages.
    void Pump(std::size_t limit);

    void OnCallback(std::size_t slot, ECallbackKind kind);

private:
    bool Free(std::size_t slot) const;
    void CreateInFreeSlot();
    void Release(std::size_t slot);
    void ReleaseDeferred();
    void Clear(std::size_t slot);
    void SetCallbacks(std::size_t slot, bool set);
    void Query(std::size_t slot, bool strict);
    void NoteDelivery(LPARAM lParam);

    CModel& m_rModel;
    CChecker& m_rChecker;
    SFigures& m_rFigures;
    std::array<SComponent, kSlots> m_components{};
};

} // namespace storm

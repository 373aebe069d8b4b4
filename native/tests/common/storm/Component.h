#pragma once

#include <array>
#include <cstdint>

#include "component/LManager.h"
#include "qel/CEventNotifier.h"
#include "storm/Model.h"

namespace storm {

// What an application handler does when its callback runs.
enum class EHandler : std::uint8_t { Count, Throw, DisposeSelf, CreateOther, Query, DisposeOther, kCount };

// One component as the public class holds it: a notifier with its window and
// a tracking manager on it; and what the application's handlers do and saw.
struct SComponent {
    qel::CEventNotifier* m_pNotifier = nullptr;
    LManager* m_pManager = nullptr;
    bool m_tearingDown = false;     // disposed, not yet released
    bool m_releaseDeferred = false; // disposed inside a flush: released at the next dispatch
    std::array<EHandler, kCallbackKinds> m_handlers{};
    std::array<std::uint32_t, kCallbackKinds> m_callbacksSeen{}; // while the component was live
};

} // namespace storm

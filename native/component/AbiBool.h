#pragma once

// A yes/no across the C ABI, the one conversion of each way: an entry gives
// QELNET_TRUE or QELNET_FALSE, and takes any value but QELNET_FALSE as yes,
// whatever byte a caller of another language makes of its true.
#include "component/QelNetNative.h"

namespace qelnet {

constexpr QelNetBool ToAbiBool(bool bValue) { return bValue ? QELNET_TRUE : QELNET_FALSE; }

constexpr bool FromAbiBool(QelNetBool value) { return value != QELNET_FALSE; }

} // namespace qelnet

#include "qel/CException.h"

#include <cstdio>

namespace qel {

CException::CException(std::int32_t code) : m_code(code), m_szText{} {
    // The library's own codes are small negative numbers; the layer's one
    // code is an HRESULT, read in hexadecimal.
    if (code == kInvalidHandleCode) {
        std::snprintf(m_szText, sizeof m_szText, "Qelcore failure 0x%08X: no handle, or an invalid one",
                      static_cast<unsigned>(code));
    } else {
        std::snprintf(m_szText, sizeof m_szText, "Qelcore failure %d", static_cast<int>(code));
    }
}

} // namespace qel

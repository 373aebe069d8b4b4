/*
 * Wraps an id handle of the C library: each member passes the handle to one library function and
 * its status to Check.
 */
#include "qel/CId.h"

#include "Qelcore.h"
#include "qel/CException.h"
#include "qel/TextQuery.h"

namespace qel {

bool CId::IsValid() const {
    return Check(QEL_IdIsValid(*this)) == 0;
}

bool CId::operator==(void* id) const {
    return Check(QEL_IdCompare(*this, id)) == 0;
}

CId::operator std::uint64_t() const {
    std::uint64_t number = 0;
    Check(QEL_IdToNum(*this, &number));
    return number;
}

std::string CId::ToString() const {
    // Taken out once, so that the lambda holds the plain handle.
    void* const hId = *this;
    std::string text;
    QueryText(text, [hId](char* buffer, std::uint32_t size, std::uint32_t* length) {
        return QEL_IdToString(hId, buffer, size, length);
    });
    return text;
}

} // namespace qel

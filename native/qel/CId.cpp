#include "qel/CId.h"

#include "Qelcore.h"
#include "qel/CException.h"
#include "qel/TextQuery.h"

namespace qel {

void* CId::Held() const {
    void* const hId = *this;
    if (hId == nullptr) {
        throw CException(kInvalidHandleCode);
    }
    return hId;
}

bool CId::IsValid() const { return Check(QEL_IdIsValid(Held())) == 0; }

bool CId::operator==(void* id) const { return Check(QEL_IdCompare(Held(), id)) == 0; }

CId::operator std::uint64_t() const {
    std::uint64_t number = 0;
    Check(QEL_IdToNum(Held(), &number));
    return number;
}

std::string CId::ToString() const {
    void* const hId = Held();
    std::string text;
    QueryText(text, [hId](char* buffer, std::uint32_t size, std::uint32_t* length) {
        return QEL_IdToString(hId, buffer, size, length);
    });
    return text;
}

} // namespace qel

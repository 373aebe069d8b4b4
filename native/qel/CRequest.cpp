#include "qel/CRequest.h"

#include "qel/CException.h"

namespace qel {

// A constructor that fails while fetching the record destroys its CHandle
// part on the way out, which closes the handle it created, took or duplicated.
CRequest::CRequest(std::uint32_t dataSize) : CHandle(CreateRequest(dataSize)), m_pRequest(RequestPtr(*this)) {}

CRequest::CRequest(void* hRequest) : CHandle(hRequest), m_pRequest(RequestPtr(*this)) {}

CRequest::CRequest(const CRequest& request) : CHandle(request), m_pRequest(RequestPtr(*this)) {}

const CRequest& CRequest::operator=(const CRequest& request) {
    AssignRecordView(request, m_pRequest, &RequestPtr);
    return *this;
}

void* CRequest::CreateRequest(std::uint32_t dataSize) {
    void* hRequest = nullptr;
    Check(QEL_CreateRequest(static_cast<std::uint16_t>(dataSize), &hRequest));
    return hRequest;
}

_QEL_REQUEST* CRequest::RequestPtr(void* hRequest) { return FetchRecord(hRequest, &QEL_RequestPtr); }

} // namespace qel

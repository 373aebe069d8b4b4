// The commands that make a pen do something: one library call each with the
// pen handle. Buffers and requests are passed as their raw handles and stay
// the caller's; the pen keeps no state about them.
#include <cstdint>

#include "Qelcore.h"
#include "qel/CBuffer.h"
#include "qel/CException.h"
#include "qel/CImage.h"
#include "qel/CPen.h"
#include "qel/CRequest.h"

namespace qel {

void CPen::Reset() const { Check(QEL_PenReset(*this)); }

void CPen::Synchronize() const { Check(QEL_PenSynchronize(*this)); }

void CPen::ClearMemory() const { Check(QEL_PenClearMemory(*this)); }

void CPen::Write(const CBuffer& buffer) const { Check(QEL_PenWrite(*this, buffer)); }

void CPen::Request(const CRequest& request) const { Check(QEL_PenRequest(*this, request)); }

void CPen::DfuDetach() const { Check(QEL_DfuDetach(*this)); }

void CPen::DfuDownload(const CBuffer& data, std::uint32_t address) const {
    Check(QEL_DfuDownload(*this, data, address));
}

void CPen::DfuAbort() const { Check(QEL_DfuAbort(*this)); }

void CPen::SetProductionTestFW(std::uint16_t key) const { Check(QEL_PenSetProductionTestFW(*this, key)); }

void CPen::EraseProductionTestFW(std::uint16_t key) const { Check(QEL_PenEraseProductionTestFW(*this, key)); }

CImage CPen::GetImage(std::uint16_t offset, std::uint16_t size) const {
    void* hImage = nullptr;
    Check(QEL_PenGetImage(*this, offset, size, &hImage));
    return CImage(hImage); // a null handle raises; a failed record fetch closes it
}

} // namespace qel

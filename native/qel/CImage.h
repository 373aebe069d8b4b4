#pragma once

#include "qel/CRequest.h"

namespace qel {

// The request that the library creates when a pen is asked for an image.
class CImage : public CRequest {
public:
    // Takes over hRequest, the handle of the pen's image read.
    explicit CImage(void* hRequest) : CRequest(hRequest) {}
    CImage(const CImage& image) = default;
    CImage& operator=(const CImage& image) = default;
    ~CImage() noexcept(false) override = default;
};

} // namespace qel

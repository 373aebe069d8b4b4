#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CodeOf.h"
#include "QelSim.h"
#include "Qelcore.h"

// Raw library objects made directly, for tests that hand them to a wrapper or
// look at them from beside it.

inline void* NewBufferHandle(std::uint32_t id = 1, std::uint32_t size = 4) {
    void* hBuffer = nullptr;
    EXPECT_EQ(QEL_CreateBuffer(id, size, &hBuffer), QEL_OK);
    return hBuffer;
}

inline void* NewRequestHandle(std::uint16_t size = 8) {
    void* hRequest = nullptr;
    EXPECT_EQ(QEL_CreateRequest(size, &hRequest), QEL_OK);
    return hRequest;
}

inline void* NewIdHandle(std::uint64_t number) {
    void* hId = nullptr;
    EXPECT_EQ(QelSim_CreateId(number, &hId), QEL_OK);
    return hId;
}

// True when the library still accepts h as an open buffer handle. Only for
// handles that should be open: asking with a closed one counts as a bad call.
inline bool BufferUsable(void* hBuffer) {
    _QEL_BUFFER* pBuffer = nullptr;
    return QEL_BufferPtr(hBuffer, &pBuffer) >= 0 && pBuffer != nullptr;
}

inline std::uint32_t Calls(const char* function) { return static_cast<std::uint32_t>(QelSim_CallCount(function)); }

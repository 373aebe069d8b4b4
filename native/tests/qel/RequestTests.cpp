/*
 * Checks request handles as they are created, sized and closed through the wrapper classes,
 * against the simulated library. A size is cut to its low 16 bits on the way, failures surface as
 * exceptions with the library's code, and raw handles stay the caller's to close while an image
 * closes the one it was given.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "LibraryObjects.h"
#include "QelTest.h"
#include "qel/CImage.h"
#include "qel/CRequest.h"

using qel::CImage;
using qel::CRequest;

using RequestTest = QelTest;

TEST_F(RequestTest, DataSizeReachesLibraryAsItsLow16Bits) {
    const struct {
        std::uint32_t dataSize;
        std::uint16_t reaching;
    } cases[] = {
        {0, 0}, {1, 1}, {65535, 65535}, {65536, 0}, {65537, 1}, {0x12345678u, 0x5678}, {0xFFFFFFFFu, 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataSize);
        const CRequest request(c.dataSize);
        EXPECT_EQ(CRequest::RequestPtr(request)->size, c.reaching);
    }
}

TEST_F(RequestTest, StaticCreateRequestReturnsOwnedHandleOrRaises) {
    void* const hRequest = CRequest::CreateRequest(70000);
    EXPECT_EQ(CRequest::RequestPtr(hRequest)->size, 70000 - 65536);
    EXPECT_EQ(QEL_CloseHandle(hRequest), QEL_OK);

    QelSim_FailNext("QEL_CreateRequest", QEL_E_NO_MEMORY, 1);
    EXPECT_EQ(CodeOf([] { CRequest::CreateRequest(1); }), QEL_E_NO_MEMORY);
    void* const hOther = NewRequestHandle();
    QelSim_FailNext("QEL_RequestPtr", QEL_E_INVALID_HANDLE, 1);
    EXPECT_EQ(CodeOf([&] { CRequest::RequestPtr(hOther); }), QEL_E_INVALID_HANDLE);
    EXPECT_EQ(QEL_CloseHandle(hOther), QEL_OK);
}

TEST_F(RequestTest, ImageTakesOverRequestHandleAndClosesIt) {
    void* const hImage = NewRequestHandle(32);
    {
        const CImage image(hImage);
        EXPECT_EQ(static_cast<void*>(image), hImage);
        CImage assigned(NewRequestHandle(4));
        assigned = image;
        // One handle for image and one for assigned's copy of it. The handle that assigned held
        // before must have been closed by the assignment, or there would be three.
        EXPECT_EQ(QelSim_OpenHandles(), 2u);
    }
    EXPECT_EQ(QelSim_OpenHandles(), 0u);
}

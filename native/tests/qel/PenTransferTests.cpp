// The commands that make a pen do something: what reaches the library, who
// owns the buffers and images, and what a failing command leaves.
#include <gtest/gtest.h>

#include <cstdint>

#include "PenTestSupport.h"
#include "qel/CBuffer.h"
#include "qel/CException.h"
#include "qel/CImage.h"
#include "qel/CRequest.h"

namespace pentest {
namespace {

using qel::CPen;
using PenTransferTest = PenTest;

// A failed read only marks the test as failed and does not stop it; the caller then gets the
// initial 0 unless the library wrote something else.
std::uint64_t PenValue(const char* name) {
    std::uint64_t value = 0;
    EXPECT_EQ(QelSim_GetPenValue(kPenId, name, &value), QEL_OK);
    return value;
}

constexpr std::uint16_t kAcceptedKey = 0x5A5A; // the one key the simulated pens take

TEST_F(PenTransferTest, CommandsWithoutArgumentsReachTheirFunction) {
    auto pPen = MakePen();
    pPen->Reset();
    pPen->Synchronize();
    pPen->Synchronize();
    pPen->ClearMemory();
    EXPECT_EQ(PenValue("ResetCount"), 1u);
    EXPECT_EQ(PenValue("SynchronizeCount"), 2u);
    EXPECT_EQ(PenValue("ClearMemoryCount"), 1u);
    pPen->DfuDetach();
    EXPECT_EQ(PenValue("DfuDetached"), 1u);
    // DfuDetached is a state and not a counter like the values above: the detach sets it to 1 and
    // the abort takes it back to 0.
    pPen->DfuAbort();
    EXPECT_EQ(PenValue("DfuDetached"), 0u);
}

TEST_F(PenTransferTest, WriteSendsTheBufferAndLeavesItTheCallers) {
    auto pPen = MakePen();
    const qel::CBuffer buffer(9, 16);
    pPen->Write(buffer);
    EXPECT_EQ(PenValue("WriteCount"), 1u);
    EXPECT_EQ(PenValue("LastWriteBufferId"), 9u);
    EXPECT_EQ(PenValue("LastWriteSize"), 16u);
    // The acknowledgement arrives later as an event.
    Pump();
    EXPECT_EQ(m_log, (CCallLog{{EHandler::WriteAk, 9, 16}}));
    // Armed for one call only, so the write after the failed one goes through again. Asserted,
    // because without the armed failure the expectations below would test nothing.
    ASSERT_EQ(QelSim_FailNext("QEL_PenWrite", QEL_E_DEVICE, 1), QEL_OK);
    EXPECT_THROW(pPen->Write(buffer), qel::CException);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 1u);
    EXPECT_EQ(buffer->size, 16u) << "still open and readable";
    pPen->Write(buffer);
    // Three writes were attempted since the pen was made, but the failed one is not counted: one
    // before it and one after it make 2.
    EXPECT_EQ(PenValue("WriteCount"), 2u);
}

TEST_F(PenTransferTest, RequestSendsTheRequestAndLeavesItTheCallers) {
    auto pPen = MakePen();
    const qel::CRequest request(300);
    pPen->Request(request);
    EXPECT_EQ(PenValue("RequestCount"), 1u);
    EXPECT_EQ(PenValue("LastRequestSize"), 300u);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_REQUEST), 1u);
}

TEST_F(PenTransferTest, DfuDownloadPassesTheAddressUnchangedAndLeavesTheBuffer) {
    auto pPen = MakePen();
    const qel::CBuffer data(1, 64);
    pPen->DfuDetach();
    // The lowest address, one in the middle and the highest 32-bit value, so that narrowing,
    // rounding or a range check in the layer would show as a different address or an exception.
    for (const std::uint32_t address : {0u, 0x08004000u, 0xFFFFFFFFu}) {
        pPen->DfuDownload(data, address);
        EXPECT_EQ(PenValue("DfuLastAddress"), address);
    }
    EXPECT_EQ(PenValue("DfuLastSize"), 64u);
    EXPECT_EQ(PenValue("DfuDownloadCount"), 3u);
    // The order of the upgrade steps is the library's to judge.
    pPen->DfuAbort();
    // After the abort the pen is no longer detached, so the same call that succeeded three times
    // is now refused. The refusal has to come back as the library's own code, with the caller's
    // buffer still open and readable.
    try {
        pPen->DfuDownload(data, 0);
        ADD_FAILURE() << "no exception";
    } catch (const qel::CException& e) {
        EXPECT_EQ(e.Code(), QEL_E_BAD_STATE);
    }
    EXPECT_EQ(data->size, 64u);
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_BUFFER), 1u);
}

TEST_F(PenTransferTest, ProductionTestKeysReachTheLibraryUnchanged) {
    auto pPen = MakePen();
    // The rows run in order on one pen, and m_installed is the state after each row. Two refused
    // keys leave 0, the accepted one makes it 1, two refused erasures keep it at 1 and the last
    // row returns it to 0, so rows cannot be reordered or removed on their own.
    const struct {
        void (CPen::*m_command)(std::uint16_t) const;
        std::uint16_t m_key;
        std::int32_t m_result;
        std::uint64_t m_installed;
    } cases[] = {
        {&CPen::SetProductionTestFW, 0, QEL_E_BAD_KEY, 0},     {&CPen::SetProductionTestFW, 65535, QEL_E_BAD_KEY, 0},
        {&CPen::SetProductionTestFW, kAcceptedKey, QEL_OK, 1}, {&CPen::EraseProductionTestFW, 65535, QEL_E_BAD_KEY, 1},
        {&CPen::EraseProductionTestFW, 0, QEL_E_BAD_KEY, 1},   {&CPen::EraseProductionTestFW, kAcceptedKey, QEL_OK, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_key);
        // Stays QEL_OK when the command does not throw, so that one comparison covers both the
        // accepted and the refused keys.
        std::int32_t result = QEL_OK;
        try {
            (pPen.get()->*c.m_command)(c.m_key);
        } catch (const qel::CException& e) {
            result = e.Code();
        }
        EXPECT_EQ(result, c.m_result);
        // Checked for refused keys too: the library has seen 0 and 65535, so the layer passes on a
        // key without judging it first.
        EXPECT_EQ(PenValue("LastProductionKey"), c.m_key);
        EXPECT_EQ(PenValue("ProductionTestFW"), c.m_installed);
    }
}

TEST_F(PenTransferTest, GetImagePassesOffsetBeforeSizeAndOwnsTheImage) {
    auto pPen = MakePen();
    {
        // The two values differ, so arguments passed in the wrong order would be noticed. The size
        // is the largest that fits 16 bits.
        const qel::CImage image = pPen->GetImage(0x1234, 0xFFFF);
        EXPECT_EQ(PenValue("LastImageOffset"), 0x1234u);
        EXPECT_EQ(PenValue("LastImageSize"), 0xFFFFu);
        // An image is held through a request handle, which is why the open handles are counted
        // under that kind here and in the next test.
        EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_REQUEST), 1u);
        const qel::CImage copy = image;
        // A copy has a handle of its own. Both objects close theirs at the end of the block, which
        // brings the count below to 0; a shared handle would be closed twice.
        EXPECT_NE(static_cast<void*>(copy), static_cast<void*>(image));
    }
    EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_REQUEST), 0u);
}

TEST_F(PenTransferTest, GetImageThatYieldsNoImageRaisesAndLeavesNoHandle) {
    auto pPen = MakePen();
    // With m_null the library call succeeds but gives no handle, so the expected code is the
    // layer's own. In the other rows m_code is both the failure that is armed and the code that
    // must come out.
    const struct {
        bool m_null;
        const char* m_function;
        std::int32_t m_code;
    } cases[] = {
        {true, "QEL_PenGetImage", qel::kInvalidHandleCode},
        {false, "QEL_PenGetImage", QEL_E_NOT_CONNECTED},
        {false, "QEL_RequestPtr", QEL_E_OTHER}, // the image is made, then closed again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_function);
        ASSERT_EQ(c.m_null ? QelSim_NullNext(c.m_function) : QelSim_FailNext(c.m_function, c.m_code, 1), QEL_OK);
        try {
            pPen->GetImage(0, 16);
            ADD_FAILURE() << "no exception";
        } catch (const qel::CException& e) {
            EXPECT_EQ(e.Code(), c.m_code);
        }
        EXPECT_EQ(QelSim_OpenHandlesOfKind(QELSIM_KIND_REQUEST), 0u);
    }
}

// Every command, for the failure table.
struct SCommand {
    // Used both to arm the failure and to count the calls, so it must name the library function
    // that m_run ends up in.
    const char* m_function;
    // One signature for all commands, so that a single loop can run them; each entry ignores the
    // arguments it does not need. The entries capture nothing, which lets them convert to plain
    // function pointers.
    void (*m_run)(const CPen&, const qel::CBuffer&, const qel::CRequest&);
};

const SCommand kCommands[] = {
    {"QEL_PenReset", [](const CPen& p, const qel::CBuffer&, const qel::CRequest&) { p.Reset(); }},
    {"QEL_PenSynchronize", [](const CPen& p, const qel::CBuffer&, const qel::CRequest&) { p.Synchronize(); }},
    {"QEL_PenClearMemory", [](const CPen& p, const qel::CBuffer&, const qel::CRequest&) { p.ClearMemory(); }},
    {"QEL_PenWrite", [](const CPen& p, const qel::CBuffer& b, const qel::CRequest&) { p.Write(b); }},
    {"QEL_PenRequest", [](const CPen& p, const qel::CBuffer&, const qel::CRequest& r) { p.Request(r); }},
    {"QEL_DfuDetach", [](const CPen& p, const qel::CBuffer&, const qel::CRequest&) { p.DfuDetach(); }},
    {"QEL_DfuDownload", [](const CPen& p, const qel::CBuffer& b, const qel::CRequest&) { p.DfuDownload(b, 7); }},
    {"QEL_DfuAbort", [](const CPen& p, const qel::CBuffer&, const qel::CRequest&) { p.DfuAbort(); }},
    {"QEL_PenSetProductionTestFW",
     [](const CPen& p, const qel::CBuffer&, const qel::CRequest&) { p.SetProductionTestFW(kAcceptedKey); }},
    {"QEL_PenEraseProductionTestFW",
     [](const CPen& p, const qel::CBuffer&, const qel::CRequest&) { p.EraseProductionTestFW(kAcceptedKey); }},
    {"QEL_PenGetImage", [](const CPen& p, const qel::CBuffer&, const qel::CRequest&) { p.GetImage(1, 2); }},
};

TEST_F(PenTransferTest, FailingCommandRaisesTheResultAndLeavesThePenAsItWas) {
    auto pPen = MakePen();
    const qel::CBuffer buffer(3, 8);
    const qel::CRequest request(8);
    void* const hId = pPen->Id();
    // Taken once the pen, buffer and request exist, so a handle leaked or wrongly closed by any
    // command changes the count.
    const std::uint32_t openBefore = QelSim_OpenHandles();
    for (const SCommand& c : kCommands) {
        SCOPED_TRACE(c.m_function);
        // The code says that the pen is gone, yet the pen object must still report itself
        // connected below: a command's result alone does not change its state.
        ASSERT_EQ(QelSim_FailNext(c.m_function, QEL_E_PEN_REMOVED, 1), QEL_OK);
        try {
            c.m_run(*pPen, buffer, request);
            ADD_FAILURE() << "no exception";
        } catch (const qel::CException& e) {
            EXPECT_EQ(e.Code(), QEL_E_PEN_REMOVED);
        }
        // Exactly one call, the failing one: the command is not retried. This holds because each
        // row names a different function and nothing earlier in the test calls it.
        EXPECT_EQ(QelSim_CallCount(c.m_function), 1);
        EXPECT_TRUE(pPen->Connected());
        EXPECT_EQ(static_cast<void*>(pPen->Id()), hId);
        EXPECT_EQ(pPen->Name(), "Pen A");
        EXPECT_EQ(QelSim_OpenHandles(), openBefore);
    }
    EXPECT_TRUE(m_log.empty());
}

TEST_F(PenTransferTest, CommandsAreSentWhateverTheConnectionState) {
    auto pPen = MakePen(0);
    ASSERT_FALSE(pPen->Connected());
    // Pen objects do not check their own connection state before a command; the call still reaches
    // the library and is counted there.
    pPen->Reset();
    EXPECT_EQ(PenValue("ResetCount"), 1u);
}

} // namespace
} // namespace pentest

// A window's own data: GWLP_USERDATA and its class's extra bytes, which a
// window procedure reads to find the object behind its window.
#include "MessagingTestSupport.h"

#include <thread>

namespace {

// Checks the pointer-sized values stored with a window, at GWLP_USERDATA and in its class's extra
// bytes. The WindowDataTest fixture makes a window with room for two such values and destroys it
// in TearDown. Tests built on it write and read each place, read from a second thread, and try
// indexes and windows that must be refused. Since 0 is both an unset value and the failure result,
// the refusal tests rely on the last error.
constexpr int kExtraBytes = 2 * static_cast<int>(sizeof(LONG_PTR));
constexpr LONG_PTR kValue = 0x5EED0001;

class WindowDataTest : public MessagingTest {
protected:
    // A window of a fresh class with kExtraBytes extra bytes, destroyed by the test.
    HWND CreateWindowWithExtraBytes() {
        static int s_next = 0;
        const std::string name = "Qel.Test.DataWindow." + std::to_string(s_next++);
        WNDCLASSA wndClass{};
        wndClass.lpfnWndProc = RecordingProc;
        wndClass.hInstance = Instance();
        wndClass.lpszClassName = name.c_str();
        wndClass.cbWndExtra = kExtraBytes;
        // EXPECT rather than ASSERT, because googletest's fatal assertions need a function
        // returning void. After a failure the caller receives a null handle.
        EXPECT_NE(RegisterClassA(&wndClass), 0) << "error " << GetLastError();
        m_hWnd = CreateWindowExA(0, name.c_str(), nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Instance(), nullptr);
        EXPECT_NE(m_hWnd, nullptr) << "error " << GetLastError();
        return m_hWnd;
    }
    // The handle is null when a test made no window through this fixture, as in the
    // DestroyedWindow case. The base teardown runs last.
    void TearDown() override {
        if (m_hWnd != nullptr) {
            DestroyWindow(m_hWnd);
        }
        MessagingTest::TearDown();
    }

private:
    // Holds one window: a second CreateWindowWithExtraBytes in the same test would overwrite the
    // handle, and the first window would not be destroyed here.
    HWND m_hWnd = nullptr;
};

struct SIndexCase {
    const char* name;
    int nIndex;
};

void PrintTo(const SIndexCase& c, std::ostream* os) { *os << c.name; }

// With an 8-byte LONG_PTR, kExtraBytes is 16 and the two extra places start at 0 and 8.
const SIndexCase kStoredCases[] = {
    {"UserData", GWLP_USERDATA},
    {"FirstExtraBytes", 0},
    {"LastExtraBytes", kExtraBytes - static_cast<int>(sizeof(LONG_PTR))},
};

class StoredDataTest : public WindowDataTest, public ::testing::WithParamInterface<SIndexCase> {};

// Zero at first, then what was set, the previous value returned; the other
// places stay as they were.
TEST_P(StoredDataTest, KeepsItsValueApartFromTheOthers) {
    const HWND hWnd = CreateWindowWithExtraBytes();
    const int nIndex = GetParam().nIndex;
    EXPECT_EQ(GetWindowLongPtrA(hWnd, nIndex), 0);

    // The setter returns the previous value: 0 on the first call, then kValue when kValue + 1
    // replaces it.
    EXPECT_EQ(SetWindowLongPtrA(hWnd, nIndex, kValue), 0);
    EXPECT_EQ(SetWindowLongPtrA(hWnd, nIndex, kValue + 1), kValue);

    EXPECT_EQ(GetWindowLongPtrA(hWnd, nIndex), kValue + 1);
    for (const SIndexCase& other : kStoredCases) {
        if (other.nIndex != nIndex) {
            EXPECT_EQ(GetWindowLongPtrA(hWnd, other.nIndex), 0) << other.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Data, StoredDataTest, ::testing::ValuesIn(kStoredCases), SCaseName());

TEST_F(WindowDataTest, AnotherThreadOfTheProcessReadsWhatTheOwnerSet) {
    const HWND hWnd = CreateWindowWithExtraBytes();
    ASSERT_EQ(SetWindowLongPtrA(hWnd, 0, kValue), 0);
    LONG_PTR read = 0;
    // join() finishes the read before the comparison, so the captured local needs no lock.
    std::thread([&] { read = GetWindowLongPtrA(hWnd, 0); }).join();
    EXPECT_EQ(read, kValue);
}

struct SRefusedCase {
    const char* name;
    bool bLiveWindow; // else a destroyed one
    int nIndex;
    DWORD dwError;
};

void PrintTo(const SRefusedCase& c, std::ostream* os) { *os << c.name; }

// With 8-byte values and 16 extra bytes, index 16 starts past the end, while 15 starts on the last
// byte and would run 7 bytes over.
const SRefusedCase kRefusedCases[] = {
    {"PastTheExtraBytes", true, kExtraBytes, ERROR_INVALID_INDEX},
    {"StraddlingTheirEnd", true, kExtraBytes - 1, ERROR_INVALID_INDEX},
    {"DestroyedWindow", false, 0, ERROR_INVALID_WINDOW_HANDLE},
};

class RefusedDataTest : public WindowDataTest, public ::testing::WithParamInterface<SRefusedCase> {};

TEST_P(RefusedDataTest, ReadsAndWritesNothing) {
    const SRefusedCase& c = GetParam();
    const HWND hWnd = c.bLiveWindow ? CreateWindowWithExtraBytes() : DestroyedWindow();

    // Reset before each call, so that the getter's error cannot be one left by the setter.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SetWindowLongPtrA(hWnd, c.nIndex, kValue), 0);
    EXPECT_EQ(GetLastError(), c.dwError);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetWindowLongPtrA(hWnd, c.nIndex), 0);
    EXPECT_EQ(GetLastError(), c.dwError);
}

INSTANTIATE_TEST_SUITE_P(Data, RefusedDataTest, ::testing::ValuesIn(kRefusedCases), SCaseName());

// A window of a class without extra bytes has none to read.
TEST_F(WindowDataTest, ClassWithoutExtraBytesHasNone) {
    const HWND hWnd = CreateTestWindow();
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetWindowLongPtrA(hWnd, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
}

} // namespace

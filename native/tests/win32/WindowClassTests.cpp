// Window classes: registration, look-up and the windows made from them.
#include "MessagingTestSupport.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

namespace {

// Checks that window classes can be registered, looked up and used to make windows, by name or by
// atom. WindowClassTest runs each row of kClassCases through one of three calls and compares the
// outcome and last error with the row. ClassAtomTest registers classes itself and passes the
// returned atom where a name would go. No test here unregisters its class, so each one takes a
// fresh name.
enum EClassCall { kGetClassInfo, kRegisterClass, kCreateWindow };

struct SClassCase {
    const char* name;
    // When false, the test still registers a class but calls with a suffixed name that was not
    // registered.
    bool bRegisteredFirst;
    EClassCall call;
    // The call names the class in upper case: class names ignore case.
    bool bUpperCase;
    bool bSucceeds;
    DWORD dwError; // on failure
    // Another code that a Windows implementation gives instead, or 0.
    DWORD dwAlternativeError;
};

// googletest finds this by argument-dependent look-up and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const SClassCase& c, std::ostream* os) { *os << c.name; }

const SClassCase kClassCases[] = {
    {"GetClassInfoOfUnknownClassFails", false, kGetClassInfo, false, false, ERROR_CLASS_DOES_NOT_EXIST, 0},
    {"GetClassInfoFindsTheClass", true, kGetClassInfo, false, true, 0, 0},
    {"GetClassInfoIgnoresCase", true, kGetClassInfo, true, true, 0, 0},
    {"RegisterClassTwiceFails", true, kRegisterClass, false, false, ERROR_CLASS_ALREADY_EXISTS, 0},
    {"RegisterClassInOtherCaseFails", true, kRegisterClass, true, false, ERROR_CLASS_ALREADY_EXISTS, 0},
    // Windows says it cannot find the class; Wine that the class does not exist.
    {"CreateWindowOfUnknownClassFails", false, kCreateWindow, false, false, ERROR_CANNOT_FIND_WND_CLASS,
     ERROR_CLASS_DOES_NOT_EXIST},
    {"CreateWindowOfTheClass", true, kCreateWindow, false, true, 0, 0},
    {"CreateWindowIgnoresCase", true, kCreateWindow, true, true, 0, 0},
};

class WindowClassTest : public MessagingTest, public ::testing::WithParamInterface<SClassCase> {};

TEST_P(WindowClassTest, Call) {
    const SClassCase& c = GetParam();
    // A fresh name, registered only if the case asks for it.
    std::string name = RegisterUniqueClass(RecordingProc) + (c.bRegisteredFirst ? "" : ".Unregistered");
    // The class is already registered under its original spelling; only the name used in the call
    // changes. The lambda takes unsigned char because toupper is undefined for negative char
    // values.
    if (c.bUpperCase) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    }

    // Clears any code left by the setup. A call that fails without setting an error then leaves
    // ERROR_SUCCESS, which no failing row accepts.
    SetLastError(ERROR_SUCCESS);
    bool bSucceeded = false;
    switch (c.call) {
    case kGetClassInfo: {
        WNDCLASSA wndClass{};
        bSucceeded = GetClassInfoA(Instance(), name.c_str(), &wndClass) != FALSE;
        if (bSucceeded) {
            // The procedure shows that the look-up found the class registered above and not merely
            // some class.
            EXPECT_EQ(wndClass.lpfnWndProc, &RecordingProc);
            EXPECT_EQ(wndClass.style, 0u);
        }
        break;
    }
    case kRegisterClass: {
        WNDCLASSA wndClass{};
        wndClass.lpfnWndProc = RecordingProc;
        wndClass.hInstance = Instance();
        wndClass.lpszClassName = name.c_str();
        bSucceeded = RegisterClassA(&wndClass) != 0;
        break;
    }
    case kCreateWindow: {
        HWND hWnd =
            CreateWindowExA(0, name.c_str(), nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Instance(), nullptr);
        bSucceeded = hWnd != nullptr;
        if (bSucceeded) {
            EXPECT_TRUE(DestroyWindow(hWnd));
        }
        break;
    }
    }

    EXPECT_EQ(bSucceeded, c.bSucceeds);
    // The unknown-class window row accepts either of its two codes. An alternative of 0 must not
    // be compared, or a failure that left the last error at 0 would pass.
    if (!c.bSucceeds) {
        DWORD dwError = GetLastError();
        EXPECT_TRUE(dwError == c.dwError || (c.dwAlternativeError != 0 && dwError == c.dwAlternativeError))
            << "error " << dwError;
    }
}

INSTANTIATE_TEST_SUITE_P(Class, WindowClassTest, ::testing::ValuesIn(kClassCases), SCaseName());

// The atom RegisterClassA returns names the class wherever a name does.
class ClassAtomTest : public MessagingTest {
protected:
    // Returns 0 when registration fails; the tests check for that themselves.
    ATOM Register(const std::string& name) {
        WNDCLASSA wndClass{};
        wndClass.lpfnWndProc = RecordingProc;
        wndClass.hInstance = Instance();
        wndClass.lpszClassName = name.c_str();
        return RegisterClassA(&wndClass);
    }

    // The counter is shared by all tests in the process: "Qel.Test.Atom.0", then
    // "Qel.Test.Atom.1".
    static std::string FreshName() {
        static int s_next = 0;
        return "Qel.Test.Atom." + std::to_string(s_next++);
    }

    // Windows takes a pointer whose bits above the low 16 are zero as an atom. Widening the
    // unsigned ATOM through uintptr_t keeps those bits zero.
    static LPCSTR AsName(ATOM atom) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(atom)); }
};

TEST_F(ClassAtomTest, EveryClassHasItsOwnAtom) {
    ATOM first = Register(FreshName());
    ATOM second = Register(FreshName());
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    EXPECT_NE(first, second);
}

TEST_F(ClassAtomTest, AtomNamesTheClass) {
    ATOM atom = Register(FreshName());
    ASSERT_NE(atom, 0);
    WNDCLASSA wndClass{};
    ASSERT_TRUE(GetClassInfoA(Instance(), AsName(atom), &wndClass));
    EXPECT_EQ(wndClass.lpfnWndProc, &RecordingProc);

    HWND hWnd = CreateWindowExA(0, AsName(atom), nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Instance(), nullptr);
    ASSERT_NE(hWnd, nullptr);
    // The window belongs to this thread, so the message lands in the queue that PeekMessageA reads
    // next. DispatchMessageA returns the procedure's result, so kRecordedResult shows that the
    // atom led to RecordingProc.
    ASSERT_TRUE(PostMessageA(hWnd, WM_USER, 0, 0));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, hWnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(&msg), kRecordedResult);
    EXPECT_TRUE(DestroyWindow(hWnd));
}

} // namespace

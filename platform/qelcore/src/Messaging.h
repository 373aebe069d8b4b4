#pragma once

// The one place where the library picks its window-messaging API: the real
// USER32 on Windows, the project's stand-in elsewhere. The library needs only
// PostMessageA, which never calls back into user code.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "Win32Messaging.h"
#endif

// The one place that chooses the window-messaging API: the real one on
// Windows, the project's stand-in elsewhere. Everything that posts, pumps or
// owns windows (the simulated library, the native layer, the component, the
// tests) uses only the Windows names.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include "Win32Messaging.h"
#endif

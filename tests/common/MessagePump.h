#pragma once

#include "qel/Win32.h"

// The message-loop steps that a hosting application runs, for the tests,
// the benchmarks and the fuzzer alike.
namespace qeltest {

// Dispatches every message queued for the calling thread, also those that a
// dispatch posts, until the queue is empty.
void Pump();

// Removes the calling thread's queued messages (only those of hWnd within
// first to last, where given) without dispatching any.
void DropQueued(HWND hWnd = nullptr, UINT first = 0, UINT last = 0);

} // namespace qeltest

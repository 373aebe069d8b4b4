#pragma once

// Poisoning by hand, where the library keeps memory that the system
// allocator would otherwise take back (a pool's free block, the unused tail
// of a record kept in place), so that AddressSanitizer still reports a read
// or a write there. Nothing without AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define QELSIM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QELSIM_ASAN 1
#endif
#endif

#ifdef QELSIM_ASAN
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

#pragma once

// Raised by a pen callback when the managed handler it forwarded to threw.
// It ends the pen or manager handler that made the call, as the managed
// exception would have, and the notifier's window procedure contains it; the
// managed side keeps the exception itself.
class CManagedHandlerFailed {};

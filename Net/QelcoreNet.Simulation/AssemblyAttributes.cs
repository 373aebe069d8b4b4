using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

// Every import is generated ([LibraryImport]) over blittable types, so the
// runtime's own marshalling is never needed.
[assembly: DisableRuntimeMarshalling]

// The simulated library is found by the component's resolver; should it find
// nothing, the runtime looks in the safe folders only (the application's
// among them), never in the current folder or along PATH, where another
// Qelcore may be.
[assembly: DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]

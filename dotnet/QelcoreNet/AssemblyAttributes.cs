using System.Runtime.CompilerServices;

// Every import is generated ([LibraryImport]) over blittable types and function
// pointers, so the runtime's own marshalling is never needed; with it off, an
// import that would need it fails to compile instead of marshalling silently.
[assembly: DisableRuntimeMarshalling]

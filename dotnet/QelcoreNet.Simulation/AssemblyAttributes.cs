using System.Runtime.CompilerServices;

// Every import is generated ([LibraryImport]) over blittable types, so the
// runtime's own marshalling is never needed.
[assembly: DisableRuntimeMarshalling]

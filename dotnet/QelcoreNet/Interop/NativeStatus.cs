namespace Tavrex.Pen.Interop;

/// <summary>The status kinds that every native entry returns.</summary>
internal enum NativeStatus
{
    Ok = 0,
    Library = 1,
    Win32 = 2,
    NoMemory = 3,
    Handler = 4,
    Argument = 5,
    Unexpected = 6,
}

using System.Diagnostics.CodeAnalysis;

// Every deliberate deviation from the analyzers' rules in this assembly, each
// stated once with its reason. Rules switched off as a whole are in .editorconfig.
// The one that an application's trimming or native-AOT publish must see too is an
// UnconditionalSuppressMessage on its member (NativeLibraryLocator.FindNativeHalf):
// SuppressMessage is not kept in the assembly.

// The public class's surface is fixed: applications written against it use
// these names and shapes as they are.

[assembly: SuppressMessage("Design", "CA1051:Do not declare visible instance fields",
    Scope = "member", Target = "~F:Tavrex.Pen.QelNet.m_onNewPen",
    Justification = "A public handler field of the fixed surface: applications assign, combine and clear it.")]
[assembly: SuppressMessage("Design", "CA1051:Do not declare visible instance fields",
    Scope = "member", Target = "~F:Tavrex.Pen.QelNet.m_onPenDisconnect",
    Justification = "A public handler field of the fixed surface: applications assign, combine and clear it.")]
[assembly: SuppressMessage("Design", "CA1051:Do not declare visible instance fields",
    Scope = "member", Target = "~F:Tavrex.Pen.QelNet.m_onPenReconnect",
    Justification = "A public handler field of the fixed surface: applications assign, combine and clear it.")]
[assembly: SuppressMessage("Usage", "CA2211:Non-constant fields should not be visible",
    Scope = "member", Target = "~F:Tavrex.Pen.QelNet.m_ptrQelNet",
    Justification = "The fixed surface's current instance, a public static field that every construction sets.")]
[assembly: SuppressMessage("Usage", "CA1816:Dispose methods should call SuppressFinalize",
    Scope = "member", Target = "~M:Tavrex.Pen.QelNet.Dispose",
    Justification = "The fixed surface's Dispose leaves finalisation as it is; a second release by the finaliser does nothing.")]
[assembly: SuppressMessage("Performance", "CA1822:Mark members as static",
    Scope = "member", Target = "~M:Tavrex.Pen.QelNet.Round10(System.Byte)~System.Byte",
    Justification = "An instance method of the fixed surface; making it static would break applications that call it on an instance.")]
[assembly: SuppressMessage("Naming", "CA1711:Identifiers should not have incorrect suffix",
    Scope = "type", Target = "~T:Tavrex.Pen.PenEventHandler",
    Justification = "The fixed surface's callback type, named so by the applications that use it.")]
[assembly: SuppressMessage("Usage", "CA2201:Do not raise reserved exception types",
    Scope = "member", Target = "~M:Tavrex.Pen.Interop.NativeProxy.Failure(System.Int32,System.Int32)~System.Exception",
    Justification = "Exhausted native memory surfaces as OutOfMemoryException, as the public class documents.")]

using System.Runtime.InteropServices;

namespace Tavrex.Pen.Interop;

/// <summary>What the native side calls back, as the C header's QelNetForwarders; a null one is not called.</summary>
[StructLayout(LayoutKind.Sequential)]
internal unsafe struct NativeForwarders
{
    internal delegate* unmanaged<int> OnNewPen;
    internal delegate* unmanaged<int> OnPenDisconnect;
    internal delegate* unmanaged<int> OnPenReconnect;
    internal delegate* unmanaged<nint, int, int, int, void> OnContainedFailure;
}

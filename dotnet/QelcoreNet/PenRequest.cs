using System;
using Tavrex.Pen.Interop;

namespace Tavrex.Pen;

/// <summary>
/// A request of the Qelcore library for a number of data bytes, to send to a pen with
/// <see cref="QelPen.SendRequest"/>; what it carries and how the pen answers are the library's.
/// Owns its library handle until disposed of (or finalised); it may be sent any number of
/// times, to any pen, and disposed of on any thread.
/// </summary>
public class PenRequest : IDisposable
{
    /// <summary>The most data bytes a request can hold: the library takes the size as 16 bits.</summary>
    public const int MaxDataSize = ushort.MaxValue;

    private readonly RequestHandle m_handle;

    /// <summary>Creates a library request for <paramref name="dataSize"/> bytes of data.</summary>
    /// <param name="dataSize">0 to <see cref="MaxDataSize"/>.</param>
    /// <exception cref="ArgumentOutOfRangeException"><paramref name="dataSize"/> is negative or above <see cref="MaxDataSize"/>.</exception>
    /// <exception cref="QelException">The library could not create it.</exception>
    public PenRequest(int dataSize)
    {
        ArgumentOutOfRangeException.ThrowIfNegative(dataSize);
        ArgumentOutOfRangeException.ThrowIfGreaterThan(dataSize, MaxDataSize);
        m_handle = NativeProxy.CreateRequest((uint)dataSize);
        DataSize = dataSize;
    }

    private protected PenRequest(RequestHandle handle, int dataSize)
    {
        m_handle = handle;
        DataSize = dataSize;
    }

    /// <summary>The number of data bytes it was made for.</summary>
    public int DataSize { get; }

    /// <summary>The handle to send, while the request has not been disposed of.</summary>
    internal RequestHandle Handle
    {
        get
        {
            ObjectDisposedException.ThrowIf(m_handle.IsClosed, this);
            return m_handle;
        }
    }

    /// <summary>Closes the library's request; a second call does nothing.</summary>
    public void Dispose()
    {
        Dispose(disposing: true);
        GC.SuppressFinalize(this);
    }

    /// <summary>Closes the library's request when <paramref name="disposing"/>; its handle's own finaliser closes it otherwise.</summary>
    /// <param name="disposing">Called from <see cref="Dispose()"/>.</param>
    protected virtual void Dispose(bool disposing)
    {
        if (disposing)
        {
            m_handle.Dispose();
        }
    }
}

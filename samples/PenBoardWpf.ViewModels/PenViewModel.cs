namespace Tavrex.Pen.Samples.PenBoardWpf;

/// <summary>
/// One row of the board: a pen's identity, whether it is connected and, while it is,
/// its values. The values are read again by <see cref="Refresh"/> (on each of the pen's
/// events, and on the board's timer for those that change without an event, as the
/// battery does); only those that changed raise <see cref="ObservableObject.PropertyChanged"/>.
/// </summary>
public sealed class PenViewModel : ObservableObject
{
    private string m_name;
    private bool m_connected;
    private byte? m_battery;
    private uint? m_freeMemory;
    private uint? m_usedMemory;
    private ushort? m_powerOffDelay;

    /// <summary>Reads the pen once; a pen that has just left shows as not connected.</summary>
    /// <exception cref="System.ObjectDisposedException">The manager has been disposed.</exception>
    public PenViewModel(QelPen pen)
    {
        Pen = pen;
        // The identifier is the pen's for the component's whole life; read once.
        Id = pen.IdText;
        m_name = pen.Name;
        Refresh();
    }

    /// <summary>The component's pen behind the row.</summary>
    public QelPen Pen { get; }

    /// <summary>The pen's identifier, 16 hexadecimal digits.</summary>
    public string Id { get; }

    /// <summary>The pen's name; a reconnection may bring a new one.</summary>
    public string Name { get => m_name; private set => Set(ref m_name, value); }

    public bool IsConnected { get => m_connected; private set => Set(ref m_connected, value); }

    /// <summary>Remaining battery capacity, in percent; null while the pen is not connected.</summary>
    public byte? Battery { get => m_battery; private set => Set(ref m_battery, value); }

    /// <summary>Free strokes memory, in bytes; null while the pen is not connected.</summary>
    public uint? FreeMemory { get => m_freeMemory; private set => Set(ref m_freeMemory, value); }

    /// <summary>Used strokes memory, in bytes; null while the pen is not connected.</summary>
    public uint? UsedMemory { get => m_usedMemory; private set => Set(ref m_usedMemory, value); }

    /// <summary>The automatic power-off delay, in the library's own unit; null while the pen is not connected.</summary>
    public ushort? PowerOffDelay { get => m_powerOffDelay; private set => Set(ref m_powerOffDelay, value); }

    /// <summary>
    /// Reads the pen again. A pen known to be disconnected is not asked for values (the library
    /// would refuse); one that leaves between two reads shows as not connected until its
    /// disconnection arrives.
    /// </summary>
    /// <returns>The library's failure when a value could not be read; null when every one was.</returns>
    /// <exception cref="System.ObjectDisposedException">The manager has been disposed.</exception>
    public QelException? Refresh()
    {
        try
        {
            Name = Pen.Name;
            if (Pen.IsConnected)
            {
                // Read together before any is shown, so that a failure shows no half-read row.
                (byte battery, uint free, uint used, ushort delay) =
                    (Pen.BatteryRemainingCapacity, Pen.StrokesMemoryFree, Pen.StrokesMemoryUsed, Pen.AutoPowerOffDelay);
                Show(true, battery, free, used, delay);
                return null;
            }
            Show(false, null, null, null, null);
            return null;
        }
        catch (QelException e)
        {
            Show(false, null, null, null, null);
            return e;
        }
    }

    private void Show(bool connected, byte? battery, uint? free, uint? used, ushort? delay)
    {
        IsConnected = connected;
        Battery = battery;
        FreeMemory = free;
        UsedMemory = used;
        PowerOffDelay = delay;
    }
}

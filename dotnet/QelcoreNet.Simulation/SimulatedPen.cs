using System;

namespace Tavrex.Pen.Simulation;

/// <summary>
/// One simulated pen, known by its identifier. Adding it announces it to every
/// pen manager; the other operations post the pen's events as the device would.
/// Values are read and set by the names the simulated library gives them
/// (for example "BatteryRemainingCapacity", "FreeStrokesMemory", "AutoPowerOffDelay").
/// </summary>
public sealed class SimulatedPen
{
    private SimulatedPen(ulong id) => Id = id;

    /// <summary>The pen's identifier as a 64-bit number.</summary>
    public ulong Id { get; }

    /// <summary>Adds a pen, which is announced to every pen manager.</summary>
    /// <param name="id">The pen's identifier.</param>
    /// <param name="name">The pen's name.</param>
    /// <param name="connection">The connection type; 0 announces it as not connected.</param>
    /// <returns>The pen.</returns>
    /// <exception cref="QelException">The library refused the pen.</exception>
    public static SimulatedPen Add(ulong id, string name = "Pen", uint connection = 1)
    {
        Simulated.Check(NativeMethods.QelSim_AddPen(id, name, connection));
        return new SimulatedPen(id);
    }

    /// <summary>A value of the pen, by name.</summary>
    /// <param name="name">The value's name.</param>
    /// <exception cref="QelException">No such value or pen.</exception>
    public ulong this[string name]
    {
        get
        {
            ulong value;
            unsafe
            {
                Simulated.Check(NativeMethods.QelSim_GetPenValue(Id, name, &value));
            }
            return value;
        }
        set => Simulated.Check(NativeMethods.QelSim_SetPenValue(Id, name, value));
    }

    /// <summary>The pen leaves: it disconnects and its handles refuse further operations.</summary>
    public void Remove() => Simulated.Check(NativeMethods.QelSim_RemovePen(Id));

    /// <summary>The pen disconnects.</summary>
    public void Disconnect() => Simulated.Check(NativeMethods.QelSim_DisconnectPen(Id));

    /// <summary>The pen reconnects.</summary>
    /// <param name="connection">The new connection type.</param>
    public void Reconnect(uint connection = 1) => Simulated.Check(NativeMethods.QelSim_ReconnectPen(Id, connection));

    /// <summary>The pen sends raw data.</summary>
    /// <param name="data">The bytes.</param>
    /// <param name="endOfData">Whether this is the last block.</param>
    public unsafe void SendRawData(ReadOnlySpan<byte> data, bool endOfData = true)
    {
        fixed (byte* bytes = data)
        {
            Simulated.Check(NativeMethods.QelSim_SendRawData(Id, bytes, (uint)data.Length, endOfData ? 1 : 0));
        }
    }

    /// <summary>
    /// What the firmware downloads since the pen's last detach wrote, in address order: from
    /// the lowest address downloaded (<see cref="DownloadedFirmwareAddress"/>) to the end of the
    /// highest chunk, a later chunk over an earlier one, gaps as zeros; empty when nothing was
    /// downloaded. An abort keeps it; the next detach clears it.
    /// </summary>
    /// <returns>A copy of the bytes.</returns>
    public unsafe byte[] ReadDownloadedFirmware()
    {
        byte[] image = new byte[DownloadedFirmware().Length];
        fixed (byte* buffer = image)
        {
            uint address = 0;
            uint length = 0;
            Simulated.Check(NativeMethods.QelSim_GetDfuImage(Id, &address, buffer, (uint)image.Length, &length));
        }
        return image;
    }

    /// <summary>The lowest address that a firmware download since the last detach wrote; 0 when none did.</summary>
    public uint DownloadedFirmwareAddress => DownloadedFirmware().Address;

    // Where the firmware downloaded since the last detach starts, and how long it is.
    private unsafe (uint Address, uint Length) DownloadedFirmware()
    {
        uint address = 0;
        uint length = 0;
        Simulated.Check(NativeMethods.QelSim_GetDfuImage(Id, &address, null, 0, &length));
        return (address, length);
    }

    /// <summary>The pen reports an error.</summary>
    /// <param name="error">The error code.</param>
    public void SendError(int error) => Simulated.Check(NativeMethods.QelSim_PenError(Id, error));

    /// <summary>
    /// Posts, in the order of their writes, the write acknowledgements that the pen kept back
    /// while its value "WriteAckHeld" was non-zero (clearing that value posts nothing by itself).
    /// "WriteAckShortfall" makes each acknowledgement report that many bytes fewer than written.
    /// </summary>
    public void ReleaseWriteAcknowledgements() => Simulated.Check(NativeMethods.QelSim_ReleaseWriteAcks(Id));

    /// <summary>The pen posts any event with plain parameters.</summary>
    /// <param name="code">The event code.</param>
    /// <param name="param1">The first parameter.</param>
    /// <param name="param2">The second parameter.</param>
    public void SendEvent(uint code, uint param1 = 0, uint param2 = 0) =>
        Simulated.Check(NativeMethods.QelSim_PenEvent(Id, code, param1, param2));
}

namespace Tavrex.Pen;

/// <summary>How far a firmware download has come, reported after each chunk that the pen took.</summary>
/// <param name="BytesSent">The bytes downloaded so far, from the start of the firmware, in bytes.</param>
/// <param name="TotalBytes">The firmware's size, in bytes.</param>
public readonly record struct FirmwareDownloadProgress(int BytesSent, int TotalBytes);

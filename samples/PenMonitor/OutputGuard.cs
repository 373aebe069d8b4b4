using System;
using System.IO;
using System.Text;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>
/// A writer over one of the process's output streams that turns a failed write (a
/// closed stream, a full disk, a reader that went away) into an orderly end of the
/// run instead of a crash. After the first failure nothing more is written.
/// </summary>
internal sealed class GuardedWriter : TextWriter
{
    private readonly TextWriter? m_inner;
    private readonly bool m_throwOnFailure;
    private string? m_failure;

    /// <param name="inner">The stream's writer; null for a stream that was closed before the program started.</param>
    /// <param name="throwOnFailure">
    /// True: a failure ends the run (<see cref="OutputLostException"/>); false: the
    /// text is dropped, for standard error, whose loss must not change the outcome.
    /// </param>
    public GuardedWriter(TextWriter? inner, bool throwOnFailure)
    {
        m_inner = inner;
        m_throwOnFailure = throwOnFailure;
        m_failure = inner is null ? "it is closed" : null;
    }

    public override Encoding Encoding => m_inner?.Encoding ?? Encoding.UTF8;

    public override void Write(char value) => Guard(inner => inner.Write(value));

    public override void Write(string? value) => Guard(inner => inner.Write(value));

    public override void WriteLine(string? value) => Guard(inner => inner.WriteLine(value));

    public override void Flush() => Guard(inner => inner.Flush());

    private void Guard(Action<TextWriter> write)
    {
        if (m_failure is null)
        {
            try
            {
                write(m_inner!);
                return;
            }
            catch (Exception e) when (e is IOException or UnauthorizedAccessException or ObjectDisposedException)
            {
                m_failure = e.Message.TrimEnd('.');
            }
        }
        if (m_throwOnFailure)
        {
            throw new OutputLostException(m_failure);
        }
    }
}

/// <summary>The monitor's output can no longer be written; the run ends with exit code 74.</summary>
internal sealed class OutputLostException(string reason) : Exception(reason)
{
    /// <summary>The summary of the run that could not be printed, once the component has been disposed of.</summary>
    public string? Summary { get; set; }
}

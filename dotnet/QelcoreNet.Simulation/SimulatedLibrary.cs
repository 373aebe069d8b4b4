using System;

namespace Tavrex.Pen.Simulation;

/// <summary>
/// The simulated Qelcore library as a whole: reset, counters, fault injection and
/// its background thread. Process-wide state: tests that use it run one at a time.
/// Library functions are named as the library exports them, e.g. "QEL_PenGetFreeStrokesMemory".
/// </summary>
public static class SimulatedLibrary
{
    /// <summary>
    /// Back to a fresh library: no objects, no pens, no faults, counters at zero.
    /// Refused while library handles are open: they belong to someone, most likely a
    /// <see cref="QelNet"/> instance, whose handles a reset would invalidate and whose
    /// <see cref="QelNet.Dispose"/> would then fail.
    /// </summary>
    /// <exception cref="InvalidOperationException">Library handles are still open; nothing was reset.</exception>
    public static void Reset()
    {
        uint open = OpenHandles;
        if (open != 0)
        {
            throw new InvalidOperationException(
                $"The simulated library cannot be reset while {open} library handle{(open == 1 ? " is" : "s are")} open: "
                + "dispose of every QelNet instance first, or call ResetDiscardingHandles after handles that nobody can close.");
        }
        NativeMethods.QelSim_Reset();
    }

    /// <summary>
    /// Back to a fresh library even while handles are open, which are then forgotten:
    /// for tests that clean up after handles nobody can close any more (a close that
    /// the library refused, a test that failed). A component still alive afterwards
    /// holds handles that the library no longer knows.
    /// </summary>
    public static void ResetDiscardingHandles() => NativeMethods.QelSim_Reset();

    /// <summary>Library handles open now, of every kind.</summary>
    public static uint OpenHandles => NativeMethods.QelSim_OpenHandles();

    /// <summary>Library handles of one kind open now.</summary>
    /// <param name="kind">The kind of library object.</param>
    /// <returns>The count.</returns>
    public static uint OpenHandlesOf(SimulatedHandleKind kind) => NativeMethods.QelSim_OpenHandlesOfKind((int)kind);

    /// <summary>Calls that received a closed, unknown, forged or wrongly typed handle since the last reset.</summary>
    public static uint BadHandleCalls => NativeMethods.QelSim_BadHandleCalls();

    /// <summary>Library calls of every function since the last reset.</summary>
    public static uint TotalCalls => NativeMethods.QelSim_TotalCalls();

    /// <summary>Events posted whose event handles are still open.</summary>
    public static uint EventsOutstanding => NativeMethods.QelSim_EventsOutstanding();

    /// <summary>Simulated pens present now.</summary>
    public static uint PenCount => NativeMethods.QelSim_PenCount();

    /// <summary>Calls of one library function since the last reset.</summary>
    /// <param name="function">The function's exported name.</param>
    /// <returns>The count.</returns>
    /// <exception cref="QelException">The library exports no such function.</exception>
    public static int CallCount(string function)
    {
        int count = NativeMethods.QelSim_CallCount(function);
        // What the library answers for any unknown name.
        return count >= 0 ? count : throw new QelException((int)QelError.InvalidArgument);
    }

    /// <summary>The next <paramref name="count"/> calls of <paramref name="function"/> return <paramref name="result"/> and do nothing else.</summary>
    /// <param name="function">The function's exported name.</param>
    /// <param name="result">The (negative) result code to return.</param>
    /// <param name="count">How many calls fail.</param>
    public static void FailNext(string function, int result, uint count = 1) =>
        Simulated.Check(NativeMethods.QelSim_FailNext(function, result, count));

    /// <summary>The next call of <paramref name="function"/> succeeds and hands out a null handle or record.</summary>
    /// <param name="function">The function's exported name.</param>
    public static void NullNext(string function) => Simulated.Check(NativeMethods.QelSim_NullNext(function));

    /// <summary>The <paramref name="n"/>-th library call from now, whichever function it is, returns <paramref name="result"/>; 0 cancels.</summary>
    /// <param name="n">1 for the next call.</param>
    /// <param name="result">The (negative) result code to return.</param>
    public static void FailNthCall(uint n, int result) => Simulated.Check(NativeMethods.QelSim_FailNthCall(n, result));

    /// <summary>
    /// Whether pen and event operations run on the library's own background thread
    /// (returning at once), as a device library posts from its own threads.
    /// </summary>
    /// <param name="on">True for asynchronous mode.</param>
    public static void SetAsync(bool on) => NativeMethods.QelSim_SetAsync(on ? 1 : 0);

    /// <summary>Blocks until the library's background thread has done all queued work.</summary>
    public static void WaitIdle() => NativeMethods.QelSim_WaitIdle();

    /// <summary>Reports a library error to every manager.</summary>
    /// <param name="error">The error code carried by the event.</param>
    public static void SendManagerError(int error) => Simulated.Check(NativeMethods.QelSim_ManagerError(error));
}

namespace Tavrex.Pen.Simulation;

/// <summary>Result checking shared by the simulation classes.</summary>
internal static class Simulated
{
    // QEL_E_INVALID_ARG: what the library answers for an unknown name or pen.
    internal const int InvalidArgument = -2;

    internal static void Check(int result)
    {
        if (result < 0)
        {
            throw new QelException(result);
        }
    }
}

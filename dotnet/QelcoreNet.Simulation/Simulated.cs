namespace Tavrex.Pen.Simulation;

/// <summary>Result checking shared by the simulation classes.</summary>
internal static class Simulated
{
    internal static void Check(int result)
    {
        if (result < 0)
        {
            throw new QelException(result);
        }
    }
}

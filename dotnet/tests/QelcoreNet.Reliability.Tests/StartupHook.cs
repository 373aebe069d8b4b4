using System.Diagnostics.CodeAnalysis;

/// <summary>The runtime's startup hook: called by name, in no namespace, before the entry point.</summary>
[SuppressMessage("Design", "CA1050:Declare types in namespaces", Justification = "The runtime looks the hook up by this name only.")]
internal static class StartupHook
{
    /// <summary>Plays the process that <see cref="Tavrex.Pen.Reliability.Tests.ProcessExitTests"/> asked for.</summary>
    public static void Initialize() => Tavrex.Pen.Reliability.Tests.ExitWhileReleasing.Run();
}

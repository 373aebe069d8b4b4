using System;
using System.Globalization;

namespace Tavrex.Pen.Samples;

/// <summary>
/// The command line the pen boards share: <c>--script</c> plays the scripted session on
/// simulated pens, <c>--linger SECONDS</c> keeps the window open that long after it.
/// </summary>
internal static class BoardArguments
{
    /// <summary>The usage text of a board named <paramref name="board"/>.</summary>
    public static string Usage(string board) =>
        $"usage: {board} [--script [--linger SECONDS]]\n" +
        "  --script   plays a short session on simulated pens, checks what the board received, and exits\n" +
        "  --linger   keeps the window open this long after the session (for a screenshot)";

    /// <summary>Reads the arguments; false with the problem to show when they are not the board's.</summary>
    public static bool TryParse(string[] args, out bool script, out TimeSpan linger, out string? problem)
    {
        script = false;
        linger = TimeSpan.Zero;
        problem = null;
        for (int i = 0; i < args.Length; i++)
        {
            switch (args[i])
            {
                case "--script":
                    script = true;
                    break;
                case "--linger" when i + 1 < args.Length
                        && double.TryParse(args[i + 1], NumberStyles.Float, CultureInfo.InvariantCulture, out double seconds)
                        && seconds is >= 0 and <= 3600:
                    linger = TimeSpan.FromSeconds(seconds);
                    i++;
                    break;
                case "--linger":
                    problem = "--linger needs a number of seconds from 0 to 3600";
                    return false;
                default:
                    problem = $"unknown argument '{args[i]}'";
                    return false;
            }
        }
        if (linger > TimeSpan.Zero && !script)
        {
            problem = "--linger goes with --script";
            return false;
        }
        return true;
    }
}

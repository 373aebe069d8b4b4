using System;
using System.CommandLine;
using System.CommandLine.Invocation;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Text;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>
/// The pen monitor: shows QelcoreNet at work on simulated pens. Exit codes: 0 done,
/// 1 the component (or its native libraries) failed, 2 bad input.
/// </summary>
internal static class Program
{
    public const int Success = 0;
    public const int ComponentFailure = 1;
    public const int BadInput = 2;

    private const string Name = "pen-monitor";

    [STAThread]
    private static int Main(string[] args)
    {
        bool redirected = Console.IsOutputRedirected;
        if (!redirected)
        {
            Console.OutputEncoding = Encoding.UTF8;
        }
        var table = new StatusTable(Console.Out, ascii: redirected);
        return Run(args, table, Console.In, Console.Out, Console.Error);
    }

    /// <summary>Parses the command line and runs what it asks for.</summary>
    public static int Run(string[] args, StatusTable table, TextReader input, TextWriter output, TextWriter error)
    {
        var scenarioOption = new Option<string>("--scenario")
        {
            Description = "Runs the scenario in this JSON file instead of the built-in one.",
            HelpName = "FILE",
        };
        var interactiveOption = new Option<bool>("--interactive")
        {
            Description = "Starts a prompt for adding, removing and changing pens by hand.",
        };
        var root = new RootCommand(
            "Shows the QelcoreNet component at work on simulated pens. Without options it runs a built-in scenario of about ten seconds.")
        {
            scenarioOption,
            interactiveOption,
        };
        foreach (VersionOption version in root.Options.OfType<VersionOption>())
        {
            version.Action = new ShowVersion(output);
        }
        root.Validators.Add(result =>
        {
            if (result.GetResult(scenarioOption) is not null && result.GetValue(interactiveOption))
            {
                result.AddError("--scenario and --interactive cannot be used together.");
            }
        });
        root.SetAction(result =>
            Monitor(result.GetValue(scenarioOption), result.GetValue(interactiveOption), table, input, output, error));

        ParseResult parsed = root.Parse(args);
        if (parsed.Errors.Count > 0)
        {
            error.WriteLine($"{Name}: {parsed.Errors[0].Message.TrimEnd('.')} (see --help)");
            return BadInput;
        }
        return parsed.Invoke(new InvocationConfiguration { Output = output, Error = error, EnableDefaultExceptionHandler = false });
    }

    private static int Monitor(string? scenarioFile, bool interactive, StatusTable table, TextReader input,
        TextWriter output, TextWriter error)
    {
        try
        {
            if (interactive)
            {
                new InteractiveSession(input, output, table, Console.IsInputRedirected).Run();
            }
            else
            {
                Scenario scenario = scenarioFile is null ? ScenarioReader.ReadBuiltIn() : ScenarioReader.ReadFile(scenarioFile);
                ScenarioPlayer.Play(scenario, table);
            }
            return Success;
        }
        catch (InputException e)
        {
            error.WriteLine($"{Name}: {e.Message}");
            return BadInput;
        }
        catch (QelException e)
        {
            // The session has disposed of the component on the way out.
            output.Flush();
            error.WriteLine($"{Name}: the component failed: Qelcore error {e.Code}: {e.Message}");
            return ComponentFailure;
        }
        catch (Exception e) when (e is DllNotFoundException or EntryPointNotFoundException or BadImageFormatException)
        {
            // The loader's message lists every path it tried, over many lines: its first sentence says enough.
            string reason = e.Message.Split(['.', '\n'], 2)[0].Trim();
            error.WriteLine($"{Name}: the native libraries could not be loaded ({reason}); build them with scripts/run.sh");
            return ComponentFailure;
        }
    }

    /// <summary>"--version": the monitor's version and that of the QelcoreNet assembly it runs.</summary>
    private sealed class ShowVersion(TextWriter output) : SynchronousCommandLineAction
    {
        public override int Invoke(ParseResult parseResult)
        {
            Version? component = typeof(QelNet).Assembly.GetName().Version;
            Version? monitor = Assembly.GetExecutingAssembly().GetName().Version;
            output.WriteLine($"PenMonitor {monitor?.ToString(3)}, QelcoreNet {component}");
            return Success;
        }
    }
}

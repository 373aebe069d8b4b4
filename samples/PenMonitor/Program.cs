using System;
using System.CommandLine;
using System.CommandLine.Help;
using System.CommandLine.Invocation;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Text;

namespace Tavrex.Pen.Samples.PenMonitor;

/// <summary>
/// The pen monitor: shows QelcoreNet at work on simulated pens. Its exit codes are
/// those of <see cref="ExitCodes"/>, which --help prints.
/// </summary>
internal static class Program
{
    public const int Success = 0;
    public const int ComponentFailure = 1;
    public const int BadInput = 2;
    public const int OutputFailure = 74; // EX_IOERR
    private const int SignalBase = 128;

    private const string Name = "pen-monitor";

    private const string ExitCodes = """
        Exit codes:
          0         done
          1         the component or its native libraries failed
          2         bad input: an unknown option, a scenario file missing or invalid
          74        the output could not be written (closed, full, its reader gone)
          130, 143  stopped by SIGINT (Ctrl-C) or SIGTERM; the component is still
                    disposed of and the summary printed
        """;

    [STAThread]
    private static int Main(string[] args)
    {
        bool redirected = Console.IsOutputRedirected;
        if (!redirected)
        {
            // Before the output is opened: the console's writer takes the encoding it has then.
            Console.OutputEncoding = Encoding.UTF8;
        }
        TextReader input = StandardStreams.OpenInput();
        var output = new GuardedWriter(StandardStreams.OpenOutput(), throwOnFailure: true);
        var error = new GuardedWriter(StandardStreams.WasClosedAtStart(StandardStreams.Error) ? null : Console.Error,
            throwOnFailure: false);
        using StopRequest stop = StopRequest.OnSignals();
        try
        {
            int width = redirected ? StatusTable.DefaultWidth : StandardStreams.TerminalWidth();
            return Run(args, new StatusTable(output, ascii: redirected, width), input, output, error, stop);
        }
        catch (OutputLostException e)
        {
            // The summary, when there is one, shows that the component was still disposed of.
            error.WriteLine($"{Name}: cannot write the output ({e.Message}){(e.Summary is null ? "" : "; " + e.Summary)}");
            return OutputFailure;
        }
    }

    /// <summary>Parses the command line and runs what it asks for.</summary>
    public static int Run(string[] args, StatusTable table, TextReader input, TextWriter output, TextWriter error,
        StopRequest stop)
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
            "Shows the QelcoreNet component at work on simulated pens: every pen, one row each, and the events with the pen they concern. "
            + "Without options it runs a built-in scenario of two pens, about ten seconds.")
        {
            scenarioOption,
            interactiveOption,
        };
        foreach (VersionOption version in root.Options.OfType<VersionOption>())
        {
            version.Action = new ShowVersion(output);
        }
        foreach (HelpOption help in root.Options.OfType<HelpOption>())
        {
            if (help.Action is HelpAction standard)
            {
                standard.MaxWidth = table.Width;
                help.Action = new ShowHelp(standard, output, table.Width);
            }
        }
        root.Validators.Add(result =>
        {
            if (result.GetResult(scenarioOption) is not null && result.GetValue(interactiveOption))
            {
                result.AddError("--scenario and --interactive cannot be used together.");
            }
        });
        root.SetAction(result =>
            Monitor(result.GetValue(scenarioOption), result.GetValue(interactiveOption), table, input, output, error, stop));

        ParseResult parsed = root.Parse(args);
        if (parsed.Errors.Count > 0)
        {
            Report(error, $"{parsed.Errors[0].Message.TrimEnd('.')} (see --help)");
            return BadInput;
        }
        return parsed.Invoke(new InvocationConfiguration { Output = output, Error = error, EnableDefaultExceptionHandler = false });
    }

    private static int Monitor(string? scenarioFile, bool interactive, StatusTable table, TextReader input,
        TextWriter output, TextWriter error, StopRequest stop)
    {
        try
        {
            if (interactive)
            {
                new InteractiveSession(input, output, table, Console.IsInputRedirected, stop).Run();
            }
            else
            {
                Scenario scenario = scenarioFile is null ? ScenarioReader.ReadBuiltIn() : ScenarioReader.ReadFile(scenarioFile);
                ScenarioPlayer.Play(scenario, table, stop);
            }
            output.Flush();
            // A signal that came after the last wait still says how the run ended.
            return stop.Signal == 0 ? Success : SignalBase + stop.Signal;
        }
        catch (InputException e)
        {
            Report(error, e.Message);
            return BadInput;
        }
        catch (StoppedException e)
        {
            // The session has disposed of the component and printed the summary.
            output.Flush();
            return SignalBase + e.Signal;
        }
        catch (QelException e)
        {
            // The session has disposed of the component on the way out.
            output.Flush();
            Report(error, $"the component failed: {e.Message}");
            return ComponentFailure;
        }
        catch (Exception e) when (e is DllNotFoundException or EntryPointNotFoundException or BadImageFormatException)
        {
            // The loader's message lists every path it tried, over many lines: its first sentence says enough.
            string reason = e.Message.Split(['.', '\n'], 2)[0].Trim();
            Report(error, $"the native libraries could not be loaded ({reason}); build them with scripts/run.sh");
            return ComponentFailure;
        }
    }

    // One line on standard error; text from the input may carry control characters.
    private static void Report(TextWriter error, string message) => error.WriteLine($"{Name}: {Printable.Escape(message)}");

    /// <summary>
    /// The version an assembly was released as, the one its package carries: the
    /// informational version, without the source revision the SDK appends after '+'.
    /// </summary>
    public static string VersionOf(Assembly assembly)
    {
        string? version = assembly.GetCustomAttribute<AssemblyInformationalVersionAttribute>()?.InformationalVersion;
        return version?.Split('+', 2)[0] ?? assembly.GetName().Version?.ToString(3) ?? "unknown";
    }

    /// <summary>"--help": the options, then the exit codes, the prompt's commands and the scenario format.</summary>
    private sealed class ShowHelp(HelpAction standard, TextWriter output, int width) : SynchronousCommandLineAction
    {
        public override int Invoke(ParseResult parseResult)
        {
            int result = standard.Invoke(parseResult);
            output.WriteLine(ExitCodes);
            output.WriteLine();
            output.WriteLine("Commands at the --interactive prompt:");
            output.WriteLine(InteractiveSession.Commands);
            output.WriteLine();
            output.WriteLine("""
                Scenario files (--scenario FILE) hold one JSON object:
                  { "name": TEXT, "description": TEXT, "duration": SECONDS,
                    "pens": [ { "name": NAME, "id": HEX, "connected": true, "present": false,
                                "values": { VALUE-NAME: NUMBER } } ],
                    "steps": [ { "at": SECONDS, "do": KIND, ...the fields of the kind } ] }
                At the top and in a pen, every field but the pen's name is optional. A step
                takes the fields of its kind, optional ones in brackets:
                """);
            string[] forms = [.. ScenarioReader.StepForms()];
            // One form to a piece, so that a line never breaks inside one.
            foreach (string line in Printable.Wrap(forms.Select((f, i) => i < forms.Length - 1 ? f + "," : f), width, indent: "  "))
            {
                output.WriteLine(line);
            }
            output.WriteLine("""

                The whole format, the value names and the example files in scenarios/:
                samples/PenMonitor/README.md.
                """);
            return result;
        }
    }

    /// <summary>"--version": the monitor's version and that of the QelcoreNet assembly it runs.</summary>
    private sealed class ShowVersion(TextWriter output) : SynchronousCommandLineAction
    {
        public override int Invoke(ParseResult parseResult)
        {
            output.WriteLine($"PenMonitor {VersionOf(Assembly.GetExecutingAssembly())}, QelcoreNet {VersionOf(typeof(PenManager).Assembly)}");
            return Success;
        }
    }
}

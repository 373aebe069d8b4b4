using BenchmarkDotNet.Running;

namespace Tavrex.Pen.Benchmarks;

// Run in process, so that the component and the benchmark share the thread
// that dispatches pen events:
//   dotnet run -c Release --project dotnet/bench/QelcoreNet.Benchmarks -- --filter '*' --job short --inProcess
public static class Program
{
    public static void Main(string[] args) => BenchmarkSwitcher.FromAssembly(typeof(Program).Assembly).Run(args);
}

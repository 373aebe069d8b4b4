using System;
using System.Collections.Generic;
using System.Linq;
using Microsoft.Extensions.Logging;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>One entry that a <see cref="RecordingLoggerFactory"/> logger was given.</summary>
internal sealed record LogEntry(string Category, LogLevel Level, EventId EventId, string Message,
    IReadOnlyList<KeyValuePair<string, object?>> Fields, Exception? Exception)
{
    /// <summary>The structured field of that name; the entry must have it.</summary>
    public object? this[string name] => Fields.Single(field => field.Key == name).Value;
}

/// <summary>
/// A logger factory that keeps every entry its loggers are given, with its category and
/// structured fields, at every level or from <see cref="MinimumLevel"/> up.
/// </summary>
internal sealed class RecordingLoggerFactory : ILoggerFactory
{
    private readonly List<LogEntry> m_entries = new();

    public LogLevel MinimumLevel { get; set; } = LogLevel.Trace;

    /// <summary>When set, every entry is recorded and then this is thrown, as a broken provider would.</summary>
    public Exception? Throws { get; set; }

    public IReadOnlyList<LogEntry> Entries => m_entries;

    public ILogger CreateLogger(string categoryName) => new Logger(this, categoryName);

    public void AddProvider(ILoggerProvider provider) =>
        throw new NotSupportedException("the entries are recorded here, not by providers");

    public void Dispose()
    {
    }

    private sealed class Logger(RecordingLoggerFactory factory, string category) : ILogger
    {
        public IDisposable? BeginScope<TState>(TState state)
            where TState : notnull => null;

        public bool IsEnabled(LogLevel logLevel) => logLevel >= factory.MinimumLevel;

        public void Log<TState>(LogLevel logLevel, EventId eventId, TState state, Exception? exception,
            Func<TState, Exception?, string> formatter)
        {
            Assert.True(IsEnabled(logLevel), $"{eventId} was logged at {logLevel}, which is off");
            var fields = state as IReadOnlyList<KeyValuePair<string, object?>> ?? [];
            factory.m_entries.Add(new LogEntry(category, logLevel, eventId, formatter(state, exception), fields.ToList(),
                exception));
            if (factory.Throws is { } thrown)
            {
                throw thrown;
            }
        }
    }
}

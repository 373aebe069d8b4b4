using System;
using System.Threading.Tasks;
using System.Windows.Input;

namespace Tavrex.Pen.Samples.PenBoardWpf;

/// <summary>
/// A button's command that starts asynchronous work: the work runs on the thread that
/// executes the command (the UI thread) and awaits without holding it. The view model
/// says when it may run, and tells the button through <see cref="RaiseCanExecuteChanged"/>.
/// </summary>
public sealed class AsyncCommand(Func<Task> execute, Func<bool> canExecute) : ICommand
{
    public event EventHandler? CanExecuteChanged;

    public bool CanExecute(object? parameter) => canExecute();

    // ICommand's Execute returns nothing; the work's own failures are the view model's to
    // show, and anything else reaches the dispatcher's unhandled-exception handling.
    public async void Execute(object? parameter) => await execute();

    public void RaiseCanExecuteChanged() => CanExecuteChanged?.Invoke(this, EventArgs.Empty);
}

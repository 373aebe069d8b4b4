using System;
using System.Collections.Specialized;
using System.Windows;
using System.Windows.Threading;

namespace Tavrex.Pen.Samples.PenBoardWpf;

/// <summary>
/// The board's window, bound to a <see cref="BoardViewModel"/> made on this thread: the
/// WPF dispatcher pumps the window messages of the component's hidden windows, so pen
/// events arrive here like a click, and the bindings take their changes at once.
/// </summary>
public partial class MainWindow : Window
{
    // The battery and the memory change without a pen event: read again this often.
    private static readonly TimeSpan s_refreshInterval = TimeSpan.FromSeconds(1);
    private readonly DispatcherTimer m_refresh;

    public MainWindow(BoardViewModel board)
    {
        InitializeComponent();
        Board = board;
        DataContext = board;
        // The list's own items, not the view model's collection: they change once the list has
        // taken the new line, so the scroll never lays out a list that has not seen it yet (as a
        // handler of the collection, called before the list's, would when a pen's removal has
        // just changed the pens list too).
        ((INotifyCollectionChanged)EventsList.Items).CollectionChanged += (_, e) =>
        {
            if (e.Action == NotifyCollectionChangedAction.Add)
            {
                EventsList.ScrollIntoView(e.NewItems![0]);
            }
        };
        m_refresh = new DispatcherTimer(s_refreshInterval, DispatcherPriority.Background, (_, _) => board.Refresh(), Dispatcher);
        Closed += (_, _) =>
        {
            m_refresh.Stop();
            // On this thread, which created it: the pens and the hidden windows go at once.
            board.Dispose();
        };
    }

    public BoardViewModel Board { get; }
}

using System;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// A closed queue (its manager disposed) refuses a new wait before anything reaches the manager's
/// thread: the released component's window must get no message, and the caller learns at once.
/// </summary>
public sealed class ResumeQueueTests : SimulatedLibraryTest
{
    private int m_posts;

    // A queue whose posts are only counted.
    private ResumeQueue CountingQueue() => new((_, _) => m_posts++);

    [Fact]
    public void NextOnAClosedQueueThrowsAndPostsNothing()
    {
        ResumeQueue queue = CountingQueue();
        queue.Close();

        // The post never happens, so no component is needed to receive it.
        Assert.Throws<ObjectDisposedException>(() => queue.Next(null!, 0));

        Assert.Equal(0, m_posts);
    }

    [Fact]
    public void NextOnAnOpenQueuePostsOnce()
    {
        ResumeQueue queue = CountingQueue();

        _ = queue.Next(null!, 0);

        Assert.Equal(1, m_posts);
        queue.Close();
    }
}

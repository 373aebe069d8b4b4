using System;
using Tavrex.Pen.Interop;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>
/// A closed queue (its manager disposed) refuses a new wait before anything reaches the manager's
/// thread: the released component's window must get no message, and the caller learns at once.
/// </summary>
public sealed class ResumeQueueTests : SimulatedLibraryTest
{
    private int m_posts;

    public ResumeQueueTests() => ResumeQueue.s_post = (_, _) => m_posts++;

    public override void Dispose()
    {
        ResumeQueue.s_post = NativeProxy.PostResume;
        base.Dispose();
    }

    [Fact]
    public void NextOnAClosedQueueThrowsAndPostsNothing()
    {
        var queue = new ResumeQueue();
        queue.Close();

        // The post never happens, so no component is needed to receive it.
        Assert.Throws<ObjectDisposedException>(() => queue.Next(null!, 0));

        Assert.Equal(0, m_posts);
    }

    [Fact]
    public void NextOnAnOpenQueuePostsOnce()
    {
        var queue = new ResumeQueue();

        _ = queue.Next(null!, 0);

        Assert.Equal(1, m_posts);
        queue.Close();
    }
}

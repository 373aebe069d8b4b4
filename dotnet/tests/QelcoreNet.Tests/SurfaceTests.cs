using System;
using System.ComponentModel;
using System.Reflection;
using Tavrex.Pen.Interop;
using Xunit;

namespace Tavrex.Pen.Tests;

/// <summary>What applications bind to: the assembly's identity, the class's shape, the failure kinds.</summary>
public sealed class SurfaceTests : SimulatedLibraryTest
{
    [Fact]
    public void AssemblyIsVersionOneZeroWithGeneratedNumbersAndNotStrongNamed()
    {
        AssemblyName name = typeof(QelNet).Assembly.GetName();
        Assert.Equal("QelcoreNet", name.Name);
        Assert.Equal((1, 0), (name.Version!.Major, name.Version.Minor));
        Assert.True(name.Version.Build > 0, name.Version.ToString()); // generated at build time, never left at 0
        Assert.Empty(name.GetPublicKeyToken() ?? Array.Empty<byte>());
    }

    [Theory]
    [InlineData("m_onPenReconnect", false)]
    [InlineData("m_onPenDisconnect", false)]
    [InlineData("m_onNewPen", false)]
    [InlineData("m_ptrQelNet", true)]
    public void HandlerFieldsAndCurrentInstanceArePlainPublicFields(string name, bool isStatic)
    {
        FieldInfo? field = typeof(QelNet).GetField(name, BindingFlags.Public | BindingFlags.Instance | BindingFlags.Static);
        Assert.NotNull(field);
        Assert.Equal(isStatic, field.IsStatic);
        Assert.Equal(isStatic ? typeof(QelNet) : typeof(PenEventHandler), field.FieldType);
        Assert.Null(typeof(QelNet).GetEvent(name));
    }

    [Fact]
    public void ClassCanBeDerivedAndItsDisposeOverridden()
    {
        Assert.False(typeof(QelNet).IsSealed);
        Assert.True(typeof(QelNet).GetMethod(nameof(QelNet.Dispose))!.IsVirtual);
        Assert.Contains(typeof(IDisposable), typeof(QelNet).GetInterfaces());
    }

    [Theory]
    [InlineData(2, 1410, typeof(Win32Exception))]
    [InlineData(3, 0, typeof(OutOfMemoryException))]
    [InlineData(5, 0, typeof(ArgumentException))]
    [InlineData(6, 0, typeof(InvalidOperationException))]
    public void NativeFailureKindsBecomeTheirDotNetExceptions(int status, int code, Type expected)
    {
        Exception failure = Assert.ThrowsAny<Exception>(() => NativeProxy.Ensure(status, code));
        Assert.IsType(expected, failure);
        if (failure is Win32Exception win32)
        {
            Assert.Equal(code, win32.NativeErrorCode);
        }
    }
}

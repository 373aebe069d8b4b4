using System;
using System.Buffers.Binary;
using System.Collections.Generic;
using System.IO;
using System.Reflection.PortableExecutable;
using System.Text;

namespace Tavrex.Pen.PackageCheck;

/// <summary>What the checks need to know of a native library: its kind, its sections, its run paths.</summary>
internal sealed record NativeBinary(string Format, IReadOnlyList<string> Sections, IReadOnlyList<string> RunPaths)
{
    private const uint SectionDynamic = 6;
    private const long TagRPath = 15;
    private const long TagRunPath = 29;

    internal static NativeBinary Read(byte[] image)
    {
        if (image.AsSpan().StartsWith("\u007fELF"u8))
        {
            return ReadElf(image);
        }
        if (image.AsSpan().StartsWith("MZ"u8))
        {
            return ReadPe(image);
        }
        throw new InvalidDataException("neither an ELF nor a PE image");
    }

    // ELF64, little-endian, as x86-64 Linux builds it.
    private static NativeBinary ReadElf(byte[] image)
    {
        if (image[4] != 2 || image[5] != 1)
        {
            throw new InvalidDataException("not a 64-bit little-endian ELF image");
        }
        ReadOnlySpan<byte> data = image;
        long sectionTable = BinaryPrimitives.ReadInt64LittleEndian(data[0x28..]);
        int entrySize = BinaryPrimitives.ReadUInt16LittleEndian(data[0x3A..]);
        int count = BinaryPrimitives.ReadUInt16LittleEndian(data[0x3C..]);
        int namesIndex = BinaryPrimitives.ReadUInt16LittleEndian(data[0x3E..]);

        ReadOnlySpan<byte> Header(int index) => image.AsSpan(checked((int)(sectionTable + (long)index * entrySize)), entrySize);
        int Offset(ReadOnlySpan<byte> header) => checked((int)BinaryPrimitives.ReadInt64LittleEndian(header[0x18..]));
        int Size(ReadOnlySpan<byte> header) => checked((int)BinaryPrimitives.ReadInt64LittleEndian(header[0x20..]));

        int names = Offset(Header(namesIndex));
        var sections = new List<string>();
        var runPaths = new List<string>();
        for (int i = 0; i < count; i++)
        {
            ReadOnlySpan<byte> header = Header(i);
            sections.Add(CString(data, names + (int)BinaryPrimitives.ReadUInt32LittleEndian(header)));
            if (BinaryPrimitives.ReadUInt32LittleEndian(header[4..]) != SectionDynamic)
            {
                continue;
            }
            // The dynamic section's strings are in the section its link names.
            int strings = Offset(Header((int)BinaryPrimitives.ReadUInt32LittleEndian(header[0x28..])));
            ReadOnlySpan<byte> entries = data.Slice(Offset(header), Size(header));
            for (int at = 0; at + 16 <= entries.Length; at += 16)
            {
                long tag = BinaryPrimitives.ReadInt64LittleEndian(entries[at..]);
                if (tag == TagRPath || tag == TagRunPath)
                {
                    long value = BinaryPrimitives.ReadInt64LittleEndian(entries[(at + 8)..]);
                    runPaths.AddRange(CString(data, strings + checked((int)value)).Split(':'));
                }
            }
        }
        return new NativeBinary("ELF", sections, runPaths);
    }

    private static NativeBinary ReadPe(byte[] image)
    {
        using var reader = new PEReader(new MemoryStream(image));
        CoffHeader coff = reader.PEHeaders.CoffHeader;
        if (coff.Machine != Machine.Amd64)
        {
            throw new InvalidDataException($"a PE image for {coff.Machine}, not x64");
        }
        // Names longer than eight characters ("/4") point into the COFF string table after the symbols.
        int stringTable = coff.PointerToSymbolTable + coff.NumberOfSymbols * 18;
        var sections = new List<string>();
        foreach (SectionHeader section in reader.PEHeaders.SectionHeaders)
        {
            string name = section.Name;
            if (name.StartsWith('/') && coff.PointerToSymbolTable != 0 && int.TryParse(name.AsSpan(1), out int offset))
            {
                name = CString(image, stringTable + offset);
            }
            sections.Add(name);
        }
        return new NativeBinary("PE", sections, []);
    }

    private static string CString(ReadOnlySpan<byte> data, int start)
    {
        int length = data[start..].IndexOf((byte)0);
        return Encoding.UTF8.GetString(data.Slice(start, length));
    }
}

using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection.Metadata;
using System.Reflection.PortableExecutable;
using System.Text;

namespace Tavrex.Pen.PackageCheck;

/// <summary>What the checks need to know of a packed assembly, read without loading it.</summary>
internal sealed record ManagedAssembly(
    Version Version, string FileVersion, string InformationalVersion, bool Optimized, Guid PdbId, string PdbPath)
{
    private const int DisableOptimizations = 0x100; // DebuggableAttribute.DebuggingModes

    internal static ManagedAssembly Read(byte[] image)
    {
        using var pe = new PEReader(new MemoryStream(image));
        MetadataReader reader = pe.GetMetadataReader();
        var attributes = new Dictionary<string, BlobReader>();
        foreach (CustomAttributeHandle handle in reader.GetAssemblyDefinition().GetCustomAttributes())
        {
            CustomAttribute attribute = reader.GetCustomAttribute(handle);
            if (attribute.Constructor.Kind == HandleKind.MemberReference)
            {
                var parent = (TypeReferenceHandle)reader.GetMemberReference((MemberReferenceHandle)attribute.Constructor).Parent;
                BlobReader value = reader.GetBlobReader(attribute.Value);
                value.ReadUInt16(); // the prolog
                attributes[reader.GetString(reader.GetTypeReference(parent).Name)] = value;
            }
        }
        string Text(string attribute) => attributes.TryGetValue(attribute, out BlobReader value) ? value.ReadSerializedString() ?? "" : "";
        bool optimized = attributes.TryGetValue("DebuggableAttribute", out BlobReader debuggable) &&
            (debuggable.ReadInt32() & DisableOptimizations) == 0;
        CodeViewDebugDirectoryData codeView = pe.ReadCodeViewDebugDirectoryData(
            pe.ReadDebugDirectory().Single(e => e.Type == DebugDirectoryEntryType.CodeView));
        return new ManagedAssembly(reader.GetAssemblyDefinition().Version, Text("AssemblyFileVersionAttribute"),
            Text("AssemblyInformationalVersionAttribute"), optimized, codeView.Guid, codeView.Path);
    }

    /// <summary>The identity of a portable symbol file, the source files it names, those whose text it
    /// carries itself (generated sources), and its source link map from local paths to URLs.</summary>
    internal static SymbolFile ReadPdb(byte[] pdb)
    {
        using MetadataReaderProvider provider = MetadataReaderProvider.FromPortablePdbStream(new MemoryStream(pdb));
        MetadataReader reader = provider.GetMetadataReader();
        var id = new Guid(reader.DebugMetadataHeader!.Id.AsSpan(0, 16));
        List<string> documents = reader.Documents.Select(d => reader.GetString(reader.GetDocument(d).Name)).ToList();
        var embedded = new List<string>();
        string sourceLink = "";
        foreach (CustomDebugInformationHandle handle in reader.CustomDebugInformation)
        {
            CustomDebugInformation information = reader.GetCustomDebugInformation(handle);
            Guid kind = reader.GetGuid(information.Kind);
            if (kind == s_sourceLinkKind)
            {
                sourceLink = Encoding.UTF8.GetString(reader.GetBlobBytes(information.Value));
            }
            else if (kind == s_embeddedSourceKind && information.Parent.Kind == HandleKind.Document)
            {
                embedded.Add(reader.GetString(reader.GetDocument((DocumentHandle)information.Parent).Name));
            }
        }
        return new SymbolFile(id, documents, embedded, sourceLink);
    }

    // The kinds of custom debug information that portable symbol files define for these two.
    private static readonly Guid s_sourceLinkKind = new("CC110556-A091-4D38-9FEC-25AB9A351A6A");
    private static readonly Guid s_embeddedSourceKind = new("0E8A571B-6926-466E-B4AD-8AB04611F5FE");
}

/// <summary>What a portable symbol file says of the sources: see <see cref="ManagedAssembly.ReadPdb"/>.</summary>
internal sealed record SymbolFile(Guid Id, IReadOnlyList<string> Documents, IReadOnlyList<string> Embedded, string SourceLink);

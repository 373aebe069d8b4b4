#!/usr/bin/env bash
# The public surface is guarded by the build, in a scratch clone of the commit:
# a public member added without its line in the public API files fails the
# build, and so does a member of the first release's QelNet taken away, even
# with its line removed from the files, when the package is validated against
# that release's package. Each must fail for that reason, not another; and the
# new member, listed by the code fix, builds.
# Usage: dotnet/tests/Packaging/surface-guard.sh REPOSITORY BASELINE_FEED [MSBUILD OPTION...]
set -euo pipefail
repo=$1
baseline=$2
shift 2
options=(-c Release "$@" --nologo -v quiet)

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
git clone -q "$repo" "$scratch/repo"
net="$scratch/repo/dotnet/QelcoreNet"

# expect_failure WHAT PATTERN COMMAND...: COMMAND must fail, and its output match PATTERN.
expect_failure() {
  local what=$1 pattern=$2 log="$scratch/log"
  shift 2
  if "$@" >"$log" 2>&1; then
    echo "FAILED: $what: the build passed"
    return 1
  fi
  if ! grep -Eq "$pattern" "$log"; then
    cat "$log"
    echo "FAILED: $what: the build failed, but not with $pattern"
    return 1
  fi
  echo "ok    $what: $(grep -Eo "$pattern" "$log" | head -1)"
}

echo "== packaging test: the public surface is guarded"
sed -i '/^public class QelNet : IDisposable$/,/^{$/ s|^{$|{\n    /// <summary>A member that no public API file lists.</summary>\n    public static int Unlisted => 0;\n|' "$net/QelNet.cs"
grep -q 'public static int Unlisted' "$net/QelNet.cs" || { echo "FAILED: the class QelNet was not found to add a member to"; exit 1; }
expect_failure "a public member not in the public API files" "error RS0016: Symbol 'static Tavrex\.Pen\.QelNet\.Unlisted\.get -> int'" \
  dotnet build "$net/QelcoreNet.csproj" "${options[@]}"
# The way the README gives to list new members: its line in PublicAPI.Unshipped.txt, and the build passes.
dotnet format analyzers "$net/QelcoreNet.csproj" --diagnostics RS0016 -v q
grep -qx 'static Tavrex\.Pen\.QelNet\.Unlisted\.get -> int' "$net/PublicAPI.Unshipped.txt" ||
  { echo "FAILED: dotnet format did not list the new member in PublicAPI.Unshipped.txt"; exit 1; }
dotnet build "$net/QelcoreNet.csproj" "${options[@]}" >"$scratch/log" 2>&1 ||
  { cat "$scratch/log"; echo "FAILED: the member listed, the build still fails"; exit 1; }
echo "ok    dotnet format analyzers --diagnostics RS0016 lists the new member, and the build passes"
git -C "$scratch/repo" checkout -q -- .

sed -i 's/^    public byte Round10(byte val)$/    internal byte Round10(byte val)/' "$net/QelNet.cs"
sed -i '/^Tavrex\.Pen\.QelNet\.Round10(byte val) -> byte$/d' "$net/PublicAPI.Shipped.txt"
git -C "$scratch/repo" diff --quiet && { echo "FAILED: QelNet.Round10 was not found to take away"; exit 1; }
expect_failure "a member of the first release's QelNet taken away" "error CP0002: Member 'byte Tavrex\.Pen\.QelNet\.Round10\(byte\)'" \
  dotnet pack "$net/QelcoreNet.csproj" "${options[@]}" -p:QelPackageBaselineFeed="$baseline" -o "$scratch/feed"

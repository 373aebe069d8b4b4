#!/usr/bin/env bash
# Packs QelcoreNet and QelcoreNet.Simulation into a local folder feed, then builds
# and runs a brand-new console application that takes both from that feed alone.
# Usage: tests/dotnet/Packaging/run.sh [native library folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
native="$(cd "${1:-$repo/build/release/bin}" && pwd)/"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
feed="$work/feed"
app="$work/app"
# A package cache of its own, so that an older package of the same version never stands in.
export NUGET_PACKAGES="$work/packages"

echo "== packaging test: pack"
# One build for both packages, in outputs of its own: every build of QelcoreNet
# gets new build and revision numbers, and the simulation package must carry the
# QelcoreNet it was compiled against, whatever else builds the tree meanwhile.
build=(-c Release -p:QelNativeDir="$native" -p:UseArtifactsOutput=true -p:ArtifactsPath="$work/artifacts" --nologo -v quiet)
dotnet build "$repo/Net/QelcoreNet.Simulation/QelcoreNet.Simulation.csproj" "${build[@]}"
for project in QelcoreNet QelcoreNet.Simulation; do
  dotnet pack "$repo/Net/$project/$project.csproj" "${build[@]}" -o "$feed" --no-build
done
if command -v unzip >/dev/null; then
  unzip -l "$feed/QelcoreNet.1.0.0.nupkg" | grep -q "runtimes/linux-x64/native/libQelcoreNative.so" \
    || { echo "packaging test: the native half is missing from the package"; exit 1; }
fi

echo "== packaging test: new console application"
dotnet new console -o "$app" -n PackagingApp --framework net10.0 --no-restore >/dev/null
cat > "$app/nuget.config" <<CONFIG
<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <packageSources>
    <clear />
    <add key="local" value="$feed" />
  </packageSources>
</configuration>
CONFIG
cp "$here/Program.cs" "$app/Program.cs"
dotnet add "$app/PackagingApp.csproj" package QelcoreNet --version 1.0.0 >/dev/null
dotnet add "$app/PackagingApp.csproj" package QelcoreNet.Simulation --version 1.0.0 >/dev/null

echo "== packaging test: run"
# Run from elsewhere, so that nothing is found through the working directory.
(cd "$work" && dotnet run --project "$app/PackagingApp.csproj" -c Release)
echo "packaging test: passed"

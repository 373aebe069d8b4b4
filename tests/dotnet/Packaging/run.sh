#!/usr/bin/env bash
# Packs QelcoreNet and QelcoreNet.Simulation into a local folder feed, checks
# what the packages hold, then builds a brand-new console application that takes
# both from that feed alone and runs it: on Linux, and published self-contained
# for win-x64 under Wine. Each run also shows the component's error when no
# Qelcore library is to be found.
# Usage: tests/dotnet/Packaging/run.sh [Linux native folder] [Windows native folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
native="$(cd "${1:-$repo/build/release/bin}" && pwd)/"
native_win="$(cd "${2:-$repo/build/windows-release/bin}" && pwd)/"

work="$(mktemp -d)"
feed="$work/feed"
app="$work/app"
# Every build of the packages has a version of its own, so the machine's package
# cache serves; the versions restored here are taken out of it again at the end.
cache="$(dotnet nuget locals global-packages --list | sed 's/^global-packages: //')"
restored=()
cleanup() {
  local package
  for package in "${restored[@]}"; do
    rm -rf "${cache:?}/$package"
  done
  rm -rf "$work"
}
trap cleanup EXIT

echo "== packaging test: pack"
# One build for both packages, in outputs of its own, so that the simulation
# package carries the QelcoreNet it was compiled against, whatever else builds
# the tree meanwhile.
build=(-c Release -p:QelNativeDir="$native" -p:QelNativeWinDir="$native_win"
  -p:UseArtifactsOutput=true -p:ArtifactsPath="$work/artifacts" --nologo -v quiet)
dotnet build "$repo/Net/QelcoreNet.Simulation/QelcoreNet.Simulation.csproj" "${build[@]}"
for project in QelcoreNet QelcoreNet.Simulation; do
  dotnet pack "$repo/Net/$project/$project.csproj" "${build[@]}" -o "$feed" --no-build
done
version_of() {
  local file
  file=$(cd "$feed" && ls "$1".[0-9]*.nupkg)
  file=${file%.nupkg}
  echo "${file#"$1".}"
}
version=$(version_of QelcoreNet)
simulation_version=$(version_of QelcoreNet.Simulation)
restored=("qelcorenet/$version" "qelcorenet.simulation/$simulation_version")
echo "QelcoreNet $version, QelcoreNet.Simulation $simulation_version"

echo "== packaging test: what the packages hold"
dotnet run --project "$here/PackageCheck/PackageCheck.csproj" -c Release -- "$feed" "$repo" "$work"

echo "== packaging test: new console application"
dotnet new console -o "$app" -n PackagingApp --framework net10.0 --no-restore >/dev/null
# The runtime for win-x64 comes from the machine's own package sources, before
# the application's configuration below leaves it the local feed alone.
dotnet restore "$app/PackagingApp.csproj" -r win-x64 -p:SelfContained=true -v quiet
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
dotnet add "$app/PackagingApp.csproj" package QelcoreNet --version "$version" >/dev/null
dotnet add "$app/PackagingApp.csproj" package QelcoreNet.Simulation --version "$simulation_version" >/dev/null

echo "== packaging test: run on Linux"
# Run from elsewhere, so that nothing is found through the working directory.
(cd "$work" && dotnet run --project "$app/PackagingApp.csproj" -c Release)
output="$app/bin/Release/net10.0"
rm "$output/runtimes/linux-x64/native/libQelcore.so"
(cd "$work" && dotnet "$output/PackagingApp.dll" --without-qelcore)

echo "== packaging test: run on Windows (self-contained win-x64, under Wine)"
dotnet publish "$app/PackagingApp.csproj" -c Release -r win-x64 --self-contained -o "$work/win-x64" --nologo -v quiet
(
  . "$repo/scripts/wine-prefix.sh"
  wine_prefix_start
  cd "$work/win-x64"
  # A run that hangs under Wine fails after five minutes instead of holding up
  # the whole test; the prefix's server, stopped on the way out, takes what is
  # left of the program with it.
  run() { timeout -k 10 300 "$repo/cmake/wine-run.sh" PackagingApp.exe "$@"; }
  echo "-- every library in the application folder"
  run
  echo "-- the layout of a portable build: the native libraries under runtimes/win-x64/native"
  mkdir -p runtimes/win-x64/native
  mv QelcoreNative.dll Qelcore.dll runtimes/win-x64/native/
  run
  echo "-- Qelcore only in a folder on the system's search path, where a vendor's installer puts it"
  mkdir "$work/vendor"
  mv runtimes/win-x64/native/Qelcore.dll "$work/vendor/"
  WINEPATH="Z:${work//\//\\}\\vendor" run
  echo "-- no Qelcore anywhere"
  run --without-qelcore
)
echo "packaging test: passed"

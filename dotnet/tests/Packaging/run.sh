#!/usr/bin/env bash
# Packs QelcoreNet, QelcoreNet.Simulation and QelcoreNet.Hosting into a local
# folder feed, as CI does, validated against the packages of the first release
# (packed here from its tag); checks what the packages hold, and that a public
# member changed without its API file, or a break of the first release's
# surface, fails the build; then builds a brand-new console
# application that takes the first two from that feed alone and runs it: on Linux, and published self-contained
# for win-x64 under Wine. Each run also finds the vendor's library where the
# application names its folder, on the system's search path only when the
# application allows it, and never in the working folder: started from a folder
# where a library of each of the component's names was planted, the run loads
# none of them and the component's error names the folders it searched.
# Usage: dotnet/tests/Packaging/run.sh [Linux native folder] [Windows native folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
native="$(cd "${1:-$repo/build/release/bin}" && pwd)/"
native_win="$(cd "${2:-$repo/build/windows-release/bin}" && pwd)/"

work="$(mktemp -d)"
feed="$work/feed"
app="$work/app"
mkdir -p "$repo/build"
# The packages' build outputs, inside the repository so that the SDK maps them to
# /_/ with the sources.
artifacts="$(mktemp -d "$repo/build/packaging.XXXXXX")"
# The machine's package cache serves the application's restore; a commit's
# packages always have the same version, so the versions restored here are taken
# out of it before (an earlier run of the same commit) and after.
cache="$(dotnet nuget locals global-packages --list | sed 's/^global-packages: //')"
restored=()
uncache() {
  local package
  for package in "${restored[@]}"; do
    rm -rf "${cache:?}/$package"
  done
}
cleanup() {
  uncache
  rm -rf "$work" "$artifacts"
}
trap cleanup EXIT

# The first release, which every later package must stay compatible with, packed
# from its tag in a clone of its own. A clone that came without tags still has
# the tag's commit in its history (QelPackageBaselineCommit), which is tagged
# anew there; a shallow one fetches the tag from the repository it was cloned from.
baseline_version=$(dotnet msbuild "$repo/dotnet/QelcoreNet/QelcoreNet.csproj" -getProperty:QelPackageBaseline)
baseline_commit=$(dotnet msbuild "$repo/dotnet/QelcoreNet/QelcoreNet.csproj" -getProperty:QelPackageBaselineCommit)
baseline_tag="v$baseline_version"
echo "== packaging test: the baseline packages, $baseline_version, from the tag $baseline_tag"
git init -q "$work/baseline-source"
baseline_fetch() { git -C "$work/baseline-source" fetch -q --depth 1 "$@" 2>/dev/null; }
if git -C "$repo" rev-parse -q --verify "refs/tags/$baseline_tag" >/dev/null; then
  baseline_fetch "$repo" "refs/tags/$baseline_tag:refs/tags/$baseline_tag"
elif git -C "$repo" cat-file -e "$baseline_commit^{commit}" 2>/dev/null; then
  echo "this clone has no tag $baseline_tag; its commit ${baseline_commit:0:12} is tagged in the baseline's clone"
  baseline_fetch "$repo" "$baseline_commit" && git -C "$work/baseline-source" tag "$baseline_tag" "$baseline_commit"
else
  origin=$(git -C "$repo" remote get-url origin 2>/dev/null) || origin=/nonexistent
  echo "this clone has neither the tag $baseline_tag nor its commit; fetching the tag from $origin"
  baseline_fetch "$origin" "refs/tags/$baseline_tag:refs/tags/$baseline_tag"
fi || {
  echo "FAILED: no tag $baseline_tag to pack the baseline packages from (git fetch --tags from the repository that has it)"
  exit 1
}
git -C "$work/baseline-source" -c advice.detachedHead=false checkout -q "$baseline_tag"
native_dirs=(-p:QelNativeDir="$native" -p:QelNativeWinDir="$native_win")
# The release's own tree, whose projects are still under Net/.
for project in QelcoreNet.Simulation QelcoreNet.Hosting; do
  dotnet build "$work/baseline-source/Net/$project/$project.csproj" -c Release "${native_dirs[@]}" --nologo -v quiet
done
for project in QelcoreNet QelcoreNet.Simulation QelcoreNet.Hosting; do
  dotnet pack "$work/baseline-source/Net/$project/$project.csproj" -c Release "${native_dirs[@]}" --nologo -v quiet \
    -o "$work/baseline" --no-build
done

echo "== packaging test: pack"
# One build for the packages, in outputs of its own, so that the simulation and
# hosting packages depend on the QelcoreNet they were compiled against, whatever
# else builds the tree meanwhile. A CI build, as a published package is, and
# validated against the baseline.
build=(-c Release "${native_dirs[@]}" -p:ContinuousIntegrationBuild=true -p:QelPackageBaselineFeed="$work/baseline"
  -p:UseArtifactsOutput=true -p:ArtifactsPath="$artifacts" --nologo -v quiet)
for project in QelcoreNet.Simulation QelcoreNet.Hosting; do
  dotnet build "$repo/dotnet/$project/$project.csproj" "${build[@]}"
done
for project in QelcoreNet QelcoreNet.Simulation QelcoreNet.Hosting; do
  dotnet pack "$repo/dotnet/$project/$project.csproj" "${build[@]}" -o "$feed" --no-build
done
version_of() {
  local file
  file=$(cd "$feed" && ls "$1".[0-9]*.nupkg)
  file=${file%.nupkg}
  echo "${file#"$1".}"
}
version=$(version_of QelcoreNet)
simulation_version=$(version_of QelcoreNet.Simulation)
hosting_version=$(version_of QelcoreNet.Hosting)
restored=("qelcorenet/$version" "qelcorenet.simulation/$simulation_version" "qelcorenet.hosting/$hosting_version")
uncache
echo "QelcoreNet $version, QelcoreNet.Simulation $simulation_version, QelcoreNet.Hosting $hosting_version"

echo "== packaging test: what the packages hold"
commit=$(git -C "$repo" rev-parse HEAD)
release=$(git -C "$repo" tag --points-at HEAD --list 'v[0-9]*' | head -1)
release=${release#v}
dotnet run --project "$here/PackageCheck/PackageCheck.csproj" -c Release -- \
  "$feed" "$repo" "$commit" "$(git -C "$repo" log -1 --format=%ct)" "${release:--}" "$work"
echo "-- the baseline, packed from its tag, has the tag's version"
for project in QelcoreNet QelcoreNet.Simulation QelcoreNet.Hosting; do
  [ -f "$work/baseline/$project.$baseline_version.nupkg" ] ||
    { echo "FAILED: the baseline is not $project.$baseline_version.nupkg: $(ls "$work/baseline")"; exit 1; }
done

"$here/surface-guard.sh" "$repo" "$work/baseline" "${native_dirs[@]}"

echo "== packaging test: new console application"
dotnet new console -o "$app" -n PackagingApp --framework net10.0 --no-restore >/dev/null
# The runtime for win-x64 comes from the machine's own package sources, before
# the application's configuration below leaves it the local feed alone.
dotnet restore "$app/PackagingApp.csproj" -r win-x64 -p:SelfContained=true -v quiet
# So does the native-AOT compiler.
dotnet restore "$app/PackagingApp.csproj" -r linux-x64 -p:PublishAot=true -v quiet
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

# Runs a command from a folder of documents, in which a library was planted under
# the name of one of the component's: the run must end well, must not have
# loaded any planted library (each leaves a mark beside itself), and its error
# must not name that folder.
documents="$work/documents"
from_documents() {
  local out status=0
  out=$(cd "$documents" && "$@") || status=$?
  echo "$out"
  if [ "$status" -ne 0 ]; then
    echo "FAILED: the run ended with status $status"
    return 1
  fi
  if compgen -G "$documents/*.ran" >/dev/null; then
    echo "FAILED: a library planted in the working folder was loaded: $(cd "$documents" && echo *.ran)"
    return 1
  fi
  if grep -q documents <<<"$out"; then
    echo "FAILED: the error names the working folder"
    return 1
  fi
}
# The vendor's library of each run goes to a folder of its own, as a vendor's
# installer would put it.
vendor="$work/vendor"
mkdir "$vendor" "$documents"

echo "== packaging test: run on Linux"
# Run from elsewhere, so that nothing is found through the working directory.
(cd "$work" && dotnet run --project "$app/PackagingApp.csproj" -c Release)
echo "-- published with native AOT: the compiler's analysis finds nothing to warn of inside the component"
# Its analysis sees the component's code too, and keeps only the suppressions
# compiled into the assembly. The compiler links with the clang that the
# repository's setup installs.
aot_log="$work/aot-publish.log"
dotnet publish "$app/PackagingApp.csproj" -c Release -r linux-x64 -p:PublishAot=true -p:CppCompilerAndLinker=clang-14 \
  -o "$work/aot" --nologo >"$aot_log" 2>&1 || { cat "$aot_log"; exit 1; }
if grep -E "(warning|error) IL[0-9]{4}" "$aot_log"; then
  echo "FAILED: the native-AOT publish warns"
  exit 1
fi
(cd "$work" && "$work/aot/PackagingApp")
output="$app/bin/Release/net10.0"
app_dll="$output/PackagingApp.dll"
# The simulated library takes along the messaging layer that it is linked with.
mv "$output/runtimes/linux-x64/native/libQelcore.so" "$vendor/"
cp "$output/runtimes/linux-x64/native/libWin32Msg.so" "$vendor/"
echo "-- Qelcore in the vendor's folder, named by the application"
(cd "$work" && dotnet "$app_dll" --qelcore-folder "$vendor")
echo "-- Qelcore only on LD_LIBRARY_PATH: searched when the application allows it, not otherwise"
(cd "$work" && LD_LIBRARY_PATH="$vendor" dotnet "$app_dll" --search-path)
(cd "$work" && LD_LIBRARY_PATH="$vendor" dotnet "$app_dll" --without-qelcore)
echo "-- the same with a PenManager given a logger first: it logs the missing library too"
(cd "$work" && LD_LIBRARY_PATH="$vendor" dotnet "$app_dll" --without-qelcore --logged)
echo "-- a libQelcore.so planted in the working folder is never loaded, even where LD_LIBRARY_PATH names that folder"
gcc -shared -fPIC -o "$documents/libQelcore.so" "$here/Planted.c"
LD_LIBRARY_PATH=":." from_documents dotnet "$app_dll" --search-path --without-qelcore
echo "-- nor is a planted libQelcoreNative.so when the component's own is missing"
cp "$documents/libQelcore.so" "$documents/libQelcoreNative.so"
mv "$output/runtimes/linux-x64/native/libQelcoreNative.so" "$work/"
LD_LIBRARY_PATH=":." from_documents dotnet "$app_dll" --without-native-half
rm "$documents"/*.so

echo "== packaging test: run on Windows (self-contained win-x64, under Wine)"
dotnet publish "$app/PackagingApp.csproj" -c Release -r win-x64 --self-contained -o "$work/win-x64" --nologo -v quiet
(
  . "$repo/scripts/wine-prefix.sh"
  wine_prefix_start
  cd "$work/win-x64"
  # A run that hangs under Wine fails after five minutes instead of holding up
  # the whole test; the prefix's server, stopped on the way out, takes what is
  # left of the program with it.
  run() { timeout -k 10 300 "$repo/cmake/wine-run.sh" "$work/win-x64/PackagingApp.exe" "$@"; }
  echo "-- every library in the application folder"
  run
  echo "-- the layout of a portable build: the native libraries under runtimes/win-x64/native"
  mkdir -p runtimes/win-x64/native
  mv QelcoreNative.dll Qelcore.dll runtimes/win-x64/native/
  run
  mv runtimes/win-x64/native/Qelcore.dll "$vendor/"
  vendor_win="Z:${vendor//\//\\}"
  echo "-- Qelcore in the vendor's folder, named by the application"
  run --qelcore-folder "$vendor_win"
  echo "-- Qelcore only in a folder on PATH: searched when the application allows it, not otherwise"
  WINEPATH="$vendor_win" run --search-path
  WINEPATH="$vendor_win" run --without-qelcore
  echo "-- a Qelcore.dll planted in the working folder is never loaded"
  x86_64-w64-mingw32-gcc -shared -o "$documents/Qelcore.dll" "$here/Planted.c"
  from_documents run --without-qelcore
  echo "-- nor is a planted QelcoreNative.dll when the component's own is missing"
  cp "$documents/Qelcore.dll" "$documents/QelcoreNative.dll"
  mv runtimes/win-x64/native/QelcoreNative.dll "$work/"
  from_documents run --without-native-half
)
echo "packaging test: passed"

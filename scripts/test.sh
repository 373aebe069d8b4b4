#!/usr/bin/env bash
# Runs every test, in named stages:
#   scripts/test.sh                 every stage, in the order below
#   scripts/test.sh dotnet samples  only those stages
#   scripts/test.sh --help          this text and the stages
# A failing stage ends the run; the last line names it. Each stage's time is
# printed as it ends, and all of them with the total at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

all_stages=(native sanitizers threads reliability fuzz dotnet mutation packaging samples windows windows-dotnet lint)
jobs=$(nproc)
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1

# native_suites PRESET [COMMAND...]: COMMAND, if any, runs ctest.
native_suites() {
  local preset=$1
  shift
  echo "== native tests: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  "$@" ctest --preset "$preset" -j "$jobs"
}

release_build() {
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs"
}

# The native suites in the debug build.
stage_native() {
  native_suites debug
}

# The same suites under AddressSanitizer + UndefinedBehaviorSanitizer.
stage_sanitizers() {
  native_suites asan
}

# The same suites under ThreadSanitizer: posts from any thread, the library's
# own thread, teardowns handed to the creating thread. GCC 12's ThreadSanitizer
# cannot place its shadow memory under the wider address randomisation of
# recent kernels ("unexpected memory mapping"), so the tests run without it
# where the system lets a process turn it off.
stage_threads() {
  local norandom=()
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    norandom=(setarch "$(uname -m)" -R)
  fi
  native_suites tsan "${norandom[@]}"
}

# Fault sweep, event storms and forged notifications, with their figures.
stage_reliability() {
  cmake --preset debug >/dev/null
  cmake --build --preset debug -j "$jobs" --target reliability_tests
  echo "== reliability figures (native, debug build)"
  local figures
  figures=$(build/debug/bin/reliability_tests)
  grep -E '^\[ (storm    \]|faults   \] total)' <<<"$figures"
  echo "[ bad input] $(grep -c '^\[ bad input\]' <<<"$figures") forged notifications, $(grep -c '^\[       OK \] BadInputTest\.' <<<"$figures") other misuses of the window and handles"
}

# A bounded libFuzzer run over storm sequences.
stage_fuzz() {
  echo "== fuzzing storm sequences (libFuzzer, bounded)"
  # A tree configured from native/tests/fuzz/ alone, before the preset, cannot be reconfigured from the root.
  if grep -qs '^CMAKE_HOME_DIRECTORY:INTERNAL=.*/fuzz$' build/fuzz/CMakeCache.txt; then
    rm -rf build/fuzz
  fi
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  mkdir -p build/fuzz/corpus
  build/fuzz/bin/storm_fuzz -runs=20000 -max_len=240 -seed=1 build/fuzz/corpus 2>&1 | grep -E '^(Done|==)'
}

# The .NET tests against the release build of the native half, then against
# the sanitizer build with its runtime loaded first; before them, the build-time
# generator of the pen entries' imports, which loads no native library. After
# the first, every program that the documentation shows must be the file it
# names and print what it shows (scripts/docs-check.py).
stage_dotnet() {
  echo "== .NET tests"
  dotnet test dotnet/tests/QelcoreNet.Generators.Tests/QelcoreNet.Generators.Tests.csproj -c Release
  release_build
  dotnet test dotnet/tests/QelcoreNet.Tests/QelcoreNet.Tests.csproj -c Release -p:QelNativeDir="$PWD/build/release/bin/"
  echo "== the programs that the documentation shows: as tested, and run as shown"
  scripts/docs-check.py build/release/bin
  export QEL_RELIABILITY_FIGURES="$PWD/build/reliability-figures.txt"
  rm -f "$QEL_RELIABILITY_FIGURES"
  dotnet test dotnet/tests/QelcoreNet.Reliability.Tests/QelcoreNet.Reliability.Tests.csproj -c Release -p:QelNativeDir="$PWD/build/release/bin/"
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs" --target QelcoreNative Qelcore Win32Msg
  local project
  for project in QelcoreNet.Tests QelcoreNet.Reliability.Tests; do
    dotnet build "dotnet/tests/$project/$project.csproj" -c Asan -p:QelNativeDir="$PWD/build/asan/bin/"
    LD_PRELOAD="$(g++ -print-file-name=libasan.so)" ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:use_sigaltstack=0 \
      dotnet test "dotnet/tests/$project/$project.csproj" -c Asan --no-build
  done
  echo "== reliability figures (.NET, release and sanitizer builds)"
  grep -E '^\[ (storm|soak)' "$QEL_RELIABILITY_FIGURES"
  awk '/^\[ faults/ { n += $(NF-4) } END { print "[ faults   ] .NET total: " n " (operation, call) faults injected over both builds" }' "$QEL_RELIABILITY_FIGURES"
  echo "[ bad input] .NET: $(grep -c '^\[ bad input\]' "$QEL_RELIABILITY_FIGURES") misuses handled over both builds"
  unset QEL_RELIABILITY_FIGURES
}

# How strong the .NET tests are: Stryker.NET mutates every file of QelcoreNet
# and runs QelcoreNet.Tests against each mutant, which a test must catch. The
# test project is built on the Microsoft Testing Platform for this run alone
# (QelMutationRun), whose runner Stryker needs. That runner is a preview and
# reuses one test program for many mutants, restarting it only after a run
# that times out. Code that runs once per process (the resolver of the native
# libraries, the forwarders handed to the native side) is therefore left out of
# that run ("Stryker disable once" in the code): a mutant there takes effect
# only where it is the first to run in a fresh program, and one that never
# installs the resolver made every later mutant of that program fail, 500 of
# them in one run, so the score followed whichever mutant came first after a
# restart (70% to 88% for the same tree). So are the status checks of the
# native calls, whose mutants make every call fail and leave the native side's
# state behind when their run ends before the timeout. Those mutants are run instead each
# in a program of its own (scripts/mutation-once.py, the list in
# dotnet/tests/Mutation/once-per-process.tsv). The floor is in
# dotnet/tests/Mutation/stryker-config.json. The stage writes
# build/mutation/report.md: the score, each file's figures, and each mutant no
# test caught, named equivalent (dotnet/tests/Mutation/equivalent.tsv says why)
# or open, then the once-per-process mutants. Stryker leaves its mutated
# QelcoreNet.dll in the test project's output and the platform's restore in its
# obj/, where a later build would keep them: both go, so that the next run of
# the tests builds them anew.
stage_mutation() {
  release_build
  dotnet tool restore
  local out="$PWD/build/mutation" tests=dotnet/tests/QelcoreNet.Tests status=0
  rm -rf "$out"
  (cd dotnet/tests/Mutation &&
    QelMutationRun=true QelNativeDir="$PWD/../../../build/release/bin/" \
      dotnet stryker -f stryker-config.json -O "$out" --skip-version-check --verbosity warning) || status=$?
  rm -rf "$tests/bin" "$tests/obj"
  [ -f "$out/reports/mutation-report.json" ] || return 1
  scripts/mutation-report.py "$out/reports/mutation-report.json" dotnet/tests/Mutation/equivalent.tsv >"$out/report.md"
  scripts/mutation-once.py build/release/bin dotnet/tests/Mutation/once-per-process.tsv "$out" >>"$out/report.md" || status=$?
  echo "== mutation report: build/mutation/report.md"
  grep -E '^(Score:|[0-9]+ (open|of))' "$out/report.md"
  return "$status"
}

# The packages' contents; a new console application restores them from a local
# folder and runs on Linux and, published for win-x64, under Wine.
stage_packaging() {
  release_build
  scripts/setup-windows.sh
  cmake --preset windows-release >/dev/null
  cmake --build --preset windows-release -j "$jobs"
  dotnet/tests/Packaging/run.sh build/release/bin build/windows-release/bin
}

# The samples' own tests: the pen monitor's, the scripted sessions of the pen
# board and of the WPF pen board under Wine, the WPF pen board's view models on
# Linux, the worker service's run on Linux and under Wine, and a build of each
# pen board without the simulated pens.
stage_samples() {
  echo "== pen monitor tests"
  release_build
  dotnet test samples/tests/PenMonitor.Tests/PenMonitor.Tests.csproj -c Release -p:QelNativeDir="$PWD/build/release/bin/"
  scripts/penboard-session.sh
  echo "== WPF pen board: view model tests"
  dotnet test samples/tests/PenBoardWpf.Tests/PenBoardWpf.Tests.csproj -c Release -p:QelNativeDir="$PWD/build/release/bin/"
  scripts/penboard-session.sh PenBoardWpf
  scripts/penworker-run.sh
  local board
  for board in PenBoard PenBoardWpf; do
    echo "== $board without the simulated pens: builds"
    dotnet build "samples/$board/$board.csproj" -c Release -p:PenBoardSimulation=false -nologo -v quiet
  done
}

# The native suites built for 64-bit Windows and run under Wine, against the
# real USER32 instead of the stand-in: the Debug build, then the Release build
# whose DLLs are packed.
stage_windows() {
  scripts/test-windows.sh windows
  scripts/test-windows.sh windows-release
}

# The .NET tests published for 64-bit Windows against the MinGW release build
# and run under Wine, on the real USER32 instead of the stand-in.
stage_windows-dotnet() {
  scripts/test-windows-dotnet.sh
}

# The layout and the analyzers as .clang-format and .editorconfig state them:
# clang-format over the C and C++ files, dotnet format (layout, code style,
# analyzers) over every .NET project. Applying them: clang-format -i FILE...,
# dotnet format QelcoreNet.sln (or one PROJECT).
stage_lint() {
  scripts/setup.sh clang-format
  local failed=()
  echo "== lint: clang-format"
  # Debian 12's clang-format is 14; the configuration is written for it.
  git ls-files -z '*.c' '*.cpp' '*.h' '*.hpp' | xargs -0 clang-format --dry-run -Werror || failed+=("clang-format")
  echo "== lint: dotnet format"
  # One pass over the solution loads the shared projects once, instead of once for
  # every project that references them; every project must then be in it.
  local outside
  outside=$(comm -23 <(git ls-files '*.csproj' | sort) <(dotnet sln QelcoreNet.sln list | grep '\.csproj$' | tr '\\' / | sort))
  [ -z "$outside" ] || failed+=("projects missing from QelcoreNet.sln, so unchecked: $outside")
  dotnet format QelcoreNet.sln --verify-no-changes -v q || failed+=("dotnet format QelcoreNet.sln")
  if [ ${#failed[@]} -gt 0 ]; then
    echo "lint: not as configured: ${failed[*]}"
    return 1
  fi
  echo "lint: every C/C++ file and .NET project as configured"
}

# The usage at the top of this file, then each stage with the comment above its function.
usage() {
  sed -n '2,/^$/{/^#/s/^# \{0,1\}//p}' "$0"
  echo
  echo "Stages:"
  local stage
  for stage in "${all_stages[@]}"; do
    echo "  $stage"
    awk -v name="stage_$stage()" '/^#/ { block = block "    " substr($0, 3) "\n"; next }
      $1 == name { printf "%s", block } { block = "" }' "$0"
  done
}

# 75 -> "1 min 15 s".
duration() {
  if [ "$1" -ge 60 ]; then echo "$(($1 / 60)) min $(($1 % 60)) s"; else echo "$1 s"; fi
}

times=()
report_times() {
  local joined
  printf -v joined '%s, ' "${times[@]}"
  echo "stage times: ${joined%, }; total $(duration $((SECONDS - started)))"
}

case "${1:-}" in
  -h | --help) usage; exit 0 ;;
esac
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
  declare -F "stage_$stage" >/dev/null || { echo "test.sh: unknown stage '$stage' (stages: ${all_stages[*]}; see --help)" >&2; exit 2; }
done

started=$SECONDS
scripts/setup.sh clang-14 libclang-rt-14-dev
passed=0
for stage in "${stages[@]}"; do
  stage_started=$SECONDS
  # A subshell of its own keeps errexit in force inside the stage.
  set +e
  ( set -e; "stage_$stage" )
  status=$?
  set -e
  took=$(duration $((SECONDS - stage_started)))
  times+=("$stage $took")
  if [ "$status" -ne 0 ]; then
    echo "== stage $stage failed after $took"
    report_times
    echo "stages: $passed passed, 1 failed"
    echo "test.sh: stage '$stage' failed (exit $status)"
    exit 1
  fi
  echo "== stage $stage passed in $took"
  passed=$((passed + 1))
done
report_times
echo "stages: $passed passed, 0 failed"

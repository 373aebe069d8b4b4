#!/usr/bin/env python3
"""Runs each mutant of the code that QelcoreNet runs once per process in a process of its own, as
the mutation run cannot: its test host is reused for many mutants (see the list's header).

For each line of the list, a copy of the tree gets that one change, QelcoreNet.Tests is built and
its program run, fresh, over the whole suite: a failed or hung run catches the mutant. The copy is
of the working tree as it is (the files git keeps or does not ignore), in OUT/tree, so the tree itself is never changed.
Writes a section for build/mutation/report.md, where a mutant no test caught is open, as in the
mutation run's own list; exits non-zero only when the unchanged copy fails or the list is wrong.
Usage: scripts/mutation-once.py NATIVE_DIR LIST_TSV OUT_DIR >> report.md
"""
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TESTS = 'dotnet/tests/QelcoreNet.Tests'
# A hung run counts as caught, as a timeout does in the mutation run; the whole suite takes a few seconds.
PATIENCE_SECONDS = 30


def mutants(path):
    listed = []
    with open(path, encoding='utf-8') as lines:
        for number, line in enumerate(lines, 1):
            if not line.strip() or line.startswith('#'):
                continue
            fields = line.rstrip('\n').split('\t')
            if len(fields) != 4:
                sys.exit(f'{path}:{number}: expected FILE, CODE, MUTATED CODE and WHAT IT BREAKS, tab-separated')
            listed.append((number, *fields))
    return listed


def copy_tree(tree):
    shutil.rmtree(tree, ignore_errors=True)
    files = subprocess.run(['git', 'ls-files', '-z', '--cached', '--others', '--exclude-standard'], cwd=ROOT,
                           check=True, capture_output=True).stdout
    for name in files.decode().split('\0'):
        if name and os.path.isfile(os.path.join(ROOT, name)):
            os.makedirs(os.path.join(tree, os.path.dirname(name)), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, name), os.path.join(tree, name))


def passes(tree, native):
    """Builds the tests of the copy and runs them in a new process; True when every test passed."""
    # The copy is no git clone: its version is not looked for in tags it does not have. A mutant may
    # leave a field unused, which is a warning, not a fault.
    build = subprocess.run(['dotnet', 'build', f'{TESTS}/QelcoreNet.Tests.csproj', '-c', 'Release', '-nologo',
                            '-v', 'quiet', f'-p:QelNativeDir={native}', '-p:MinVerSkip=true',
                            '-p:TreatWarningsAsErrors=false'],
                           cwd=tree, capture_output=True, text=True)
    if build.returncode != 0:
        sys.exit('the copy did not build:\n' + build.stdout[-3000:])
    program = os.path.join(tree, TESTS, 'bin/Release/net10.0/QelcoreNet.Tests.dll')
    try:
        run = subprocess.run(['dotnet', program, '-noLogo', '-noColor', '-stopOnFail'], cwd=os.path.dirname(program),
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=PATIENCE_SECONDS)
    except subprocess.TimeoutExpired:
        return False
    return run.returncode == 0


def main():
    native, listing, out = os.path.abspath(sys.argv[1]) + '/', sys.argv[2], os.path.abspath(sys.argv[3])
    tree = os.path.join(out, 'tree')
    copy_tree(tree)
    if not passes(tree, native):
        sys.exit('the tests fail on the unchanged copy')
    missed = []
    for number, file, code, mutated, breaks in mutants(listing):
        path = os.path.join(tree, 'dotnet/QelcoreNet', file)
        with open(path, encoding='utf-8') as source:
            original = source.read()
        if original.count(code) != 1:
            sys.exit(f'{listing}:{number}: `{code}` is not found once in {file}')
        with open(path, 'w', encoding='utf-8') as source:
            source.write(original.replace(code, mutated))
        try:
            if passes(tree, native):
                missed.append((file, code, mutated, breaks))
        finally:
            with open(path, 'w', encoding='utf-8') as source:
                source.write(original)
    count = len(mutants(listing))
    print('\n## Once per process, each mutant in a process of its own\n')
    print(f'{count - len(missed)} of {count} caught (dotnet/tests/Mutation/once-per-process.tsv).\n')
    for file, code, mutated, breaks in missed:
        print(f'- {file} `{code}` → `{mutated}` (would leave: {breaks}) — **open**')
    shutil.rmtree(tree, ignore_errors=True)


if __name__ == '__main__':
    main()

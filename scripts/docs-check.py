#!/usr/bin/env python3
"""Checks that the programs the documentation shows are the tested ones, and run as shown.

In any tracked Markdown file, a line `<!-- file: PATH -->` says that the fenced block
after it is the file PATH, byte for byte; `<!-- output: DIR/expected.txt -->` says the
same of the block after it, and that `dotnet run --project DIR` prints exactly that file.
Every program thus shown is compiled and run; a block edited in one place and not the
other, or a program whose output drifted, fails here.
Usage: scripts/docs-check.py NATIVE_DIR   (the folder of the native libraries, for QelNativeDir)
"""
import os
import re
import subprocess
import sys

MARKER = re.compile(r'^<!-- (file|output): (\S+) -->\n```[^\n]*\n(.*?)^```$', re.S | re.M)


def documents():
    listed = subprocess.run(['git', 'ls-files', '*.md'], capture_output=True, text=True, check=True)
    return listed.stdout.split()


def main():
    native = os.path.abspath(sys.argv[1]) + '/'
    failures, runs, blocks = [], [], 0
    for document in documents():
        with open(document, encoding='utf-8') as text:
            content = text.read()
        for kind, path, block in MARKER.findall(content):
            blocks += 1
            try:
                with open(path, encoding='utf-8') as shown:
                    if shown.read() != block:
                        failures.append(f'{document}: the block before {path} is not that file')
            except FileNotFoundError:
                failures.append(f'{document}: names {path}, which does not exist')
            if kind == 'output' and all(path != shown for _, shown in runs):
                runs.append((document, path))  # once, however many documents show it
        # A marker that a blank line or other text parts from its block would check nothing.
        stray = len(re.findall(r'^<!-- (?:file|output): ', content, re.M)) - len(MARKER.findall(content))
        if stray:
            failures.append(f'{document}: {stray} marker(s) not directly before a fenced block')
    for document, expected in runs:
        project = os.path.dirname(expected)
        run = subprocess.run(['dotnet', 'run', '--project', project, '-c', 'Release', f'-p:QelNativeDir={native}'],
                             capture_output=True, text=True)
        with open(expected, encoding='utf-8') as wanted:
            as_shown = run.returncode == 0 and run.stdout == wanted.read()
        if not as_shown:
            failures.append(f'{document}: {project} exited {run.returncode} printing:\n{run.stdout}{run.stderr}')
        print(f'ran {project}: {"as shown" if as_shown else "NOT as shown"}')
    print(f'docs: {blocks} blocks checked against their files, {len(runs)} programs run')
    for failure in failures:
        print('FAIL ' + failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Writes the mutation run's report: the score, the count of each outcome, each file's figures, and
every mutant that no test caught, either with the reason it is equivalent (the list beside the
configuration) or marked open.

A mutant is equivalent when no behaviour that a caller can observe tells it from the code: a test
that caught it would pin the code's wording, not what it does. An open mutant is a test to write.
Usage: scripts/mutation-report.py REPORT_JSON EQUIVALENTS_TSV > report.md
The equivalents file has one mutant a line: FILE<TAB>MUTATOR<TAB>SOURCE LINE<TAB>WHY, the file as
under dotnet/QelcoreNet/, the source line trimmed; every mutant of that mutator on that line matches.
The score's floor is Stryker's own (break-at in the configuration); this only reports.
"""
import collections
import json
import sys

CAUGHT = ('Killed', 'Timeout')
MISSED = ('Survived', 'NoCoverage')
ROOT = 'dotnet/QelcoreNet/'
# What the reason of the code's "Stryker disable once" comments names: the list of the mutants
# that are run each in a test program of their own instead.
ONCE = 'once-per-process.tsv'


def equivalents(path):
    reasons = {}
    with open(path, encoding='utf-8') as listed:
        for number, line in enumerate(listed, 1):
            if not line.strip() or line.startswith('#'):
                continue
            fields = line.rstrip('\n').split('\t')
            if len(fields) != 4:
                sys.exit(f'{path}:{number}: expected FILE, MUTATOR, SOURCE LINE and WHY, tab-separated')
            reasons[tuple(fields[:3])] = fields[3]
    return reasons


def main():
    report = json.load(open(sys.argv[1], encoding='utf-8'))
    reasons = equivalents(sys.argv[2])
    used = set()
    totals = collections.Counter()
    files, missed = [], []
    for path, content in sorted(report['files'].items()):
        name = path.split(ROOT, 1)[-1]
        lines = content['source'].split('\n')
        counts = collections.Counter(mutant['status'] for mutant in content['mutants'])
        totals.update(counts)
        files.append((name, counts))
        for mutant in content['mutants']:
            if mutant['status'] not in MISSED:
                continue
            line = mutant['location']['start']['line']
            key = (name, mutant['mutatorName'], lines[line - 1].strip())
            if key in reasons:
                used.add(key)
            missed.append((name, line, mutant, reasons.get(key)))

    caught = sum(totals[s] for s in CAUGHT)
    valid = caught + sum(totals[s] for s in MISSED)
    equivalent = sum(1 for *_, why in missed if why)
    print('# Mutation testing of QelcoreNet by QelcoreNet.Tests\n')
    print(f'Score: **{100 * caught / valid:.1f}%** ({caught} caught of {valid} mutants that compile and that'
          f' a test covers or should); without the {equivalent} equivalent ones:'
          f' **{100 * caught / max(valid - equivalent, 1):.1f}%**.\n')
    print('Outcomes: ' + ', '.join(f'{status} {count}' for status, count in totals.most_common()) + '.\n')
    once = sum(1 for content in report['files'].values() for mutant in content['mutants']
               if mutant['status'] == 'Ignored' and ONCE in (mutant.get('statusReason') or ''))
    print(f'Of the ignored, {once} are left to a test program each (below): code that runs once per process, '
          'and checks whose mutants leave the native side\'s state behind.\n')
    print('| file | caught | survived | not covered | score |')
    print('| --- | ---: | ---: | ---: | ---: |')
    for name, counts in files:
        hit = sum(counts[s] for s in CAUGHT)
        total = hit + sum(counts[s] for s in MISSED)
        if total:
            print(f'| {name} | {hit} | {counts["Survived"]} | {counts["NoCoverage"]} | {100 * hit / total:.0f}% |')
    print('\n## Mutants no test caught\n')
    open_count = 0
    for name, line, mutant, why in missed:
        verdict = f'equivalent: {why}' if why else '**open**'
        open_count += why is None
        replacement = mutant.get('replacement', '').replace('\n', ' ')[:60]
        print(f'- {name}:{line} {mutant["status"]} [{mutant["mutatorName"]}] `{replacement}` — {verdict}')
    stale = sorted(set(reasons) - used)
    if stale:
        print('\n## Listed as equivalent, no longer found (caught, or the line changed)\n')
        for name, mutator, source in stale:
            print(f'- {name} [{mutator}] `{source}`')
    print(f'\n{open_count} open, {equivalent} equivalent.')


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Checks every quoted #include of the product and test sources against the floors of the
README's "Layers" table.

A file may include its own folder, any folder on a lower floor, and the folders its row names as
"also sees" on its own floor. Files in tests/<folder>/ stand on the floor of <folder>. On floors 1
to 8 (the engine half) no file includes a GUI toolkit header. Prints one line per breach
(file:line, the included folder and both floors) and exits 1 when there is any.

usage: check-layers [root]     (root defaults to the checkout this script is in)
"""
import os
import re
import sys

ENGINE_TOP_FLOOR = 8
SOURCE_EXT = ('.h', '.hh', '.hpp', '.cpp', '.cc', '.y', '.l')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
QT_HEADER = re.compile(r'^(Q[A-Za-z]|qt[a-z]*/|Qt[A-Za-z]*/)')


def read_table(root):
    """Rows of the Layers table: (floor, [folders], [also-sees folders])."""
    path = os.path.join(root, 'README.md')
    rows, in_section = [], False
    with open(path, encoding='utf-8') as f:
        for line in f:
            if line.startswith('## '):
                in_section = line.strip() == '## Layers'
                continue
            if not in_section or not line.startswith('|'):
                continue
            cells = [c.strip() for c in line.strip().strip('|').split('|')]
            if len(cells) < 3 or not cells[0].isdigit():
                continue
            folders = re.findall(r'`([^`]+/)`', cells[1])
            also = re.findall(r'`([^`]+/)`', cells[2])
            rows.append((int(cells[0]), folders, also))
    if not rows:
        sys.exit(f'{path}: no "## Layers" table with rows "| floor | `folder/` | ... |"')
    return rows


def row_of(rel, rows):
    """The row whose folder is the longest prefix of a relative path, or None."""
    best, best_len = None, -1
    for row in rows:
        for folder in row[1]:
            if rel.startswith(folder) and len(folder) > best_len:
                best, best_len = (row, folder), len(folder)
    return best


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), '..'))
    rows = read_table(root)
    tops = {folder.split('/')[0] for row in rows for folder in row[1]}
    breaches = 0
    for top in sorted(tops | {'tests'}):
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith('.'))
            for name in sorted(filenames):
                if not name.endswith(SOURCE_EXT):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, '/')
                own_rel = rel[len('tests/'):] if rel.startswith('tests/') else rel
                own = row_of(own_rel, rows)
                if own is None:
                    continue  # tests/support, tests/interop and the like
                (floor, folders, also), _ = own
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(2)
                        if m.group(1) == '<':
                            if floor <= ENGINE_TOP_FLOOR and QT_HEADER.match(target):
                                print(f'{rel}:{number}: includes GUI toolkit header <{target}> '
                                      f'on floor {floor} (the engine half, floors 1 to '
                                      f'{ENGINE_TOP_FLOOR}, stays free of it)')
                                breaches += 1
                            continue
                        if target.split('/')[0] not in tops:
                            continue
                        inc = row_of(target, rows)
                        if inc is None:
                            print(f'{rel}:{number}: includes "{target}", whose folder is not in '
                                  f'the Layers table')
                            breaches += 1
                            continue
                        (inc_floor, inc_folders, _), inc_folder = inc
                        if inc_floor < floor or inc_folders == folders or inc_folder in also:
                            continue
                        print(f'{rel}:{number}: includes "{target}": floor {floor} '
                              f'({own[1]}) may not see floor {inc_floor} ({inc_folder})')
                        breaches += 1
    if breaches:
        print(f'check-layers: {breaches} include(s) break the floors')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""The layer check on a small fixture tree: a clean tree passes; an include that reaches up, one
into a sibling row of the same floor, an unlisted folder and a GUI header in the engine half are
each named with file, line and floors."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check_layers.py')

README = """# fixture
## Layers
| floor | folders | also sees | what |
|---|---|---|---|
| 1 | `platform/rtl/` | | base |
| 2 | `core/` | | core |
| 4 | `console/` | | console |
| 4 | `model/` | `console/` | model |
| 7 | `engine/` | | engine |
## Other
| 1 | `ignored/` | | not part of the table |
"""


def tree(files):
    root = tempfile.mkdtemp(prefix='layers-')
    files = dict(files)
    files['README.md'] = README
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(text)
    return root


def run(root):
    p = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return p.returncode, p.stdout


CLEAN = {
    'platform/rtl/a.h': '#pragma once\n',
    'core/b.h': '#include "platform/rtl/a.h"\n#include <vector>\n',
    'console/c.h': '#include "core/b.h"\n',
    'model/d.h': '#include "console/c.h"\n#include "core/b.h"\n',
    'engine/e.cpp': '#include "model/d.h"\n#include <QWidget>\n',
    'tests/core/t.cpp': '#include "core/b.h"\n#include "tests/support/x.h"\n',
}


def main():
    failures = []

    def expect(name, files, code, *pieces):
        rc, out = run(tree(files))
        if rc != code or any(p not in out for p in pieces):
            failures.append(f'{name}: rc {rc}, output:\n{out}')

    clean = dict(CLEAN)
    clean['engine/e.cpp'] = '#include "model/d.h"\n'
    expect('clean tree', clean, 0)
    expect('include reaching up', dict(clean, **{'core/b.h': '#pragma once\n\n#include "engine/e.cpp"\n'}),
           1, 'core/b.h:3', 'floor 2', 'floor 7', 'engine/')
    expect('sibling row on the same floor', dict(clean, **{'console/c.h': '#include "model/d.h"\n'}),
           1, 'console/c.h:1', 'floor 4', 'model/')
    expect('a test stands on its folder\'s floor',
           dict(clean, **{'tests/core/t.cpp': '#include "model/d.h"\n'}), 1, 'tests/core/t.cpp:1',
           'floor 2', 'floor 4')
    expect('folder missing from the table', dict(clean, **{'core/b.h': '#include "platform/win/w.h"\n'}),
           1, 'core/b.h:1', 'not in the Layers table')
    expect('GUI header in the engine half', CLEAN, 1, 'engine/e.cpp:2', '<QWidget>', 'floor 7')
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

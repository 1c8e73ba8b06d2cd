#!/usr/bin/python3
"""Fails when program code opens a file or a library by name outside src/platform/.

Usage: check_file_opens.py [--root DIR]
A path handed to fopen, the database engine, the dynamic loader, the archive
or sound-file libraries as narrow text breaks on Windows for names outside the
system's code page; those opens belong behind the platform layer, which knows
each system's form of a path. Tests (*_test.cpp, testing/ folders) may keep
simple fixtures. Prints one line per offending call and exits 1, or exits 0.
"""
import argparse
import pathlib
import re
import sys

CALLS = re.compile(r'\b(fopen|sqlite3_open\w*|dlopen|archive_read_open_filename|sf_open)\s*\(')

# Files that still open by name below or beside the platform layer, each to be
# moved behind it. The list may only shrink: an entry whose file no longer
# opens anything by name fails the check until it is taken out.
PENDING = {
    'src/common/archive_extract.cpp': 'archive reading and entry writing, below the platform layer',
    'src/common/sqlite.cpp': 'the database wrapper, below the platform layer (it hands SQLite the UTF-8 name)',
}


def is_test_code(relative):
    return relative.name.endswith('_test.cpp') or 'testing' in relative.parts


def problems(root):
    found = []
    seen = set()
    for top in ('src', 'app'):
        base = root / top
        if not base.is_dir():
            continue
        for path in sorted(base.rglob('*')):
            if path.suffix not in ('.h', '.cpp', '.c') or not path.is_file():
                continue
            relative = path.relative_to(root)
            if relative.parts[:2] == ('src', 'platform') or is_test_code(relative):
                continue
            key = relative.as_posix()
            for number, line in enumerate(path.read_text(errors='replace').splitlines(), 1):
                code = line.split('//', 1)[0]
                match = CALLS.search(code)
                if not match:
                    continue
                if key in PENDING:
                    seen.add(key)
                    continue
                found.append(f"{key}:{number}: {match.group(1)}() opens by name outside src/platform/ "
                             "(open it through the platform layer)")
    for key in sorted(PENDING):
        if key not in seen and (root / key).is_file():
            found.append(f"{key}: no longer opens anything by name; take it out of PENDING in {pathlib.Path(__file__).name}")
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--root', default=str(pathlib.Path(__file__).resolve().parent.parent))
    args = parser.parse_args()
    found = problems(pathlib.Path(args.root))
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/python3
"""Fails when a file includes a folder its own folder may not use.

Usage: check_layers.py [--root DIR] [--layers FILE]
The allowed graph is read from tools/layers.txt (see its header): which folder
of src/ (and which folder beside it: app/, bench/, fuzz/) may include which,
and which sub-folders only some code may include. Prints one line per
offending include and exits 1, or exits 0 when every include is allowed.
Also runs check_file_opens.py over the same tree: opening files and libraries
by name belongs to the platform layer as well.
"""
import argparse
import fnmatch
import pathlib
import re
import sys

import check_file_opens

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = ('.h', '.cpp', '.in')
# Folders beside src/ whose files are checked as well.
OUTER_FOLDERS = ('app', 'bench', 'fuzz')


class Layers:
    def __init__(self):
        self.graph = {}      # folder -> folders directly below it
        self.only = []       # (sub-folder pattern, places that may include it)
        self.tests = []      # places that count as test code


def fail(message):
    sys.exit(message)


def read_layers(path):
    layers = Layers()
    for number, raw in enumerate(path.read_text().splitlines(), 1):
        line = raw.split('#', 1)[0].strip()
        if not line:
            continue
        if ':' not in line:
            fail(f"{path}:{number}: expected 'folder: folders below it'")
        head, rest = line.split(':', 1)
        head, words = head.strip(), rest.split()
        if head == 'tests':
            layers.tests += words
        elif head.startswith('only '):
            pattern = head[len('only '):].strip()
            if '/' not in pattern or not words:
                fail(f"{path}:{number}: expected 'only folder/sub-folder: places that may include it'")
            layers.only.append((pattern.split('/'), words))
        else:
            if head in layers.graph:
                fail(f"{path}:{number}: {head} is listed twice")
            layers.graph[head] = words
    for name, deps in layers.graph.items():
        for dep in deps:
            if dep not in layers.graph:
                fail(f"{path}: {name} builds on {dep}, which is not listed")
            if dep in OUTER_FOLDERS:
                fail(f"{path}: {name} builds on {dep}, which nothing may include")
    return layers


def closure(graph):
    allowed = {}
    visiting = set()

    def visit(name, trail):
        if name in allowed:
            return allowed[name]
        if name in visiting:
            fail("layers form a cycle: " + " -> ".join(trail + [name]))
        visiting.add(name)
        below = set()
        for dep in graph[name]:
            below.add(dep)
            below |= visit(dep, trail + [name])
        visiting.discard(name)
        allowed[name] = below
        return below

    for name in graph:
        visit(name, [])
    return allowed


def within(relative, place):
    """Whether the root-relative file lies at or below `place` (a path that may hold `*`)."""
    parts = place.split('/')
    return len(parts) <= len(relative.parts) and all(
        fnmatch.fnmatchcase(part, pattern) for part, pattern in zip(relative.parts, parts))


def is_test_code(relative, layers):
    return check_file_opens.is_test_code(relative) or any(within(relative, place) for place in layers.tests)


def restricted_include(relative, target, layers):
    """The sub-folder pattern that forbids `relative` to include `target`, if any."""
    folders = target.split('/')[:-1]
    for pattern, places in layers.only:
        if len(folders) < len(pattern):
            continue
        if not all(fnmatch.fnmatchcase(f, p) for f, p in zip(folders, pattern)):
            continue
        own = 'src/' + '/'.join(folders[:len(pattern)])
        if within(relative, own):
            continue
        if any(within(relative, place) for place in places if place != 'tests'):
            continue
        if 'tests' in places and is_test_code(relative, layers):
            continue
        return '/'.join(pattern)
    return None


def files_to_check(root):
    for top in ('src',) + OUTER_FOLDERS:
        yield from sorted((root / top).rglob('*'))


def main():
    parser = argparse.ArgumentParser()
    here = pathlib.Path(__file__).resolve().parent
    parser.add_argument('--root', default=str(here.parent))
    parser.add_argument('--layers', default=None)
    args = parser.parse_args()
    root = pathlib.Path(args.root)
    layers_path = pathlib.Path(args.layers) if args.layers else root / 'tools' / 'layers.txt'
    layers = read_layers(layers_path)
    allowed = closure(layers.graph)

    src = root / 'src'
    problems = []
    for path in files_to_check(root):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        relative = path.relative_to(root)
        if relative.parts[0] == 'src':
            if len(relative.parts) == 2:
                continue  # files directly in src/ (none expected)
            folder, shown = relative.parts[1], f"src/{relative.parts[1]}"
        else:
            folder, shown = relative.parts[0], f"{relative.parts[0]}/"
        if folder not in allowed:
            problems.append(f"{relative}: folder {shown} is not in {layers_path.name}")
            continue
        for number, line in enumerate(path.read_text(errors='replace').splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or '/' not in match.group(1):
                continue
            target = match.group(1)
            top = target.split('/', 1)[0]
            if not (src / top).is_dir():
                continue
            if top != folder and top not in allowed[folder]:
                problems.append(f"{relative}:{number}: {shown} may not include "
                                f"\"{top}/...\" (see {layers_path.name})")
                continue
            pattern = restricted_include(relative, target, layers)
            if pattern:
                problems.append(f"{relative}:{number}: only the places named for {pattern} in "
                                f"{layers_path.name} may include \"{target}\"")
    problems += check_file_opens.problems(root)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/python3
"""Fails when a file under src/ includes a folder its own folder may not use.

Usage: check_layers.py [--root DIR] [--layers FILE]
The allowed graph is read from tools/layers.txt (see its header). Prints one
line per offending include and exits 1, or exits 0 when every edge is allowed.
Also runs check_file_opens.py over the same tree: opening files and libraries
by name belongs to the platform layer as well.
"""
import argparse
import pathlib
import re
import sys

import check_file_opens

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')


def read_layers(path):
    graph = {}
    for number, raw in enumerate(path.read_text().splitlines(), 1):
        line = raw.split('#', 1)[0].strip()
        if not line:
            continue
        if ':' not in line:
            sys.exit(f"{path}:{number}: expected 'folder: folders below it'")
        name, deps = line.split(':', 1)
        name = name.strip()
        if name in graph:
            sys.exit(f"{path}:{number}: {name} is listed twice")
        graph[name] = deps.split()
    for name, deps in graph.items():
        for dep in deps:
            if dep not in graph:
                sys.exit(f"{path}: {name} builds on {dep}, which is not listed")
    return graph


def closure(graph):
    allowed = {}
    visiting = set()

    def visit(name, trail):
        if name in allowed:
            return allowed[name]
        if name in visiting:
            sys.exit("layers form a cycle: " + " -> ".join(trail + [name]))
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


def main():
    parser = argparse.ArgumentParser()
    here = pathlib.Path(__file__).resolve().parent
    parser.add_argument('--root', default=str(here.parent))
    parser.add_argument('--layers', default=None)
    args = parser.parse_args()
    root = pathlib.Path(args.root)
    layers = pathlib.Path(args.layers) if args.layers else root / 'tools' / 'layers.txt'
    allowed = closure(read_layers(layers))

    src = root / 'src'
    problems = []
    for path in sorted(src.rglob('*')):
        if path.suffix not in ('.h', '.cpp', '.in') or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        if len(path.relative_to(src).parts) == 1:
            continue  # files directly in src/ (none expected)
        if folder not in allowed:
            problems.append(f"{path.relative_to(root)}: folder src/{folder} is not in {layers.name}")
            continue
        for number, line in enumerate(path.read_text(errors='replace').splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if not (src / target).is_dir() or target == folder:
                continue
            if target not in allowed[folder]:
                problems.append(f"{path.relative_to(root)}:{number}: src/{folder} may not include "
                                f"\"{target}/...\" (see {layers.name})")
    problems += check_file_opens.problems(root)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

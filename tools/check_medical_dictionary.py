#!/usr/bin/env python3
"""Checks the built-in medical dictionary pack against its stated shape:
size, line ends, sections and their term counts, repeats, lengths, capitals."""
import sys
from pathlib import Path

PATH = Path(__file__).resolve().parent.parent / "src/phrases/data/medical_terms.txt"
SECTIONS = [
    ("Drug generic names", 220),
    ("Drug brand names", 110),
    ("Standard abbreviations and shorthand", 130),
    ("Symptoms and clinical findings", 90),
    ("Conditions and diagnoses", 140),
    ("Anatomy", 102),
    ("Procedures, specialties and miscellaneous clinical terms", 124),
    ("Common exam, procedure and medication words", 16),
]


def check(path):
    data = path.read_bytes()
    problems = []

    def expect(what, got, want):
        if got != want:
            problems.append(f"{what}: {got}, expected {want}")

    expect("bytes", len(data), 12140)
    expect("ASCII only", all(b < 0x80 for b in data), True)
    expect("every line ends with CR LF", data.count(b"\n"), data.count(b"\r\n"))
    expect("bare CR", data.replace(b"\r\n", b"").count(b"\r"), 0)
    expect("ends with CR LF", data.endswith(b"\r\n"), True)
    lines = data.decode("ascii").split("\r\n")[:-1]
    expect("lines", len(lines), 972)
    expect("first line", lines[0] if lines else "", "# label: Medical Terminology")
    # The header comment, then for every section a heading between two ruled lines.
    expect("header comment lines", sum(l.startswith("#") for l in lines[:7]), 7)

    terms, sections, current = [], [], None
    i = 7
    while i < len(lines):
        line = lines[i].strip()
        if line.startswith("#"):
            ruled = set(line[1:].strip()) <= set("=-")
            if ruled and i + 2 < len(lines) and set(lines[i + 2].strip()[1:].strip()) <= set("=-"):
                current = [lines[i + 1].strip()[1:].strip(), 0]
                sections.append(current)
                i += 3
                continue
        elif line:
            if current is None:
                problems.append(f"term before any section: {line}")
            else:
                current[1] += 1
            terms.append(line)
        i += 1
    expect("sections", [tuple(s) for s in sections], SECTIONS)
    expect("term lines", len(terms), 932)
    expect("distinct terms", len(set(terms)), 927)
    expect("distinct terms ignoring case", len({t.lower() for t in terms}), 910)
    expect("longest term", max(map(len, terms)) <= 20, True)
    expect("terms with a space", sum(" " in t for t in terms), 1)
    expect("terms with capitals", sum(any(c.isupper() for c in t) for t in terms), 217)
    return problems


if __name__ == "__main__":
    problems = check(Path(sys.argv[1]) if len(sys.argv) > 1 else PATH)
    for p in problems:
        print("medical dictionary:", p)
    print("medical dictionary: ok" if not problems else f"medical dictionary: {len(problems)} problem(s)")
    sys.exit(1 if problems else 0)

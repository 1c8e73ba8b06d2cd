#!/usr/bin/env bash
# The lines changed since .clang-format was last changed must be as clang-format
# writes them; the tree before that is left as it was (formatting it whole
# would churn every file). Run from anywhere; exits non-zero with the diff that
# would fix the changed lines. With --fix it formats those lines in place.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || true)
[ -n "$format" ] || { echo "check_format: clang-format-14 is not installed (scripts/setup installs it)" >&2; exit 1; }
base=$(git log -1 --format=%H -- .clang-format)
[ -n "$base" ] || { echo "check_format: .clang-format has no commit" >&2; exit 1; }
changes=$(git -c core.quotepath=off diff -U0 --no-color "$base" -- '*.cpp' '*.h' | \
  python3 -c '
import re, sys
files = {}
name = None
for line in sys.stdin:
    if line.startswith("+++ "):
        path = line[4:].strip()
        name = None if path == "/dev/null" else path[2:]
    elif line.startswith("@@") and name:
        m = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
        start, count = int(m.group(1)), int(m.group(2) or 1)
        if count:
            files.setdefault(name, []).append((start, start + count - 1))
for name, ranges in files.items():
    print(name + "\t" + " ".join(f"--lines={a}:{b}" for a, b in ranges))
')
fix=false
[ "${1:-}" = --fix ] && fix=true
status=0
while IFS=$'\t' read -r file lines; do
  [ -n "$file" ] && [ -f "$file" ] || continue
  # shellcheck disable=SC2086
  if $fix; then
    "$format" --style=file -i $lines "$file"
  elif ! diff -u --label "$file" --label "$file (formatted)" "$file" <("$format" --style=file $lines "$file"); then
    status=1
  fi
done <<< "$changes"
[ "$status" = 0 ] || echo "check_format: the lines above differ from .clang-format's style (tools/check_format.sh --fix formats them)" >&2
exit "$status"

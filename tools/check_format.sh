#!/usr/bin/env bash
# Checks that the C and C++ lines changed since a base commit follow
# .clang-format. The base is the first argument, else the commit named in
# tools/format-base (older code is brought in line as it is touched).
# Exits 0 when the changed lines are formatted, 1 with the diff when not,
# and 77 (skipped) outside a git checkout or without clang-format.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top" || exit 1
command -v git-clang-format >/dev/null || { echo "format: git-clang-format is missing"; exit 77; }
git rev-parse --git-dir >/dev/null 2>&1 || { echo "format: not a git checkout"; exit 77; }
base=${1:-$(tr -d '[:space:]' < tools/format-base)}
git cat-file -e "$base^{commit}" 2>/dev/null || { echo "format: base $base is not in this clone"; exit 77; }
# Generated and imported sources keep their own layout.
diff=$(git clang-format --quiet --diff --extensions c,cc,h "$base" -- \
         src deps include app test bench tools 2>&1)
if [[ -z "$diff" || "$diff" == "no modified files to format" || "$diff" == *"did not modify any files"* ]]; then
  echo "format: the lines changed since ${base:0:12} are formatted"
  exit 0
fi
printf '%s\n' "$diff"
echo "format: lines changed since ${base:0:12} differ from .clang-format (run: git clang-format $base)"
exit 1

#!/usr/bin/env bash
# Every file of the project has a plain name: a slip of a shell command once
# committed a fragment of a script as a file name, and a fresh clone showed it
# first. Names may hold letters, digits and . _ - + @ and the folder slash.
set -u
src=${1:?usage: plain_names_test.sh SOURCE_DIR}
cd "$src" || exit 1
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  names=$(git ls-files -z --cached --others --exclude-standard | tr '\0' '\n')
else
  names=$(find . -path ./build -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||')
fi
odd=$(printf '%s\n' "$names" | grep -v -E '^[A-Za-z0-9._/+@-]*$')
if [ -n "$odd" ]; then
  echo "files whose names are not plain (rename or remove them):"
  printf '%s\n' "$odd" | head -n 20 | cat -A
  exit 1
fi
echo "all $(printf '%s\n' "$names" | grep -c .) file names are plain"

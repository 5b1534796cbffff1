#!/usr/bin/env bash
# Checks the C and C++ sources against .clang-format, or applies it:
#   scripts/format.sh              # lists the files that differ; status 1 if any
#   scripts/format.sh --fix        # reformats them in place
#   scripts/format.sh [--fix] FILE...   # only these files
# Files are the tracked *.c, *.h, *.cpp and *.hpp of the tree. Needs
# clang-format 14 or later (the newest installed is taken).
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
if [[ ${1:-} == --fix ]]; then
  fix=1
  shift
fi

format=""
for candidate in clang-format clang-format-{19,18,17,16,15,14}; do
  if command -v "$candidate" >/dev/null; then
    version=$("$candidate" --version | sed -n 's/.*version \([0-9]*\).*/\1/p')
    if [[ -n $version && $version -ge 14 ]]; then
      format=$candidate
      break
    fi
  fi
done
if [[ -z $format ]]; then
  echo "format.sh: clang-format 14 or later is needed (apt-get install clang-format)" >&2
  exit 2
fi

if [[ $# -gt 0 ]]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.c' '*.h' '*.cpp' '*.hpp')
fi

differ=0
for f in "${files[@]}"; do
  if [[ $fix == 1 ]]; then
    "$format" -i --style=file "$f"
  elif ! "$format" --style=file "$f" | cmp -s - "$f"; then
    echo "$f"
    differ=1
  fi
done
if [[ $differ == 1 ]]; then
  echo "format.sh: these files differ from .clang-format; scripts/format.sh --fix FILE... reformats them" >&2
  exit 1
fi

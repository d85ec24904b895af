#!/usr/bin/env bash
# Formats the project's C++ sources with clang-format: the kit, the platform
# stand-ins, the test support and the benchmarks by the top-level
# .clang-format, the application and the simulator by their own (JUCE's
# style). Only files git tracks are touched.
#   bash scripts/format.sh          rewrite the files in place
#   bash scripts/format.sh --check  change nothing; list the files that differ and fail if any does
set -euo pipefail
cd "$(dirname "$0")/.."

mode=fix
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null; then
  echo "format: $format not found (scripts/setup.sh installs clang-format)" >&2
  exit 1
fi

mapfile -d '' files < <(git ls-files -z -- 'kit' 'platform' 'tests' 'bench' 'app' 'sim' |
  grep -zE '\.(c|cc|cpp|h|hpp)$' || true)
if [ ${#files[@]} -eq 0 ]; then
  exit 0
fi

if [ "$mode" = fix ]; then
  # Each file finds the .clang-format nearest to it.
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$format" -i --style=file
  exit 0
fi

differ=0
for f in "${files[@]}"; do
  if ! "$format" --style=file "$f" | cmp -s - "$f"; then
    echo "format: $f differs"
    differ=1
  fi
done
exit $differ

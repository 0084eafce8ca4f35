#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) and runs each over its committed corpus
# folder fuzz/corpus/<target>. A crash, leak, timeout or out-of-memory fails the run.
#
#   fuzz.sh                    a short run of each (5 s): replays the corpus and fuzzes a
#                              little, enough to catch a regression; the test command's
#   fuzz.sh --long [SECONDS]   each for SECONDS (600 by default), by hand or on a schedule
#   fuzz.sh --long [SECONDS] --merge
#                              the same, then adds to the corpus the new inputs that reach
#                              code the corpus did not
#   TARVIX_FUZZ_SECONDS=N      the seconds of each run, whatever the mode
#   TARVIX_FUZZ_ONLY=NAME      one target only
# Without --merge new inputs go to a scratch folder, so the repository is not touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=5
merge=0
while [ $# -gt 0 ]; do
  case $1 in
    --long)
      seconds=600
      if [[ ${2:-} =~ ^[0-9]+$ ]]; then seconds=$2; shift; fi
      ;;
    --merge) merge=1 ;;
    *) echo "usage: fuzz.sh [--long [SECONDS] [--merge]]" >&2; exit 2 ;;
  esac
  shift
done
seconds=${TARVIX_FUZZ_SECONDS:-$seconds}
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
passed=0
failed=0
for target in $(find build/fuzz/fuzz -maxdepth 3 -type f -name 'fuzz_*' -perm -u+x | sort); do
  name=$(basename "$target")
  if [ -n "${TARVIX_FUZZ_ONLY:-}" ] && [ "$name" != "$TARVIX_FUZZ_ONLY" ]; then continue; fi
  corpus="$root/fuzz/corpus/$name"
  mkdir -p "$scratch/$name" "$corpus"
  echo "== $name: ${seconds}s"
  if (cd "$scratch" && "$root/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=0 "$scratch/$name" "$corpus" > "$scratch/$name.log" 2>&1); then
    tail -n 1 "$scratch/$name.log"
    passed=$((passed + 1))
    if [ "$merge" = 1 ]; then
      # Only inputs that add coverage are copied into the committed corpus.
      (cd "$scratch" && "$root/$target" -merge=1 "$corpus" "$scratch/$name" > "$scratch/$name.merge.log" 2>&1) \
        && echo "== $name: corpus now $(find "$corpus" -type f | wc -l) inputs"
    fi
  else
    tail -n 40 "$scratch/$name.log"
    echo "== $name FAILED (the crashing input is in the log above)"
    failed=$((failed + 1))
    status=1
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status

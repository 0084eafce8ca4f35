#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) and runs each for a fixed time over its
# committed corpus folder fuzz/corpus/<target>; new inputs go to a scratch folder, so the
# repository is not touched. A crash, leak, timeout or out-of-memory fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${TARVIX_FUZZ_SECONDS:-30}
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
  mkdir -p "$scratch/$name" "fuzz/corpus/$name"
  echo "== $name: ${seconds}s"
  if (cd "$scratch" && "$root/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=0 "$scratch/$name" "$root/fuzz/corpus/$name" > "$scratch/$name.log" 2>&1); then
    tail -n 1 "$scratch/$name.log"
    passed=$((passed + 1))
  else
    tail -n 40 "$scratch/$name.log"
    echo "== $name FAILED (the crashing input is in the log above)"
    failed=$((failed + 1))
    status=1
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status

#!/usr/bin/env bash
# Start-up speed: the median wall time of `kelvane manifest verify` on the sample app over many runs.
# The tool is started many times in CI, so this must stay under 20 ms.
#   bench/startup.sh [runs (200)]
# Needs a built tree (KELVANE_BUILD_DIR, default ./build) with the kelvane target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
runs=${1:-200}
kelvane="$build/bin/kelvane"
[ -x "$kelvane" ] || { echo "startup.sh: build the kelvane target first ($kelvane)" >&2; exit 2; }

python3 - "$kelvane" "$root/examples/hello-app" "$runs" <<'PY'
import statistics, subprocess, sys, time
kelvane, app, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
args = [kelvane, "manifest", "verify", "--dir", app]
for _ in range(5):  # warm the file cache
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, check=True)
times = []
for _ in range(runs):
    start = time.perf_counter()
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, check=True)
    times.append((time.perf_counter() - start) * 1000)
times.sort()
median = statistics.median(times)
print(f"manifest verify start-up over {runs} runs: median {median:.2f} ms, "
      f"p10 {times[len(times) // 10]:.2f} ms, p90 {times[len(times) * 9 // 10]:.2f} ms")
sys.exit(0 if median < 20 else 1)
PY

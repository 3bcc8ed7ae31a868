# Shared by the bench scripts: a work folder, a test server that serves until its input closes, and
# alternating timed runs of two commands. Source it after `set -euo pipefail`.
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-bench-XXXXXX")
server_pid=
bench_cleanup() {
    exec 4>&- 2>/dev/null || true
    [ -z "$server_pid" ] || wait "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap bench_cleanup EXIT

# start_server PROGRAM [ARG...]: starts it with its input on a pipe held open here, waits for its
# first line "<port> <CA file>" and sets port and ca.
start_server() {
    mkfifo "$work/server.in"
    "$@" <"$work/server.in" >"$work/server.out" &
    server_pid=$!
    exec 4>"$work/server.in"
    for _ in $(seq 100); do [ -s "$work/server.out" ] && break; sleep 0.05; done
    read -r port ca <"$work/server.out"
}

# alternate RUNS NAME-A NAME-B -- COMMAND-A... -- COMMAND-B...: runs the two in turn, A B A B, so that
# both see the same machine, and prints each median and the ratio A/B of the medians.
alternate() {
    local runs=$1 a=$2 b=$3
    shift 4
    local first=() second=() seen=0
    for arg in "$@"; do
        if [ "$arg" = "--" ] && [ $seen -eq 0 ]; then seen=1; continue; fi
        if [ $seen -eq 0 ]; then first+=("$arg"); else second+=("$arg"); fi
    done
    printf '%q ' "${first[@]}" >"$work/first.cmd"
    printf '%q ' "${second[@]}" >"$work/second.cmd"
    python3 - "$runs" "$a" "$b" "$work/first.cmd" "$work/second.cmd" <<'PY'
import statistics, subprocess, sys, time
runs, names = int(sys.argv[1]), sys.argv[2:4]
commands = [open(path).read() for path in sys.argv[4:6]]
times = [[], []]
for _ in range(runs):
    for i, cmd in enumerate(commands):
        start = time.perf_counter()
        subprocess.run(["bash", "-c", cmd], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times[i].append(time.perf_counter() - start)
medians = [statistics.median(t) for t in times]
for name, t, m in zip(names, times, medians):
    print(f"{name}: median {m:.3f} s (min {min(t):.3f}, max {max(t):.3f})")
print(f"ratio {medians[0] / medians[1]:.2f}")
PY
}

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

# alternate RUNS NAME-A NAME-B [NAME-C...] -- COMMAND-A... -- COMMAND-B... [-- COMMAND-C...]: runs the
# commands in turn, A B C A B C, so that all see the same machine, and prints each median and the
# ratio of A's median to each other's.
alternate() {
    local runs=$1
    shift
    local names=()
    while [ "$1" != "--" ]; do names+=("$1"); shift; done
    shift
    local index=0 command=()
    for arg in "$@" --; do
        if [ "$arg" = "--" ]; then
            printf '%q ' "${command[@]}" >"$work/command$index"
            index=$((index + 1))
            command=()
        else
            command+=("$arg")
        fi
    done
    [ "$index" -eq "${#names[@]}" ] || { echo "alternate: ${#names[@]} names for $index commands" >&2; return 2; }
    python3 - "$runs" "$work" "${names[@]}" <<'PY'
import statistics, subprocess, sys, time
runs, work, names = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
commands = [open(f"{work}/command{i}").read() for i in range(len(names))]
times = [[] for _ in names]
for _ in range(runs):
    for i, cmd in enumerate(commands):
        start = time.perf_counter()
        subprocess.run(["bash", "-c", cmd], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times[i].append(time.perf_counter() - start)
medians = [statistics.median(t) for t in times]
for name, t, m in zip(names, times, medians):
    print(f"{name}: median {m:.3f} s (min {min(t):.3f}, max {max(t):.3f})")
for name, m in zip(names[1:], medians[1:]):
    print(f"ratio {names[0]} / {name}: {medians[0] / m:.2f}")
PY
}

# make_push_package OUT SIZE-MB: a package of version 1.0.0 whose server archive is SIZE-MB random
# bytes, in a gzip stream of stored blocks (compressing random bytes would only take time); the
# bytes are made as they are written, so a package of any size needs little memory.
make_push_package() {
    python3 - "$1" "$2" <<'PY'
import gzip, io, json, os, sys, tarfile
out, size = sys.argv[1], int(sys.argv[2]) * 1024 * 1024
manifest = json.dumps({"version": "1.0.0", "id": "0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e",
                       "package": {"server": {"launch": "main.js", "deploy": [], "nodeModules": []}}}).encode()
class Random(io.RawIOBase):
    def __init__(self, n): self.left = n
    def readable(self): return True
    def readinto(self, b):
        n = min(len(b), self.left, 1 << 20)
        b[:n] = os.urandom(n); self.left -= n
        return n
with gzip.open(out, "wb", compresslevel=0) as z, tarfile.open(fileobj=z, mode="w|", format=tarfile.PAX_FORMAT) as t:
    for name, n, data in (("server.tar.gz", size, Random(size)), ("vorn-manifest.json", len(manifest), io.BytesIO(manifest))):
        info = tarfile.TarInfo(name); info.size = n; info.mode = 0o644
        t.addfile(info, data)
PY
}

# push_token: a well-formed developer token, new each time.
push_token() {
    python3 -c 'import base64, os; print(base64.urlsafe_b64encode(os.urandom(48)).decode())'
}

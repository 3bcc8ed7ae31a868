#!/usr/bin/env bash
# Packaging speed and memory against GNU tar on the same generated app, and the memory of reading
# the manifest back out of a large package.
#   bench/package.sh [size-MB (200)] [large-package-MB (1024)]
# Needs a built tree (KELVANE_BUILD_DIR, default ./build) with the kelvane and package_manifest_read targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
size_mb=${1:-200}
large_mb=${2:-1024}
kelvane="$build/bin/kelvane"
reader="$build/bench/package_manifest_read"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# An app of about size_mb: thousands of small text-like files and a few large, half-compressible ones.
python3 - "$work/app" "$size_mb" <<'PY'
import os, random, sys, json
root, size_mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261221)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9))) for _ in range(2000)]
def text(n):
    out, total = [], 0
    while total < n:
        w = rng.choice(words); out.append(w); total += len(w) + 1
    return (' '.join(out))[:n].encode()
def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f: f.write(data)
budget = size_mb * 1024 * 1024
large = budget * 6 // 10
for i in range(4):
    n = large // 4
    write(f'{root}/server/lib/assets/blob{i}.bin', rng.randbytes(n // 2) + text(n - n // 2))
small_budget, used, i = budget - large, 0, 0
while used < small_budget:
    n = rng.randint(200, 40000)
    kind = i % 3
    if kind == 0: p = f'{root}/client/dist/chunk{i // 300}/f{i}.js'
    elif kind == 1: p = f'{root}/server/lib/mod{i // 300}/f{i}.js'
    else: p = f'{root}/node_modules/pkg{i // 50}/lib/f{i}.js'
    write(p, text(n)); used += n; i += 1
write(f'{root}/vorn-manifest.json', json.dumps({
    "version": "1.0.0", "id": "0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e",
    "package": {"client": {"deploy": "client/dist"},
                "server": {"launch": "server/lib/main.js", "deploy": ["server/lib"], "nodeModules": ["node_modules"]}}}).encode())
print(f'app: {i} small files, 4 large ones, {size_mb} MB')
PY
sync

measure() {  # prints "seconds peak-KB" of one command
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1
    cat "$work/time"
}

ours=$(measure "$kelvane" package --dir "$work/app" --out "$work/ours.pkg")
mkdir -p "$work/base"
t1=$(measure tar --format=posix -czf "$work/base/client.tar.gz" -C "$work/app/client/dist" .)
t2=$(measure tar --format=posix -czf "$work/base/server.tar.gz" -C "$work/app" server/lib node_modules)
cp "$work/app/vorn-manifest.json" "$work/base/"
t3=$(measure tar --format=posix -czf "$work/base/out.pkg" -C "$work/base" client.tar.gz server.tar.gz vorn-manifest.json)
python3 - "$ours" "$t1" "$t2" "$t3" <<'PY'
import sys
ours = [float(x) for x in sys.argv[1].split()]
base = sum(float(a.split()[0]) for a in sys.argv[2:])
print(f'package: {ours[0]:.2f} s, peak {ours[1] / 1024:.1f} MB; GNU tar: {base:.2f} s; ratio {ours[0] / base:.2f} (goal <= 1.2)')
print(f'memory goal (< 50 MB): {"met" if ours[1] < 50 * 1024 else "MISSED"}')
PY

# A package of about large_mb: an incompressible server archive, the manifest last.
mkdir -p "$work/large"
head -c "$((large_mb * 1024 * 1024))" /dev/urandom >"$work/large/server.tar.gz"
cp "$work/app/vorn-manifest.json" "$work/large/"
tar --format=posix -czf "$work/large.pkg" -C "$work/large" server.tar.gz vorn-manifest.json
rm "$work/large/server.tar.gz"
small=$(measure "$reader" "$work/ours.pkg")
big=$(measure "$reader" "$work/large.pkg")
python3 - "$small" "$big" "$(stat -c %s "$work/ours.pkg")" "$(stat -c %s "$work/large.pkg")" <<'PY'
import sys
s, b = [x.split() for x in sys.argv[1:3]]
print(f'manifest read: {int(sys.argv[3]) >> 20} MB package peak {int(s[1]) / 1024:.1f} MB in {s[0]} s; '
      f'{int(sys.argv[4]) >> 20} MB package peak {int(b[1]) / 1024:.1f} MB in {b[0]} s')
PY

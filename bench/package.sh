#!/usr/bin/env bash
# Packaging speed, processor time and memory against GNU tar (with gzip, and with pigz when it is
# installed) on the same generated app, on all the processors and limited to 4, 2 and 1 with
# taskset; and the memory of reading the manifest back out of a large package.
#   bench/package.sh [size-MB (200)] [large-package-MB (1024)] [runs (3)]
# Needs a built tree (KELVANE_BUILD_DIR, default ./build) with the kelvane and package_manifest_read
# targets, python3 and taskset. KELVANE_BASELINE names another kelvane binary (an older build) to
# compare wall and processor time with.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
size_mb=${1:-200}
large_mb=${2:-1024}
runs=${3:-3}
kelvane="$build/bin/kelvane"
reader="$build/bench/package_manifest_read"
source "$root/bench/common.sh"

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

# The same work three ways: the package, or GNU tar making both inner archives and then the package.
python3 - "$work" "$runs" "$kelvane" "${KELVANE_BASELINE:-}" <<'PY'
import os, shutil, statistics, subprocess, sys, time
work, runs, kelvane, baseline = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
app, out = f'{work}/app', f'{work}/out'
os.makedirs(out, exist_ok=True)
shutil.copy(f'{app}/vorn-manifest.json', out)

def tar_steps(compress):
    return [['tar', '--format=posix', *compress, '-cf', f'{out}/client.tar.gz', '-C', f'{app}/client/dist', '.'],
            ['tar', '--format=posix', *compress, '-cf', f'{out}/server.tar.gz', '-C', app, 'server/lib', 'node_modules'],
            ['tar', '--format=posix', *compress, '-cf', f'{out}/tar.pkg', '-C', out,
             'client.tar.gz', 'server.tar.gz', 'vorn-manifest.json']]

tools = {'kelvane': [[kelvane, 'package', '--dir', app, '--out', f'{out}/ours.pkg']]}
if baseline:
    tools['baseline'] = [[baseline, 'package', '--dir', app, '--out', f'{out}/baseline.pkg']]
tools['tar -z'] = tar_steps(['-z'])
if shutil.which('pigz'):
    tools['tar -I pigz'] = tar_steps(['-I', 'pigz'])
else:
    print('pigz is not installed: no line for tar -I pigz')

def run(steps, cpus):
    """Wall seconds, processor seconds (user and system, children included) and peak KB of the steps."""
    wall = cpu = peak = 0
    for argv in steps:
        if cpus:
            argv = ['taskset', '-c', cpus] + argv
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall += time.perf_counter() - start
        if status != 0:
            sys.exit(f'failed: {" ".join(argv)}')
        cpu += usage.ru_utime + usage.ru_stime
        peak = max(peak, usage.ru_maxrss)
    return wall, cpu, peak

available = sorted(os.sched_getaffinity(0))
settings = [('all', len(available), None)]
for n in (4, 2, 1):
    if n < len(available) and shutil.which('taskset'):
        settings.append((str(n), n, ','.join(str(c) for c in available[:n])))

for name, steps in tools.items():  # warm the file cache, check every tool works
    run(steps, None)
results = {}
for label, n, cpus in settings:
    figures = {name: [] for name in tools}
    for _ in range(runs):  # in turn, so that all see the same machine
        for name, steps in tools.items():
            figures[name].append(run(steps, cpus))
    results[label] = {name: [statistics.median(f[i] for f in fs) for i in range(3)] for name, fs in figures.items()}
    print(f'{n} processor{"s" if n > 1 else ""} ({label}), median of {runs}:')
    for name, (wall, cpu, peak) in results[label].items():
        print(f'  {name:12} wall {wall:6.2f} s  processor {cpu:6.2f} s  peak {peak / 1024:6.1f} MB')

def goal(text, met):
    print(f'{text}: {"met" if met else "MISSED"}')
print('goals:')
for label, figures in results.items():
    ours = figures['kelvane']
    if 'tar -I pigz' in figures and label != '1':
        ratio = ours[0] / figures['tar -I pigz'][0]
        goal(f'  {label} processors: wall {ratio:.2f} of tar -I pigz (<= 1.0)', ratio <= 1.0)
    if 'baseline' in figures:
        base = figures['baseline']
        print(f'  {label} processor{"" if label == "1" else "s"}: wall {ours[0] / base[0]:.2f}, processor time {ours[1] / base[1]:.2f} of the baseline')
if 'baseline' in results.get('1', {}):
    ratio = results['1']['kelvane'][0] / results['1']['baseline'][0]
    goal(f'  1 processor: wall {ratio:.2f} of the baseline (the same speed)', ratio <= 1.05)
if 'baseline' in results['all']:
    ratio = results['all']['kelvane'][1] / results['all']['baseline'][1]
    goal(f'  processor time on all processors {ratio:.2f} of the baseline (<= 1.1)', ratio <= 1.1)
one = results.get('1', results['all'])
ratio = one['kelvane'][0] / one['tar -z'][0]
goal(f'  1 processor: wall {ratio:.2f} of tar -z (<= 1.2)', ratio <= 1.2)
peak = max(figures['kelvane'][2] for figures in results.values())
goal(f'  peak memory {peak / 1024:.1f} MB (< 100 MB)', peak < 100 * 1024)
PY

# A package of about large_mb: an incompressible server archive, the manifest last.
measure() {  # prints "seconds peak-KB" of one command
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1
    cat "$work/time"
}
mkdir -p "$work/large"
head -c "$((large_mb * 1024 * 1024))" /dev/urandom >"$work/large/server.tar.gz"
cp "$work/app/vorn-manifest.json" "$work/large/"
tar --format=posix -czf "$work/large.pkg" -C "$work/large" server.tar.gz vorn-manifest.json
rm "$work/large/server.tar.gz"
small=$(measure "$reader" "$work/out/ours.pkg")
big=$(measure "$reader" "$work/large.pkg")
python3 - "$small" "$big" "$(stat -c %s "$work/out/ours.pkg")" "$(stat -c %s "$work/large.pkg")" <<'PY'
import sys
s, b = [x.split() for x in sys.argv[1:3]]
print(f'manifest read: {int(sys.argv[3]) >> 20} MB package peak {int(s[1]) / 1024:.1f} MB in {s[0]} s; '
      f'{int(sys.argv[4]) >> 20} MB package peak {int(b[1]) / 1024:.1f} MB in {b[0]} s')
PY

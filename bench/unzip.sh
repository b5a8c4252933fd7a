#!/usr/bin/env bash
# Unpacking benchmark: a code-host-style archive (~200 MB, ~20,000 entries, with executables and
# links) made from system folders, unpacked by vesk-unzip (two threads and one), Info-ZIP's unzip
# and bsdtar into fresh folders, then again held to one core. RUNS runs of each (3 unless set);
# the median wall time and the highest peak memory side by side, and the ratios against the goals.
#   bench/unzip.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-3}
tool="$build/vesk-unzip"
[ -x "$tool" ] || { echo "bench/unzip: build $tool first (./dev bench unzip)" >&2; exit 1; }

need=()
command -v unzip >/dev/null || need+=(unzip)
command -v bsdtar >/dev/null || need+=(libarchive-tools)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-bench-unzip.XXXXXX")
trap 'rm -rf "$work"' EXIT
archive="$work/src.zip"

# Plain files and folders as MS-DOS entries, executables and links as Unix entries, all under
# one top folder: the shape the code host gives.
python3 - "$archive" <<'PY'
import os, stat, sys, zipfile
out = sys.argv[1]
# (folder, stop taking from it once the archive holds this many files): headers and scripts,
# small compressed pages for the count, then binaries (executables, links) for the bulk.
roots = [("/usr/include", 20000), ("/usr/share/perl", 20000), ("/usr/lib/python3.11", 20000),
         ("/usr/share/man", 18500), ("/usr/bin", 20000)]
max_files, max_bytes = 20000, 200 * 1024 * 1024
files = links = execs = 0
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    def add_dir(name):
        zi = zipfile.ZipInfo(name + "/"); zi.create_system = 0; zi.external_attr = 0x10
        z.writestr(zi, b"")
    add_dir("bench-main")
    done = False
    for root, cap in roots:
        for d, dirs, names in os.walk(root):
            if files >= cap: break
            dirs.sort(); names.sort()
            rel = "bench-main" + d
            add_dir(rel)
            for n in names:
                if files >= cap: break
                p = os.path.join(d, n)
                try:
                    st = os.lstat(p)
                    zi = zipfile.ZipInfo(rel + "/" + n, (2020, 1, 1, 0, 0, 0))
                    if stat.S_ISLNK(st.st_mode):
                        zi.create_system = 3; zi.external_attr = (0o120777) << 16
                        z.writestr(zi, os.readlink(p)); links += 1
                    elif stat.S_ISREG(st.st_mode):
                        data = open(p, "rb").read()
                        if st.st_mode & 0o111:
                            zi.create_system = 3; zi.external_attr = (stat.S_IFREG | 0o755) << 16; execs += 1
                        else:
                            zi.create_system = 0; zi.external_attr = 0
                        zi.compress_type = zipfile.ZIP_DEFLATED
                        z.writestr(zi, data)
                    else:
                        continue
                except OSError:
                    continue
                files += 1
                if files >= max_files or z.fp.tell() >= max_bytes:
                    done = True; break
            if done: break
        if done: break
print(f"archive: {os.path.getsize(out) / 1e6:.0f} MB, {files} entries ({execs} executables, {links} links)")
PY

run() {  # name OUT_DIR command...: RUNS runs, each into OUT_DIR made empty first
  local name=$1 out=$2 i secs kb all=() top=0; shift 2
  for ((i = 0; i < runs; i++)); do
    rm -rf "$out"; mkdir -p "$out"
    sync; echo 3 > /proc/sys/vm/drop_caches 2>/dev/null || true
    cat "$archive" > /dev/null   # the archive warm, as after a download
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { echo "$name failed:"; cat "$work/err"; }
    read -r secs kb < "$work/time"
    all+=("$secs")
    ((kb > top)) && top=$kb
  done
  secs=$(printf '%s\n' "${all[@]}" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
  awk -v n="$name" -v s="$secs" -v k="$top" -v a="${all[*]}" 'BEGIN { printf "%-30s %8.2f s %8.1f MB   (%s)\n", n, s, k / 1024, a }'
  echo "$secs" > "$work/secs-$name"
  echo "$top" > "$work/kb-$name"
}

printf "%-30s %10s %11s   %s\n" "tool" "wall" "peak RSS" "each run, s"
o=$work/out
run vesk-unzip "$o" "$tool" "$archive" "$o"
run "vesk-unzip --threads 1" "$o" "$tool" --threads 1 "$archive" "$o"
run "unzip -q -o" "$o" unzip -q -o "$archive" -d "$o"
run "bsdtar -xf" "$o" bsdtar -xf "$archive" -C "$o"
# One core: the default (two threads) must not lose to one thread there.
run "one core: vesk-unzip" "$o" taskset -c 0 "$tool" "$archive" "$o"
run "one core: --threads 1" "$o" taskset -c 0 "$tool" --threads 1 "$archive" "$o"
run "one core: unzip -q -o" "$o" taskset -c 0 unzip -q -o "$archive" -d "$o"
rm -rf "$o"
ratio() {  # LABEL A B GOAL
  awk -v l="$1" -v a="$(cat "$work/secs-$2")" -v b="$(cat "$work/secs-$3")" -v g="$4" \
    'BEGIN { printf "%-44s %5.2f  (%s)\n", l, a / b, g }'
}
ratio "vesk-unzip / Info-ZIP wall time:" vesk-unzip "unzip -q -o" "goal at most 0.45"
ratio "vesk-unzip two threads / one thread:" vesk-unzip "vesk-unzip --threads 1" "below 1 on two free cores"
ratio "one core: two threads / one thread:" "one core: vesk-unzip" "one core: --threads 1" "goal at most 1"
ratio "one core: vesk-unzip / Info-ZIP:" "one core: vesk-unzip" "one core: unzip -q -o" "for reference"
awk -v k="$(cat "$work/kb-vesk-unzip")" 'BEGIN { printf "%-44s %5.1f MB (goal at most 24)\n", "vesk-unzip peak memory:", k / 1024 }'

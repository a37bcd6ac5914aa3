#!/usr/bin/env bash
# Prints roughly what scripts/setup.sh would download and put on disk on a fresh, minimal Debian 12
# (its required packages and what they depend on), for "run" and for "test": apt-get's simulation
# against that minimal package state, with each new package's sizes from apt's lists.
set -euo pipefail
cd "$(dirname "$0")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The minimal system: this machine's required and essential packages and their dependencies.
python3 - "$work/status" <<'PY'
import re, sys

def field(block, name):
    m = re.search(r"^" + name + r": (.*(?:\n .*)*)", block, re.M)
    return m.group(1) if m else ""

installed = {}
for block in open("/var/lib/dpkg/status").read().split("\n\n"):
    if "install ok installed" in field(block, "Status") and field(block, "Architecture") in ("amd64", "all"):
        installed[field(block, "Package")] = block
provided = {}
for name, block in installed.items():
    for p in field(block, "Provides").split(","):
        if p.strip():
            provided.setdefault(p.strip().split(" ")[0], name)
todo = [n for n, b in installed.items() if field(b, "Priority") == "required" or field(b, "Essential") == "yes"]
base = set()
while todo:
    name = todo.pop()
    if name in base:
        continue
    base.add(name)
    for dep in (field(installed[name], "Pre-Depends") + "," + field(installed[name], "Depends")).split(","):
        for alt in dep.split("|"):
            wanted = alt.strip().split(" ")[0].split(":")[0]
            found = wanted if wanted in installed else provided.get(wanted)
            if found:
                todo.append(found)
                break
with open(sys.argv[1], "w") as out:
    out.write("\n\n".join(installed[n] for n in sorted(base)) + "\n")
PY

measure() {
  local what=$1; shift
  mapfile -t packages < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$@")
  apt-get -s -o Dir::State::status="$work/status" install --no-install-recommends "${packages[@]}" 2>/dev/null |
    sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1=\2/p' >"$work/new"
  xargs -a "$work/new" apt-cache show --no-all-versions 2>/dev/null |
    awk -v what="$what" -v count="$(wc -l <"$work/new")" '
      /^Size:/ { download += $2 } /^Installed-Size:/ { disk += $2 }
      END { printf "%-5s %4d packages, %5.0f MB to download, %5.0f MB on disk\n", what, count, download / 1e6, disk / 1e3 }'
}

measure run packages/run.txt
measure test packages/run.txt packages/test.txt

#!/usr/bin/env bash
# Installs what the project needs on Debian 12 with apt-get; does nothing when all is there.
# Usage: setup.sh run    building and running the Linux program (packages/run.txt)
#        setup.sh test   that and everything the tests need (packages/test.txt too)
set -euo pipefail
cd "$(dirname "$0")"

case "${1:-}" in
  run) lists=(packages/run.txt) ;;
  test) lists=(packages/run.txt packages/test.txt) ;;
  *) echo "usage: setup.sh run|test" >&2; exit 2 ;;
esac
mapfile -t packages < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "${lists[@]}")

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: everything is installed"
  exit 0
fi

if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture for 32-bit Wine"
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
echo "setup: installing ${missing[*]}"
apt=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q)
"${apt[@]}" update
"${apt[@]}" install --no-install-recommends "${missing[@]}"
echo "setup: done"

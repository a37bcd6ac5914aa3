#!/bin/sh
# Starts the drum pad in the user's data folder, where it reads its sound kit and writes DEBUG.TXT.
# A kit file missing there is first copied from the package's kit; a file already there is kept.
set -eu

# Ends with one line saying why, and exit status 1 (the program's own failures are 255).
fail() {
  echo "testdirectsound: $1" >&2
  exit 1
}

# The reason at the end of a command's error line ("mkdir: cannot create directory 'x': Not a
# directory" gives "Not a directory"), so that a failure is told in our one line.
reason() {
  printf '%s' "${1##*: }"
}

# The package's folders, found from where this script is, so that it runs from any root.
usr=$(dirname -- "$(dirname -- "$(readlink -f -- "$0")")")
kit="$usr/share/testdirectsound/kit"

# An unset, empty or relative XDG_DATA_HOME means ~/.local/share (the XDG base directories).
case "${XDG_DATA_HOME:-}" in
  /*) data_home=$XDG_DATA_HOME ;;
  *)
    case "${HOME:-}" in
      /*) data_home=$HOME/.local/share ;;
      *) fail "no folder for the sound kit: neither XDG_DATA_HOME nor HOME is an absolute path" ;;
    esac
    ;;
esac
folder="$data_home/TestDirectSound"

said=$(mkdir -p -- "$folder" 2>&1) || fail "could not make the folder $folder: $(reason "$said")"
for source in "$kit"/*.wav; do
  name=${source##*/}
  target="$folder/$name"
  if [ ! -e "$target" ] && [ ! -L "$target" ]; then
    # Through a name of its own, so that an interrupted copy never leaves a part of a file behind
    # to be kept as the user's.
    partial="$target.partial.$$"
    if ! said=$(cp -- "$source" "$partial" 2>&1 && mv -f -- "$partial" "$target" 2>&1); then
      rm -f -- "$partial"
      fail "could not copy $name into $folder: $(reason "$said")"
    fi
  fi
done

cd -- "$folder"
exec "$usr/lib/testdirectsound/TestDirectSound"

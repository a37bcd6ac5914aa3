#!/usr/bin/env bash
# Checks a Windows build of the program: PE32 for i386, GUI subsystem (no console), imports only
# DLLs that every Windows has (no MinGW run-time DLLs), and no icon resource.
# Usage: tests/e2e/check-exe.sh PROGRAM.exe
set -euo pipefail
exe="$1"
objdump=i686-w64-mingw32-objdump
failed=0
fail() { echo "  FAIL $exe: $*"; failed=1; }
pass() { echo "  PASS $exe: $*"; }

header="$($objdump -f "$exe")"
private="$($objdump -p "$exe")"

if grep -q "file format pei-i386" <<<"$header" && grep -q "architecture: i386" <<<"$header" &&
   grep -Eq "^Magic[[:space:]]+010b[[:space:]]+\(PE32\)" <<<"$private"; then
  pass "PE32 for i386"
else
  fail "not PE32 for i386: $(grep -E 'file format|architecture' <<<"$header" | tr '\n' ' ')"
fi

subsystem="$(grep -E "^Subsystem" <<<"$private" || true)"
if grep -q "(Windows GUI)" <<<"$subsystem"; then
  pass "GUI subsystem, no console"
else
  fail "subsystem is not Windows GUI: ${subsystem:-none}"
fi

# The DLLs of Windows itself that a program of this kind may import.
allowed=" kernel32.dll user32.dll gdi32.dll ole32.dll oleaut32.dll dsound.dll imm32.dll msvcrt.dll
advapi32.dll shell32.dll winmm.dll "
dlls="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$private" | tr 'A-Z' 'a-z' | sort -u)"
foreign=""
for dll in $dlls; do
  [[ "$allowed" == *" $dll"[[:space:]]* ]] || foreign+=" $dll"
done
if [ -z "$dlls" ]; then
  fail "no imported DLLs found"
elif [ -z "$foreign" ]; then
  pass "imports only system DLLs:" $dlls
else
  fail "imports DLLs that Windows does not have:$foreign"
fi

# Icons are resource types 3 (RT_ICON) and 14 (RT_GROUP_ICON), listed by objdump as the entries of
# the first level of the resource directory; without a .rsrc section there are no resources.
if ! $objdump -h "$exe" | grep -q "[[:space:]]\.rsrc[[:space:]]"; then
  pass "no resources, so no icon"
elif sed -n '/^The .rsrc Resource Directory section:/,$p' <<<"$private" |
     grep -Eq "^[0-9a-f]+   Entry: ID: 0x0*(3|e),"; then
  fail "has an icon resource"
else
  pass "resources without an icon"
fi

exit $failed

#!/usr/bin/env bash
# Runs the Windows deliverables under Wine (run tools/build-windows.sh first):
#  1. the 128-bit stand-in of 32-bit builds against the compiler's __int128;
#  2. the plain-C slot test as a Windows program over every driver DLL, 32-bit
#     and 64-bit, and the platform's Windows side (registry, files, loader,
#     tick count) at both widths;
#  3. Install.exe on a scratch prefix: keys written by 32-bit programs found
#     through Wine's own registry, the dbExpress files edited with CR LF, and
#     the uninstall putting them back byte for byte (32-bit Install.exe
#     installs, the 64-bit one uninstalls: both see the 32-bit view);
#  4. regmend.exe on the same prefix, checked with Wine's reg query;
#  5. the driver DLLs of both widths against the real Firebird engine: a Wine
#     builtin DLL named as the Windows client (gds32.dll, tests/windows/
#     fbclient) forwards to Debian's libfbclient.so.2 of the same width; the
#     IB65 and YAFFIL builds connect and pass the slot checks, and the row they
#     commit is read back with isql-fb; the IB7 and IB71 builds refuse the
#     Firebird client as on Linux, and a missing client is reported.
# The prefix is made once per run in build/wineprefix (Wine's first start in a
# fresh prefix is the slow part). Installs Wine (with the i386 architecture),
# the Firebird clients and engines of both widths and winegcc when they are
# missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
work=$root/build/wine-check
win32=$root/build/win32
win64=$root/build/win64
export WINEPREFIX=$root/build/wineprefix
export WINEDEBUG=-all
# No Mono or Gecko installers in a fresh prefix: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# winegcc comes from wine32-tools, which conflicts with wine64-tools; with
# the 64-bit libwine-dev beside it, it builds 64-bit modules too.
# Multi-arch packages are named with their architecture, so that one of the
# other width does not count.
native=$(dpkg --print-architecture)
packages=(wine wine32:i386 wine64 wine32-tools:i386 "libwine-dev:$native" gcc-multilib
          "libfbclient2:$native" libfbclient2:i386 libib-util:i386
          "firebird3.0-server-core:$native" firebird3.0-server-core:i386 firebird3.0-utils)
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
  $sudo apt-get update
  # libib-util:i386 ships a lintian override that differs from the amd64
  # package's copy of the same file (Debian marks it Multi-Arch: same all the
  # same); only that text file is overwritten.
  $sudo apt-get install -y --no-install-recommends -o Dpkg::Options::=--force-overwrite \
    "${missing[@]}"
fi

for file in "$win32/install/Install.exe" "$win64/install/Install.exe" \
            "$win32/tests/windows/quz_win_dbx_check.exe"; do
  [ -f "$file" ] || { echo "wine-check.sh: $file is missing; run tools/build-windows.sh" >&2; exit 1; }
done

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
step() { echo "== $*"; }
# Wine's programs end their lines with CR LF.
unix_lines() { tr -d '\r'; }

step "128-bit stand-in against __int128"
mkdir -p "$work"
g++ -std=c++20 -O2 -Wall -Wextra -Werror -Iplatform tests/windows/WideIntCheck.cpp \
  -o "$work/wide-int-check"
"$work/wide-int-check" || fail "TWideInt differs from __int128"

step "a fresh Wine prefix"
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
start=$(date +%s)
wineboot -i >/dev/null 2>&1
echo "made in $(($(date +%s) - start)) s"

step "plain-C slot test as a Windows program"
for bits in 32 64; do
  dir=$root/build/win$bits
  wine "$dir/tests/windows/quz_win_driver_slots.exe" "$dir"/driver/dbexpQuz*.dll | unix_lines ||
    fail "slot test, win$bits"
done

step "the platform's Windows side"
mkdir -p "$work/scratch"
# `wine reg` runs the 32-bit reg.exe; /reg:32 and /reg:64 name the view.
machine_key='HKLM\Software\Quz Platform Check'
for bits in 32 64; do
  wine reg delete "$machine_key" /reg:32 /f >/dev/null 2>&1 || true
  wine "$root/build/win$bits/tests/windows/quz_win_platform_check.exe" "$(winepath -w "$work/scratch")" |
    unix_lines || fail "platform checks, win$bits"
  # Both widths write the machine key in the 32-bit view. (Outputs are taken
  # whole before grep looks at them: grep -q may stop reading early.)
  listing=$(wine reg query "$machine_key" /reg:32 2>/dev/null | unix_lines || true)
  grep -q 'View.*REG_DWORD.*0x20' <<<"$listing" || fail "win$bits did not write the 32-bit view"
  wine reg query "$machine_key" /reg:64 >/dev/null 2>&1 && fail "win$bits wrote the 64-bit view"
done
listing=$(wine reg query 'HKCU\Software\Quz Platform Check\Values' | unix_lines || true)
grep -q 'Number.*REG_DWORD.*0xdeadbeef' <<<"$listing" ||
  fail "reg query does not see the value written through the registry backend"

step "Install.exe round trip"
drive_c=$WINEPREFIX/drive_c
shared='C:\Program Files (x86)\Common Files\Borland Shared\DBExpress'
bds='C:\Users\Public\Documents\BDS\DBExpress'
shared_dir="$drive_c/Program Files (x86)/Common Files/Borland Shared/DBExpress"
bds_dir="$drive_c/users/Public/Documents/BDS/DBExpress"
mkdir -p "$shared_dir" "$bds_dir"
# Files as the IDE ships them: CR LF, entries of other drivers.
printf '[Installed Drivers]\r\nINTERBASE=1\r\n\r\n[INTERBASE]\r\nGetDriverFunc=getSQLDriverINTERBASE\r\nLibraryName=dbexpint.dll\r\n' \
  >"$shared_dir/dbxdrivers.ini"
printf '[IBConnection]\r\nDriverName=Interbase\r\nDatabase=database.gdb\r\n' \
  >"$shared_dir/dbxconnections.ini"
printf '[Installed Drivers]\r\n' >"$bds_dir/dbxdrivers.ini"
cp "$shared_dir/dbxdrivers.ini" "$work/d7-drivers.orig"
cp "$shared_dir/dbxconnections.ini" "$work/d7-connections.orig"
cp "$bds_dir/dbxdrivers.ini" "$work/bds-drivers.orig"
# The keys a 32-bit IDE writes: its own reg.exe is the 32-bit one, so Delphi
# 7's machine key lands in the 32-bit view. BDS 2005 has only a user key
# here, to be found after the machine key is missing.
reg32='C:\windows\syswow64\reg.exe'
wine "$reg32" add 'HKLM\SOFTWARE\Borland\DBExpress' /v 'Driver Registry File' \
  /d "$shared\\dbxdrivers.ini" /f >/dev/null
wine "$reg32" add 'HKLM\SOFTWARE\Borland\DBExpress' /v 'Connection Registry File' \
  /d "$shared\\dbxconnections.ini" /f >/dev/null
wine "$reg32" add 'HKCU\SOFTWARE\Borland\BDS\DBExpress' /v 'Driver Registry File' \
  /d "$bds\\dbxdrivers.ini" /f >/dev/null
wine "$reg32" add 'HKCU\SOFTWARE\Borland\BDS\DBExpress' /v 'Connection Registry File' \
  /d "$bds\\dbxconnections.ini" /f >/dev/null
listing=$(wine reg query 'HKLM\SOFTWARE\Borland\DBExpress' /reg:32 | unix_lines || true)
grep -q 'Driver Registry File' <<<"$listing" || fail "the 32-bit key is not in the 32-bit view"
wine reg query 'HKLM\SOFTWARE\Borland\DBExpress' /reg:64 >/dev/null 2>&1 &&
  fail "the 32-bit IDE's key is in the 64-bit view as well"
# Installed as a user would: the DLLs beside Install.exe.
program="$drive_c/Program Files (x86)/Quz"
mkdir -p "$program"
cp "$win32/install/Install.exe" "$win32"/driver/dbexpQuz*.dll "$program/"
(cd "$program" && printf 'y\n17\ny\n1\n\n' | wine Install.exe) | unix_lines >"$work/install.out" ||
  fail "Install.exe exit status"
for line in 'Open Key HKLM\\SOFTWARE\Borland\DBExpress' \
            'Open Key HKCU\\SOFTWARE\Borland\BDS\DBExpress' \
            'Quz Interbase65 installed' 'Quz Yaffil installed' \
            'Quz Interbase65: this system has its library, C:\Program Files (x86)\Quz\dbexpQuzint65.dll'; do
  grep -qF "$line" "$work/install.out" || fail "Install.exe did not say: $line"
done
for file in "$shared_dir/dbxdrivers.ini" "$shared_dir/dbxconnections.ini" \
            "$bds_dir/dbxdrivers.ini" "$bds_dir/dbxconnections.ini"; do
  [ -f "$file" ] || { fail "$file was not written"; continue; }
  # Every line ends with CR LF, as the profile functions write them.
  if LC_ALL=C grep -qv $'\r$' "$file" || [ -n "$(tail -c 2 "$file" | tr -d '\r\n')" ]; then
    fail "$file has lines without CR LF"
  fi
done
grep -q $'^Quz Yaffil=1\r$' "$shared_dir/dbxdrivers.ini" || fail "Yaffil not in Installed Drivers"
grep -q $'^LibraryName=dbexpQuzyaffil.dll\r$' "$shared_dir/dbxdrivers.ini" ||
  fail "Yaffil's LibraryName"
grep -q $'^\\[Quz Interbase65 Connection\\]\r$' "$bds_dir/dbxconnections.ini" ||
  fail "BDS 2005 connection section"
grep -q $'^LibraryName=dbexpint.dll\r$' "$shared_dir/dbxdrivers.ini" ||
  fail "the IDE's own driver entries were not kept"
# The 64-bit Install.exe uninstalls: it must see the keys of the 32-bit view.
printf 'y\ny\n\n' | wine "$win64/install/Install.exe" /u | unix_lines >"$work/uninstall.out" ||
  fail "Install.exe /u exit status"
grep -qF 'Open Key HKLM\\SOFTWARE\Borland\DBExpress' "$work/uninstall.out" ||
  fail "the 64-bit Install.exe did not find the 32-bit key"
cmp -s "$work/d7-drivers.orig" "$shared_dir/dbxdrivers.ini" ||
  fail "Delphi 7's driver file is not back as it was"
cmp -s "$work/d7-connections.orig" "$shared_dir/dbxconnections.ini" ||
  fail "Delphi 7's connection file is not back as it was"
cmp -s "$work/bds-drivers.orig" "$bds_dir/dbxdrivers.ini" ||
  fail "BDS 2005's driver file is not back as it was"

step "regmend.exe"
known='HKCU\Software\Borland\Delphi\6.0\Known Packages'
wine reg add "$known" /v 'C:\Expert\Mirelo6.bpl' /d Mirelo /f >/dev/null
wine reg add "$known" /v 'D:\Copy\Mirelo6.bpl' /d Mirelo /f >/dev/null
wine reg add "$known" /v 'C:\Expert\MireloX.bpl' /d 'Mirelo palette expert' /f >/dev/null
wine reg add "$known" /v 'C:\Other\dclusr60.bpl' /d 'Borland User Components' /f >/dev/null
builder='HKCU\Software\Borland\C++Builder\5.0\Known Packages'
wine reg add "$builder" /v 'C:\Expert\Mirelo5.bpl' /d Mirelo /f >/dev/null
wine "$win32/regmend/regmend.exe" | unix_lines >"$work/regmend.out" || fail "regmend.exe exit status"
[ -s "$work/regmend.out" ] && fail "regmend.exe printed: $(cat "$work/regmend.out")"
after=$(wine reg query "$known" | unix_lines; wine reg query "$builder" | unix_lines)
grep -qF 'Mirelo6.bpl' <<<"$after" && fail "a Mirelo registration of Delphi 6 is still there"
grep -qF 'Mirelo5.bpl' <<<"$after" && fail "the Mirelo registration of C++Builder 5 is still there"
grep -qF 'MireloX.bpl' <<<"$after" || fail "a package whose text only begins with Mirelo went"
grep -qF 'dclusr60.bpl' <<<"$after" || fail "another package's registration went"

step "driver DLLs against the Firebird engine, through the forwarding clients"
export FIREBIRD_LOCK=$work/fb-lock FIREBIRD_TMP=$work/fb-tmp
mkdir -p "$FIREBIRD_LOCK" "$FIREBIRD_TMP"
new_database() {
  rm -f "$1"
  printf "CREATE DATABASE '%s' USER 'SYSDBA';\nCREATE TABLE WIN_CHECK (ID INTEGER NOT NULL, NAME VARCHAR(20), PRICE DOUBLE PRECISION, NOTE BLOB SUB_TYPE TEXT);\nCOMMIT;\n" \
    "$1" | isql-fb -q
}
for bits in 32 64; do
  case $bits in
    32) libdir=/usr/lib/i386-linux-gnu ;;
    64) libdir=/usr/lib/x86_64-linux-gnu ;;
  esac
  dir=$root/build/win$bits
  client=$work/client$bits
  rm -rf "$client"
  mkdir -p "$client"
  bash tests/windows/fbclient/MakeSpec.sh "$libdir/libfbclient.so.2" "$client/gds32.spec"
  # winegcc makes its temporary folder in TMPDIR, and a failed run leaves it.
  TMPDIR=$client winegcc -m$bits -shared -O2 -Wall -o "$client/gds32.dll" "$client/gds32.spec" \
    tests/windows/fbclient/Forward.c -ldl
  # The placeholder PE file that makes Wine load the builtin from WINEDLLPATH;
  # the checks run in its folder, the current folder being on the DLL search
  # path.
  winebuild -m$bits --dll --fake-module -E "$client/gds32.spec" -F gds32.dll -o "$client/gds32.dll"
  check=$dir/tests/windows/quz_win_dbx_check.exe
  in_client() {
    (cd "$client" && WINEDLLPATH=$client WINEDLLOVERRIDES="$WINEDLLOVERRIDES;gds32=b" wine "$@")
  }
  for build in dbexpQuzint65 dbexpQuzyaffil; do
    database=$work/$build-$bits.fdb
    new_database "$database"
    in_client "$check" "$dir/driver/$build.dll" gds32.dll "$database" | unix_lines ||
      fail "slot checks of the $bits-bit $build.dll against the database"
    row=$(echo "SELECT ID || '|' || NAME || '|' || CAST(PRICE AS NUMERIC(9,2)) || '|' || CAST(NOTE AS VARCHAR(80)) FROM WIN_CHECK;" |
          isql-fb -q "$database" | sed -n 's/^ *\([0-9].*[^ ]\) *$/\1/p')
    [ "$row" = "1|tea|3.50|a text blob through the Windows client" ] ||
      fail "$bits-bit $build.dll: isql-fb reads back '$row'"
  done
  for build in dbexpQuzint7 dbexpQuzint71; do
    in_client "$check" --refused "$dir/driver/$build.dll" gds32.dll "$work/dbexpQuzint65-$bits.fdb" \
      "Incorrect Database Server version, check compiler options." | unix_lines ||
      fail "the $bits-bit $build.dll did not refuse the Firebird client"
  done
  in_client "$check" --refused "$dir/driver/dbexpQuzint65.dll" nosuchclient.dll \
    "$work/dbexpQuzint65-$bits.fdb" "Can't load library: nosuchclient.dll." | unix_lines ||
    fail "the $bits-bit dbexpQuzint65.dll with a missing client"
done

wineserver -k 2>/dev/null || true
if [ $failures -ne 0 ]; then
  echo "wine-check.sh: $failures checks failed" >&2
  exit 1
fi
echo "wine-check.sh: every check passed"

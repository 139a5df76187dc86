#!/usr/bin/env bash
# Builds the Windows deliverables with Debian's MinGW-w64 from the same sources:
# the four driver DLLs, Install.exe and regmend.exe, 32-bit in build/win32 (the
# deliverables) and 64-bit in build/win64, with the Wine test programs beside
# them, and checks the DLLs' export tables. The 32-bit build also compiles the
# static checks of the 32-bit record layouts. Installs the cross compilers
# when they are missing (apt-get, as root or through sudo).
#   bash tools/build-windows.sh          both builds
#   bash tools/build-windows.sh 32       the 32-bit build only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
widths=${1:-"32 64"}

packages=(cmake ninja-build g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686
          binutils-mingw-w64-x86-64)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

for bits in $widths; do
  case $bits in
    32) triplet=i686-w64-mingw32; toolchain=cmake/mingw-w64-i686.cmake ;;
    64) triplet=x86_64-w64-mingw32; toolchain=cmake/mingw-w64-x86_64.cmake ;;
    *) echo "build-windows.sh: width $bits is neither 32 nor 64" >&2; exit 2 ;;
  esac
  dir=build/win$bits
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUZ_WERROR=ON >/dev/null
  cmake --build "$dir"
  bash tests/windows/CheckPeExports.sh "$triplet-objdump" "$dir"/driver/dbexpQuz*.dll
  echo "win$bits deliverables:"
  for file in driver/dbexpQuzint65.dll driver/dbexpQuzint7.dll driver/dbexpQuzint71.dll \
              driver/dbexpQuzyaffil.dll install/Install.exe regmend/regmend.exe; do
    [ -f "$dir/$file" ] || { echo "build-windows.sh: $dir/$file was not built" >&2; exit 1; }
    echo "  $dir/$file"
  done
done

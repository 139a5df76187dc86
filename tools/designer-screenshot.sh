#!/usr/bin/env bash
# A picture of Qt Designer with the palette expert's "Components" window
# docked, for the README and for looking at the Designer host:
#   tools/designer-screenshot.sh [BUILD_DIR] OUT.png
# Builds the host plugin and the suite's probe plugin in BUILD_DIR (default
# build/release), then runs Designer offscreen on a home of its own with a
# small form; the probe shows the window by its View-menu command, adds a
# push button from the list, types "l" and writes Designer's main window.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -eq 2 ]; then build="$1"; out="$2"; elif [ $# -eq 1 ]; then
  build="$root/build/release"; out="$1"
else
  echo "usage: $0 [BUILD_DIR] OUT.png" >&2; exit 2
fi
designer=/usr/lib/qt6/bin/designer
[ -x "$designer" ] || { echo "$0: $designer not found (apt-get install designer-qt6)" >&2; exit 1; }
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
[ -d "$build" ] || { echo "$0: no build in $build (bash tools/build.sh $build)" >&2; exit 1; }
build="$(cd "$build" && pwd)"

cmake --build "$build" --target quzdesigner quzdesignerprobe >/dev/null

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
cat > "$home/form.ui" <<'UI'
<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Form</class>
 <widget class="QWidget" name="Form">
  <property name="geometry"><rect><x>0</x><y>0</y><width>360</width><height>260</height></rect></property>
  <property name="windowTitle"><string>Form</string></property>
 </widget>
 <resources/>
 <connections/>
</ui>
UI
rm -f "$out"
(cd "$home" && HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen QT_QPA_FONTDIR=/usr/share/fonts \
  QT_PLUGIN_PATH="$build/plugins:$build/tests/designer-probe/plugins" \
  QUZ_PROBE_PHASE=screenshot QUZ_PROBE_REPORT="$home/report.txt" QUZ_PROBE_SCREENSHOT="$out" \
  timeout 90 "$designer" "$home/form.ui" >"$home/designer.log" 2>&1) || true
if [ ! -s "$out" ]; then
  echo "$0: no picture was made; Designer said:" >&2
  cat "$home/designer.log" >&2
  exit 1
fi
echo "$out"

#!/usr/bin/env bash
# Pictures of the palette expert in the stand-in IDE:
#   bash tools/screenshots.sh [FOLDER]      (default: build/screenshots)
# Installs what is missing, builds build/release, then renders, as PNG files:
#   ide-5.png, ide-6.png, ide-7.png   the stand-in of each version with the
#                                     expert's "Components" window docked;
#   components-*.png                  at version 7 the window alone in its
#                                     views, with its menus and dialogs (the
#                                     scenario below, run by quzide --script).
# Each run starts afresh: the stand-in's install folder (where the expert
# keeps its list files) is made new under the output folder and removed at the
# end; the registry is quzide's own in memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$root"
bash tools/setup.sh
bash tools/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

quzide=$root/build/release/idehost/quzide
work=$(mktemp -d "$out/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The offscreen platform's own screen (800 x 600) is smaller than the
# stand-in's window; clicks must land on the screen.
cat > "$work/screen.json" <<'JSON'
{ "screens": [ { "name": "shots", "x": 0, "y": 0, "width": 1280, "height": 800,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }
JSON
export QT_QPA_PLATFORM="offscreen:configfile=$work/screen.json"

# Qt's notes about what the offscreen platform cannot do (raise, grab the
# keyboard) are dropped; every other line of stderr is shown.
quiet() { "$@" 2> >(grep -v -e 'This plugin does not support' -e 'XDG_RUNTIME_DIR' >&2); }

for version in 5 6 7; do
  echo "ide-$version.png"
  quiet "$quzide" --ide-version "$version" --install-dir "$work/ide-$version" \
    --screenshot "$out/ide-$version.png"
done

# Version 7, the window alone. File names in the script are relative to the
# folder quzide runs in.
cat > "$work/components.script" <<'SCRIPT'
# The IDE's View-menu command docks and shows the window.
form AppBuilder
action ViewMirelo
form frmMirelo
shot components-all.png

# A typed prefix mask, then a wildcard mask; Escape goes back to all.
type lbComponents ed
shot components-mask-prefix.png
key lbComponents Escape
type lbComponents *box
shot components-mask-wildcard.png
key lbComponents Escape

# One palette tab, chosen from the categories menu.
click-menu-item CategoriesMenu Additional
shot components-category.png
key lbComponents Escape

# A few uses through the add command (Enter), and one entry locked.
click-item lbComponents TButton
key lbComponents Return
key lbComponents Return
key lbComponents Return
click-item lbComponents TEdit
key lbComponents Return
key lbComponents Return
click-item lbComponents TLabel
key lbComponents Return
click-item lbComponents TCheckBox
key lbComponents Ctrl+Insert
action actShowMU
# A selection off the locked entry, so that its bold name shows plainly.
click-item lbComponents TEdit
shot components-mostly-used.png
action actShowRU
shot components-recently-used.png
action actShowAll

# The categories menu, from a press on the view label.
on-popup components-categories-menu.png
click lbMask

# The list's pop-up menu on a selected component.
click-item lbComponents TButton
on-popup components-list-menu.png
right-click-item lbComponents TButton

# The two dialogs, each closed with Cancel once its picture is written.
on-modal components-options.png
action actOptions
on-modal components-about.png
action actAbout
SCRIPT

echo "components-*.png"
(cd "$out" && quiet "$quzide" --ide-version 7 --install-dir "$work/components" \
  --script "$work/components.script")
ls "$out"/*.png

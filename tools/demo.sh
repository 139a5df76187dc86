#!/usr/bin/env bash
# The main job, on a fresh machine: installs what is missing, builds, creates
# an embedded sample database, registers the driver builds in a dbExpress
# driver and connection file through the installer (on a scratch Wine-style
# registry), then runs a few queries and a metadata listing through quzsql,
# which talks to the database only through the driver's interfaces.
# Everything it makes lives in build/demo and is made afresh on each run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
bash tools/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

bin=$root/build/release
demo=$root/build/demo
rm -rf "$demo"
mkdir -p "$demo"
quzsql=("$bin/tools/quzsql/quzsql" --driver-dir "$bin/driver")
# The embedded engine keeps its lock files in /tmp/firebird, which only root
# and the firebird group may write; the demo's own folder serves any user.
export FIREBIRD_LOCK=${FIREBIRD_LOCK:-$demo/lock}
mkdir -p "$FIREBIRD_LOCK"

step() { printf '\n== %s\n' "$*"; }

step "Creating the embedded sample database $demo/shop.fdb"
"${quzsql[@]}" --create "$demo/shop.fdb" -q -f tools/demo/sample.sql

step "Registering the driver builds with the installer"
# The registry of a Windows IDE installed under Wine, reduced to the key the
# installer reads: where the dbExpress driver and connection files are.
prefix=$demo/prefix
mkdir -p "$prefix/drive_c/dbx"
: > "$prefix/drive_c/dbx/dbxdrivers.ini"
: > "$prefix/drive_c/dbx/dbxconnections.ini"
cat > "$prefix/system.reg" <<'REG'
WINE REGISTRY Version 2
;; All keys relative to \\Machine

[Software\\Borland\\DBExpress] 1766275200
"Connection Registry File"="C:\\dbx\\dbxconnections.ini"
"Driver Registry File"="C:\\dbx\\dbxdrivers.ini"
REG
printf 'WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n' \
  > "$prefix/user.reg"
# Yes for Delphi 7, then the drivers 1 (Interbase65) and 7 (Yaffil), then Enter.
printf 'y\n17\n\n' | "$bin/install/Install" --prefix "$prefix"

step "The connection the installer wrote"
sed -n '/^\[Quz Interbase65 Connection\]/,/^$/p' "$prefix/drive_c/dbx/dbxconnections.ini"

# The connection file names the driver section and its library; the sample
# database is given on the command line, which wins over the file's
# placeholder. Embedded access needs no password.
conn=("${quzsql[@]}" -c "Quz Interbase65 Connection"
      --connection-file "$prefix/drive_c/dbx/dbxconnections.ini" -d "$demo/shop.fdb")

step "Orders with their customers and items"
"${conn[@]}" -e "SELECT o.ID, c.NAME AS CUSTOMER, i.NAME AS ITEM, o.QTY, i.PRICE * o.QTY AS TOTAL,
                 o.ORDERED_AT FROM ORDERS o JOIN CUSTOMER c ON c.ID = o.CUSTOMER_ID
                 JOIN ITEM i ON i.ID = o.ITEM_ID ORDER BY o.ID"

step "Items with a text blob, as JSON lines, and a parameter bound by name"
"${conn[@]}" -F json -p min=5 -e "SELECT NAME, PRICE, NOTE FROM ITEM WHERE PRICE >= :min ORDER BY ID"

step "Metadata through the driver: tables, and the columns and indices of ORDERS"
"${conn[@]}" --tables --columns ORDERS --indices ORDERS

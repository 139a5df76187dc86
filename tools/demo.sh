#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs the demo host.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
bash tools/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ -x build/release/tools/quzdemo ]; then
  exec build/release/tools/quzdemo "$@"
fi
echo "the demo host is not built yet" >&2
exit 1

#!/usr/bin/env bash
# Installs what the build needs, builds Talvo and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset dev -DTALVO_TESTS=OFF >/dev/null
cmake --build --preset dev
if [ -x build/dev/bin/talvo ]; then
  exec build/dev/bin/talvo "$@"
fi
echo "talvo: the program is not built yet; the engine libraries were built in build/dev" >&2
exit 1

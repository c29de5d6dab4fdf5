#!/usr/bin/env bash
# Serves the demo page (web/demo) on this machine and prints its address:
# builds the package's wasm modules first (installing Debian's emscripten
# where it is missing). PORT sets the port (default 8080). Ctrl-C stops it.
#   scripts/web-demo.sh [PORT]
set -euo pipefail
corvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$corvel_root/scripts/lib/packages.sh"
need_packages cmake make emscripten
command -v node >/dev/null || need_packages nodejs
bash "$corvel_root/web/build-wasm.sh" "$corvel_root/build/web"
exec node "$corvel_root/web/tools/serve.mjs" "${1:-${PORT:-8080}}"

#!/usr/bin/env bash
# Runs browser_test.js, or skips (exit 77) with a message where Chromium,
# node or the page's npm packages are missing.
# Usage: browser_test.sh SERVER_BINARY TESTDATA_DIR WEB_DIR [SCREENSHOT]
set -euo pipefail
web="$3"
chromium="${CHROMIUM:-/usr/bin/chromium}"
if [[ ! -x "$chromium" ]]; then
  echo "SKIP: no Chromium at $chromium (scripts/setup installs Debian's chromium)"
  exit 77
fi
if ! command -v node >/dev/null 2>&1; then
  echo "SKIP: node is not installed (scripts/setup installs it)"
  exit 77
fi
if [[ ! -d "$web/node_modules/puppeteer-core" || ! -d "$web/node_modules/@xterm/xterm" ]]; then
  echo "SKIP: the web client's npm packages are missing (scripts/setup runs npm ci in web/)"
  exit 77
fi
exec node "$(dirname "$0")/browser_test.js" "$@"

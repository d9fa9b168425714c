#!/usr/bin/env bash
# Installs playwright-core from the lock file into a folder of the build (no browser: the tests
# use Debian's /usr/bin/chromium as it is). Usage: install_playwright.sh SOURCE_DIR TARGET_DIR
set -euo pipefail
source=$1
target=$2
mkdir -p "$target"
if cmp -s "$source/package-lock.json" "$target/package-lock.json" && [ -d "$target/node_modules/playwright-core" ]; then
    exit 0
fi
cp "$source/package.json" "$source/package-lock.json" "$target/"
cd "$target"
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts

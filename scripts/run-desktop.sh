#!/usr/bin/env bash
# The desktop program on its own: builds it and the test service, starts the service on
# 127.0.0.1 with an account whose primary device it holds, starts morvane-desktop on a fresh
# data folder in its real window (under Xvfb when there is no display), reads the device-link
# code the window shows through the WebDriver service, has the primary device link it, and
# keeps the screenshots of the first start and of the linked window.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(scripts/build-jobs.sh)" --target morvane-desktop qv-servizio
out=build/release/finestra
/usr/bin/python3 src/tests/finestra/finestra_test.py build/release/src/morvane-desktop \
  build/release/tests/servizio/qv-servizio "$out" --solo-collega
echo "screenshots: $out/primo-avvio.png $out/collegato.png"

#!/usr/bin/env bash
# The desktop program on its own: builds it and the test service, starts the service on
# 127.0.0.1 with an account whose primary device it holds, starts morvane-desktop on a fresh
# data folder in its real window (under Xvfb when there is no display), reads the device-link
# code the window shows through the WebDriver service, has the primary device link it, then
# shows live what two engine clients write, and keeps the screenshots of the first start, of
# the linked window and of the message that arrived.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(scripts/build-jobs.sh)" --target morvane-desktop qv-servizio qv-e2e-cliente
out=build/release/finestra
/usr/bin/python3 src/tests/finestra/finestra_test.py build/release/src/morvane-desktop \
  build/release/tests/servizio/qv-servizio build/release/tests/e2e/qv-e2e-cliente "$out" --solo-collega
echo "screenshots: $out/primo-avvio.png $out/collegato.png $out/messaggio-in-arrivo.png"

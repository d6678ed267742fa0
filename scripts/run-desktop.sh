#!/usr/bin/env bash
# The desktop program for a person: builds it and the test service, starts the service on
# 127.0.0.1 with two accounts whose primary devices it holds, starts two morvane-desktop on fresh
# data folders in their real windows, links each to its account from the code its window shows,
# and makes the two accounts contacts through the invite one window shows and the other pastes.
# With a display both programs are then left to use until Ctrl-C, which stops everything this
# started; without one it runs under Xvfb, drives one exchange and a short call between the two
# (through the service's TURN server), then a large file fetched straight from the sender's PC,
# keeps the screenshots, lists them with what each shows, and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target morvane-desktop qv-servizio qv-e2e-cliente
out=build/release/e2e-desktop
programs=(build/release/src/morvane-desktop build/release/tests/servizio/qv-servizio build/release/tests/e2e/qv-e2e-cliente)
if [[ -n "${DISPLAY:-}" ]]; then
  /usr/bin/python3 tests/e2e/desktop/desktop_test.py "${programs[@]}" "$out" --resta
else
  /usr/bin/python3 tests/e2e/desktop/chiamata_test.py "${programs[@]}" "$out/chiamata"
  /usr/bin/python3 tests/e2e/desktop/diretto_test.py "${programs[@]}" "$out/diretto"
fi

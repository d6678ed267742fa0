#!/usr/bin/env bash
# A chat of 10,000 messages in the real window, the program built as the tree given is
# (build/release by default): the time from the click to the first paint of the chat, and from
# each scroll to the top to the paint of the page it brings, with the history command's share of
# each. The window stage pages back to the first message and checks the rows as it goes; the
# figures are printed, held to no limit. Its screenshots go to the tree's bench/storia-in-finestra.
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=${1:-build/release}
exec /usr/bin/python3 tests/e2e/desktop/storia_lunga_test.py "$tree/src/morvane-desktop" \
  "$tree/tests/servizio/qv-servizio" "$tree/tests/e2e/qv-e2e-cliente" "$tree/bench/storia-in-finestra" \
  --messaggi 10000 --tempi

#!/usr/bin/env bash
# The desktop program's memory as it receives, the program built as the tree given is (build/release
# by default): on a store of 1,000 chats and 100,000 messages, five bursts of 10,000 into an open
# chat, each followed by 30 s of rest; the program's private memory, the PSS of the program with its
# WebKit processes and its web process's private memory, idle and after each burst, printed with the
# load and the goals, held to no limit. Its screenshots go to the tree's bench/raffiche. Options after
# the tree go to the stage (see bench/pagina/raffiche.py).
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=${1:-build/release}
shift || true
exec /usr/bin/python3 bench/pagina/raffiche.py "$tree/src/morvane-desktop" \
  "$tree/tests/servizio/qv-servizio" "$tree/tests/e2e/qv-e2e-cliente" "$tree/bench/raffiche" "$@"

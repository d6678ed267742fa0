#!/usr/bin/env bash
# The desktop program with 1,000 chats and 100,000 messages in the real window, the program built
# as the tree given is (build/release by default): its start to the shown chat list (the median of
# three), its memory idle and after 10,000 received, and the rate at which Bruno's 10,000 reach
# the page's last row in a chat of 10,000. The figures are printed with the load, held to no limit;
# the window's screenshots go to the tree's bench/mille-chat. Options after the tree go to the stage
# (see bench/pagina/mille_chat.py).
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=${1:-build/release}
shift || true
exec /usr/bin/python3 bench/pagina/mille_chat.py "$tree/src/morvane-desktop" \
  "$tree/tests/servizio/qv-servizio" "$tree/tests/e2e/qv-e2e-cliente" "$tree/bench/mille-chat" "$@"

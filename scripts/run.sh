#!/usr/bin/env bash
# A first run of the real engine: builds the optimised tree, starts the test service on
# 127.0.0.1, links two clients to two accounts through their device-link codes, has them
# exchange messages and a file through the facade, prints what each side sees, and stops
# everything it started.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target qv-servizio qv-e2e-cliente

bin=build/release/tests
work=$(mktemp -d)
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

# Waits for a line of the file that matches, and prints it.
await() {
  local file=$1 pattern=$2 line
  for _ in $(seq 1200); do
    if line=$(grep -m1 -- "$pattern" "$file"); then echo "$line"; return 0; fi
    sleep 0.1
  done
  echo "no line matching '$pattern' in $file" >&2
  return 1
}

"$bin/servizio/qv-servizio" --archivio "$work/servizio.db" >"$work/servizio.out" 2>"$work/servizio.err" &
pids+=($!)
await "$work/servizio.out" '^-----END' >/dev/null
url=$(sed -n 's/^indirizzo=//p' "$work/servizio.out")
list_key=$(sed -n 's/^chiave_elenco=//p' "$work/servizio.out")
sed -n '/^-----BEGIN/,$p' "$work/servizio.out" >"$work/ca.pem"
control() { curl --silent --show-error --fail --cacert "$work/ca.pem" -X POST "$url/prova/$1"; }
echo "test service at $url"

# One client per account: its commands go in through a pipe, what it sees comes out in a file.
start_client() {
  local name=$1
  mkfifo "$work/$name.in"
  "$bin/e2e/qv-e2e-cliente" --servizio "$url" --ca "$work/ca.pem" --cartella "$work/$name" --chiave-elenco "$list_key" \
    <"$work/$name.in" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  exec {fd}>"$work/$name.in"
  eval "fd_$name=$fd"
  await "$work/$name.out" '^pronto' >/dev/null
}
say() { local fd="fd_$1"; echo "$2" >&"${!fd}"; }

for account in anna bruno; do
  echo "account $account: $(control "account?utente=$account")"
  start_client "$account"
  say "$account" collega
  code=$(await "$work/$account.out" '^ok collega' | cut -d' ' -f3)
  control "collega?utente=$account&codice=$code" >/dev/null
  say "$account" ritira
  await "$work/$account.out" '^ok ritira' >/dev/null
  say "$account" avvia
  await "$work/$account.out" '^evento connesso' >/dev/null
  echo "client of $account linked and connected"
done

# What each step did, for a person to follow: who, what, and whether it arrived. A step whose
# result does not come fails the run with what the clients said.
failed() {
  echo "FAILED: $1" >&2
  for account in anna bruno; do
    echo "--- last lines of the client of $account" >&2
    tail -n 15 "$work/$account.out" >&2
    tail -n 5 "$work/$account.err" >&2
  done
  exit 1
}
# Sends a text and waits for it on the other side.
send_text() {
  local from=$1 to=$2 address=$3 text=$4
  say "$from" "scrivi $address $text"
  await "$work/$to.out" "^evento ricevuto.*corpo=$text" >/dev/null 2>&1 || failed "$from -> $to: \"$text\" did not arrive"
  echo "$from -> $to: \"$text\": arrived"
}

# First contact: Bruno opens the invite link Anna gives him, then writes to her address.
say anna "invito Anna"
link=$(await "$work/anna.out" '^ok invito' | cut -d' ' -f3-) || failed "anna: no invite link"
echo "anna gives bruno an invite link"
say bruno "accetta $link"
anna_address=$(await "$work/bruno.out" '^ok accetta' | cut -d' ' -f3) || failed "bruno: the invite link was not accepted"
echo "bruno accepts it: anna is $anna_address"
send_text bruno anna "$anna_address" "ciao Anna, sono Bruno"
send_text anna bruno bruno "ciao Bruno, ti mando una foto"
head -c 1048576 /dev/urandom >"$work/foto.bin"
say anna "allega bruno $work/foto.bin la foto"
uid=$(await "$work/bruno.out" '^evento ricevuto.*corpo=la foto' 2>/dev/null |
      sed -n 's/.* uid=\([^ ]*\) .*/\1/p') || failed "anna -> bruno: the photo's message did not arrive"
echo "anna -> bruno: a photo of 1 MiB: its message arrived"
say bruno "salva $anna_address $uid $work/foto-ricevuta.bin"
await "$work/bruno.out" '^ok salva' >/dev/null 2>&1 || failed "bruno: the photo could not be saved"
if ! cmp -s "$work/foto.bin" "$work/foto-ricevuta.bin"; then
  failed "bruno saved a photo that differs from the one anna sent ($(stat -c %s "$work/foto-ricevuta.bin" 2>/dev/null || echo no) bytes of 1048576)"
fi
echo "bruno saved the photo: the same 1048576 bytes anna sent"
send_text bruno anna "$anna_address" "arrivata, grazie"

for account in anna bruno; do
  echo "--- what the client of $account saw"
  grep -v '^evento altro' "$work/$account.out"
done
echo "the run passed: every message and the photo arrived"

#!/usr/bin/python3
"""A small store in the window, read by another process during a burst of texts, then its log cut
while texts arrive.

Anna's window is linked to her account and Bruno, an engine client, comes through her invite. He
writes her a burst of 2,500 texts while this process, as a user's tool would, opens her store
read-only, reads it and closes it every 0.2 s, and reads /proc/locks as often; the same for the
test service's own file: the program and the service live, her store holds every text once, and
SQLite's read lock on each store's shared index is its writer's in every reading. Then, Bruno writing on, the store's log is
cut under the running program, whose store SQLite holds whole in its cache and never reads back:
the window says the store is damaged, the service still holds every frame that came after the cut,
none acknowledged, the quit leaves no clean-close mark and the next start refuses the store.

    magazzino_piccolo_test.py PROGRAM TEST_SERVICE ENGINE_CLIENT OUTPUT_DIR
"""
import os
import pathlib
import sqlite3
import sys
import threading

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import banco  # noqa: E402
from banco import Desktop, contact_by_invite, describe, holds_index_read_lock, link, stage_shots, wait_for  # noqa: E402
from magazzino_guastato import TAGLIATO, frames, quit_and_refused, this_pc  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from servizio_di_prova import control, start_service  # noqa: E402

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
banco.prepare(program, engine_program, output, "morvane-desktop-magazzino-piccolo-")
work, processes = banco.work, banco.processes
BURST = 2500
AFTER_THE_CUT = 20

describe("1-collegamento-codice", "the device-link code and its QR code, as a new PC shows them")
describe("1-raffica", "Bruno's chat after the burst, the store read by another process all along")
describe("2-guasto", "the window once the log was cut while Bruno wrote: the damaged-store text")
describe("3-rifiutato", "the next start: the store refused with the damaged-store text")


class Reader:
    """Another process's reads of stores, read-only, every 0.2 s, each on a connection of its own,
    and beside each the hold of the process that writes the store on its shared index, as
    /proc/locks shows it. `stores`: (the file, the query read, the writer's pid)."""

    def __init__(self, stores):
        self.stores = stores
        self.reads, self.unheld, self.failed = 0, [], []
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.done.wait(0.2):
            for store, query, pid in self.stores:
                if not holds_index_read_lock(store, pid):
                    self.unheld.append(store.name)
                try:
                    db = sqlite3.connect(f"file:{store}?mode=ro", uri=True)
                    db.execute(query).fetchone()
                    db.close()
                    self.reads += 1
                except sqlite3.Error as e:
                    self.failed.append(f"{store.name}: {e}")

    def stop(self):
        self.done.set()
        self.thread.join()


def send_all(client, commands, seconds):
    """Hands the client every command at once and waits until each is answered, all with ok."""
    verb = commands[0].split(" ", 1)[0]
    start = client.mark()
    client.process.stdin.write("".join(f"{c}\n" for c in commands))
    client.process.stdin.flush()
    heads = (f"ok {verb}", f"errore {verb}")

    def all_answered():
        with client.lock:
            told = [line for line in client.lines[start:] if line.startswith(heads)]
        return told if len(told) == len(commands) else None
    wrong = [line for line in wait_for(f"{len(commands)} {verb} answered", all_answered, seconds)
             if not line.startswith("ok ")]
    assert not wrong, wrong[:3]


def stored_bodies(a, peer):
    """Every body of the chat with `peer` that the store holds, read page by page."""
    return a.driver.execute_async_script("""
        const [peer, done] = arguments;
        (async () => {
          const bodies = [];
          let cursor = {before_at_ms: 0, before_id: 0};
          for (;;) {
            const rows = (await window.morvane.invoca('qv_client_messages_before', {peer, ...cursor, limit: 500})).ok;
            if (!rows || rows.length === 0) return bodies;
            for (const r of rows) bodies.push(r.body);
            const oldest = rows.at(-1);
            cursor = {before_at_ms: oldest.at_ms, before_id: oldest.id};
          }
        })().then(done, (e) => done(String(e)));
    """, peer)


def main():
    url, ca = start_service(service_program, work, processes)
    service = processes[-1]
    control(url, ca, "account?utente=anna")
    a = Desktop("anna", url, ca)
    store = a.folder / "morvane.qvdb"
    wrong = []
    try:
        a.start()
        link(a, url, ca, "anna")
        # The service's own file too, which it writes through the same store layer.
        reader = Reader([(store, "SELECT count(*) FROM messages", a.pid()),
                         (work / "servizio.db", "SELECT count(*) FROM record", service.pid)])
        bruno, anna_address = contact_by_invite(a, url, ca, "bruno", "ciao Anna, sono Bruno")
        peer = a.driver.execute_script("return document.querySelector('#elenco-chat li[data-peer]').dataset.peer")
        texts = [f"raffica {i}" for i in range(BURST)]
        send_all(bruno, [f"scrivi {anna_address} {t}" for t in texts], 900)
        wait_for("the burst in Anna's store", lambda: sum(b.startswith("raffica ") for b in stored_bodies(a, peer)) >= BURST,
                 300, every=1)
        reader.stop()
        stage_shots("1-raffica", a)
        kept = sorted(b for b in stored_bodies(a, peer) if b.startswith("raffica "))
        if kept != sorted(texts):
            wrong.append(f"the store holds {len(kept)} texts of the burst, {len(set(kept))} of them apart")
        if reader.unheld or reader.failed or reader.reads < 20:
            wrong.append(f"{reader.reads} reads beside the burst, {len(reader.failed)} failed ({reader.failed[:2]}), "
                         f"the writer's lock on the index missing {len(reader.unheld)} times ({reader.unheld[:2]})")
        if service.poll() is not None:
            wrong.append(f"the service ended with {service.returncode} during the burst")

        # Texts arriving, the log cut, and more after it.
        device = this_pc(a)
        taken = frames(url, ca, "messaggi-presi", device)
        writing = threading.Thread(target=send_all, args=(
            bruno, [f"scrivi {anna_address} prima del taglio {i}" for i in range(AFTER_THE_CUT)], 300))
        writing.start()
        wait_for("Bruno's texts reaching Anna's PC", lambda: frames(url, ca, "messaggi-presi", device) > taken)
        os.truncate(f"{store}-wal", 0)
        cut_at = frames(url, ca, "messaggi-presi", device)
        writing.join()
        send_all(bruno, [f"scrivi {anna_address} dopo il taglio {i}" for i in range(AFTER_THE_CUT)], 300)
        wait_for("the window to say the store is damaged", lambda: a.el(By.ID, "non-pronto").is_displayed(), 60)
        said = a.text_of("non-pronto-testo")
        stage_shots("2-guasto", a)
        if said != TAGLIATO:
            wrong.append(f"the window after the cut says {said!r}")
        if not holds_index_read_lock(store, a.pid()):
            wrong.append("the program no longer holds its lock on the index before its close")
        quit_and_refused(a, url, ca, device, cut_at, wrong)
        assert not wrong, "\n".join(wrong)
    except BaseException:
        banco.tell_broken_off((a,))
        raise
    finally:
        a.end_run()


banco.run_stage(main)

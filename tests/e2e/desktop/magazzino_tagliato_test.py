#!/usr/bin/python3
"""The store's log cut under a running program whose store is larger than SQLite's cache, in the
window.

Anna's window is linked to her account; her phone, an engine client on the same account, becomes
Bruno's contact, writes a long chat with him and sends the whole history to her window, whose
store takes it into its log. A reader of the store's file holds it as it stood before the history
came, so that none of it is copied from the log into the file. The log is then cut to nothing
under the running program, and Anna searches for a word no message holds, which reads every
message: the window says the store is damaged, by the I/O error the read met. Bruno writes her
after that: the service takes his message for her PC, and once the program has quit it still
holds every frame that came after the damage, none acknowledged. The quit leaves no clean-close
mark, and the next start refuses the store with the damaged-store text.

    magazzino_tagliato_test.py PROGRAM TEST_SERVICE ENGINE_CLIENT OUTPUT_DIR
"""
import os
import pathlib
import sqlite3
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import banco  # noqa: E402
from banco import Desktop, describe, link, long_chat_on_phone, stage_shots, wait_for  # noqa: E402
from magazzino_guastato import TAGLIATO, frames, quit_and_refused, this_pc  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from servizio_di_prova import control, start_service  # noqa: E402

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
banco.prepare(program, engine_program, output, "morvane-desktop-magazzino-tagliato-")
work, processes = banco.work, banco.processes
# Pages far beyond SQLite's cache of the program's connection, of some 2 MB.
MESSAGES = 30000

describe("1-collegamento-codice", "the device-link code and its QR code, as a new PC shows them")
describe("1-storia", "the long chat in Anna's list, its history in the store's log")
describe("2-guasto", "the search after the log was cut: the damaged-store text, from an I/O error")
describe("3-rifiutato", "the next start: the store refused with the damaged-store text")


def held_before(store):
    """A reader of the store holding it as it stands: the log's copies into the file stop short
    of everything committed after. Its locks are this process's, which loses them all when any of
    its descriptors of the store's files closes: nothing here opens them while it is held."""
    reader = sqlite3.connect(f"file:{store}?mode=ro", uri=True, isolation_level=None)
    reader.execute("BEGIN")
    reader.execute("SELECT count(*) FROM messages").fetchone()
    return reader


def seeded_history(url, ca, a):
    """Bruno and Anna's phone made contacts, the long chat written into the phone's store and sent
    to her devices: Bruno's client and Anna's address."""
    bruno, phone, anna_address, _ = long_chat_on_phone(url, ca, MESSAGES)
    phone.do("trasferisci", 300)
    received = wait_for("the history in Anna's window", lambda: a.driver.execute_script("return window.__cronologia[0]"),
                        300)
    assert int(received["messaggi"]) == MESSAGES, received
    return bruno, anna_address


def damage_or_error(a):
    """What the window says once it shows the damaged-store text or an error: the damaged-store
    text, or None."""
    wait_for("the window to say the store is damaged, or an error",
             lambda: a.el(By.ID, "non-pronto").is_displayed() or a.el(By.ID, "errore").is_displayed(), 60)
    return a.text_of("non-pronto-testo") if a.el(By.ID, "non-pronto").is_displayed() else None


def main():
    url, ca = start_service(service_program, work, processes)
    control(url, ca, "account?utente=anna")
    a = Desktop("anna", url, ca)
    store = a.folder / "morvane.qvdb"
    try:
        a.start()
        link(a, url, ca, "anna")
        a.driver.execute_script("""
            window.__cronologia = [];
            window.morvane.ascolta('nucleo-eventi', (eventi) => {
              for (const e of eventi) if (e.type === 'cronologia_ricevuta') window.__cronologia.push(e);
            });
        """)
        device = this_pc(a)
        reader = held_before(store)
        bruno, anna_address = seeded_history(url, ca, a)
        stage_shots("1-storia", a)

        os.truncate(f"{store}-wal", 0)
        a.type_into("cerca", "parola che nessun messaggio contiene", enter=True)
        wrong = []
        said = damage_or_error(a)
        stage_shots("2-guasto", a)
        if said != TAGLIATO:
            wrong.append(f"the search after the cut shows {said or a.text_of('errore')!r}")
        reader.close()

        # Nothing that comes once the store is damaged is acknowledged.
        taken = frames(url, ca, "messaggi-presi", device)
        bruno.do(f"scrivi {anna_address} dopo il taglio")
        wait_for("the service to take Bruno's message for Anna's PC",
                 lambda: frames(url, ca, "messaggi-presi", device) > taken)
        quit_and_refused(a, url, ca, device, taken, wrong)
        assert not wrong, "\n".join(wrong)
    except BaseException:
        banco.tell_broken_off((a,))
        raise
    finally:
        a.end_run()


banco.run_stage(main)

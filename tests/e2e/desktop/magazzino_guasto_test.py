#!/usr/bin/python3
"""A store damaged where the open does not read, under a clean-close mark that still matches the
file, in the window.

Anna's window is linked to her account; Bruno, an engine client, comes through her invite and
writes to her. A page of her newest messages then goes bad while a run of the program has the
store open and has already read it, and that run closes cleanly: its mark matches the damaged
file, so the next start skips the check of every page. That start's window meets the damage as
it reads the chat list and shows what a damaged store shows at the open, the damaged-store text,
not an empty list with SQLite's own words; its close leaves no mark, and the start after it
refuses the store with the same text.

    magazzino_guasto_test.py PROGRAM TEST_SERVICE ENGINE_CLIENT OUTPUT_DIR
"""
import pathlib
import sqlite3
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import banco  # noqa: E402
from banco import Desktop, EngineClient, describe, link, stage_shots, wait_for  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from servizio_di_prova import control, start_service  # noqa: E402

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
banco.prepare(program, engine_program, output, "morvane-desktop-magazzino-guasto-")
work, processes = banco.work, banco.processes
GUASTO = "il magazzino locale morvane.qvdb e' guasto (SQLite: "
NON_SI_SCRIVE = "); Morvane non lo apre e non vi scrive niente"
# What SQLite says of the page as a read meets it; the check of every page says where it is.
MALFORMATO = "database disk image is malformed"
LAST = "l'ultimo messaggio di Bruno"

describe("1-collegamento-codice", "the device-link code and its QR code, as a new PC shows them")
describe("1-elenco", "the chat list with Bruno's chat, before the damage")
describe("2-guasto", "the window of the start that met the damage: the damaged-store text, no chat list")
describe("3-rifiutato", "the next start: the store refused by the check of every page, with the same text")


def chat_listed(a):
    return LAST in a.driver.execute_script("return document.getElementById('elenco-chat')?.textContent ?? ''")


def damage_newest_messages(store):
    """Overwrites the leaf page of the newest messages, as damage below the file system would."""
    with sqlite3.connect(f"file:{store}?mode=ro", uri=True) as db:
        page, size = db.execute("SELECT pageno, pgsize FROM dbstat WHERE name = 'messages' AND pagetype = 'leaf' "
                                "ORDER BY path DESC LIMIT 1").fetchone()
    with open(store, "r+b") as f:
        f.seek((page - 1) * size)
        f.write(b"\x5a" * size)


def shows_damage(a, stage, found):
    wait_for("the window to say the store is damaged", lambda: a.el(By.ID, "non-pronto").is_displayed(), 60)
    said = a.text_of("non-pronto-testo")
    assert said.startswith(GUASTO) and said.endswith(NON_SI_SCRIVE) and found in said, said
    assert not a.el(By.ID, "chat").is_displayed(), "the chats are still shown"
    stage_shots(stage, a)


def main():
    url, ca = start_service(service_program, work, processes)
    control(url, ca, "account?utente=anna")
    control(url, ca, "account?utente=bruno")
    a = Desktop("anna", url, ca)
    store = a.folder / "morvane.qvdb"
    mark = a.folder / "morvane.qvdb-chiuso"
    try:
        a.start()
        link(a, url, ca, "anna")
        bruno = EngineClient("bruno", url, ca)
        bruno.link(url, ca, "bruno")
        a.click("apri-invito")
        invite = wait_for("Anna's invite link", lambda: a.text_of("mio-link"))
        anna_address = bruno.do("accetta " + invite)
        filler = "x" * 1500
        for i in range(12):
            bruno.do(f"scrivi {anna_address} vecchio-{i} {filler}")
        bruno.do(f"scrivi {anna_address} {LAST}")
        wait_for("Bruno's chat in Anna's list", lambda: chat_listed(a))
        stage_shots("1-elenco", a)
        a.stop()

        # A run that has read the page, which goes bad under it, and closes cleanly.
        a.start()
        wait_for("Bruno's chat in Anna's list again", lambda: chat_listed(a))
        damage_newest_messages(store)
        a.stop()
        assert mark.exists(), "the run that closed cleanly left no mark"

        a.start()
        shows_damage(a, "2-guasto", MALFORMATO)
        a.stop()
        assert not mark.exists(), "the run that met the damage left a mark of a clean close"

        a.start()
        shows_damage(a, "3-rifiutato", "btreeInitPage()")
    except BaseException:
        banco.tell_broken_off((a,))
        raise
    finally:
        a.end_run()


banco.run_stage(main)

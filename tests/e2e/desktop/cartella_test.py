#!/usr/bin/python3
"""A data folder whose own files were planted as links to files outside it, or crafted to name
files outside it, in the window: what lies outside stays byte for byte as it was.

Anna's window is linked to her account and Bruno, an engine client, comes through her invite and
writes to her. With the program closed, the store's clean-close mark and the log become links to
files of the user's, the opened-files list names files outside its folder (by `..` and by an
absolute path, both as protected copies the start deletes), and the list of exports in progress
names files outside the folder with an export's own-looking names that no export wrote. Anna's
window starts, she and Bruno write, it quits; then the list of exports is planted again as a link
to a list of the user's naming a file that does begin as an export, and the window starts and
quits once more. Every file outside is as it was, and the program kept its own files in their
places: a real log, a real mark, a list with no entry naming anything outside.

Then a link stands at the store's own name, to a database of the user's and to a name where
nothing is, and in later starts where its journal, its log, its shared index and its clients' lock
belong; then a hard link to a file of the user's stands at each of those names in turn: each start's
window refuses the store with words that say a link is there, and once the link is gone the next
start opens the store with Bruno's chat. The files outside are still as they were, and none was
made there.

While that start runs, a second program is started on the same data folder with a runtime folder
of its own, where it finds no socket of the first: it says the folder is in use and ends, and once
the first has quit the store checks whole.

    cartella_test.py PROGRAM TEST_SERVICE ENGINE_CLIENT OUTPUT_DIR
"""
import json
import os
import pathlib
import sqlite3
import subprocess
import sys
import uuid

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import banco  # noqa: E402
from banco import Desktop, contact_by_invite, describe, link, refusal_at_start, stage_shots, wait_for  # noqa: E402
from esiti import run_to_end  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from servizio_di_prova import control, start_service  # noqa: E402

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
banco.prepare(program, engine_program, output, "morvane-desktop-cartella-")
work, processes = banco.work, banco.processes
# What an export's files begin with; a partial export's name is its chosen name, ".parziale-" and
# a random UUID in lower case.
EXPORT_START = b"MORVANE-EXPORT\0\0"
LINKED = ("il magazzino locale morvane.qvdb ha un collegamento ad altro file al posto del suo morvane.qvdb{}; "
          "Morvane non lo apre e non vi scrive niente")

describe("1-collegamento-codice", "the device-link code and its QR code, as a new PC shows them")
describe("1-sessione", "the chat with Bruno in the start over the planted links and lists")
describe("2-di-nuovo", "the next start, over the export list planted as a link")
describe("3-magazzino", "the start with the store's own name a link to a database of the user's: refused, saying so")
describe("3-magazzino-mancante", "the start with the store's own name a link to nothing: refused, saying so")
describe("3-journal", "the start with a link where the store's journal belongs: the store refused, saying so")
describe("3-wal", "the start with a link where the store's log belongs: the store refused, saying so")
describe("3-shm", "the start with a link where the store's shared index belongs: the store refused, saying so")
describe("3-clients-lock", "the start with a link where the clients' lock belongs: the store refused, saying so")
describe("3-magazzino-fisso", "the start with a hard link to a database of the user's at the store's own name: refused, saying so")
describe("3-journal-fisso", "the start with a hard link where the store's journal belongs: the store refused, saying so")
describe("3-wal-fisso", "the start with a hard link where the store's log belongs: the store refused, saying so")
describe("3-shm-fisso", "the start with a hard link where the store's shared index belongs: the store refused, saying so")
describe("3-clients-lock-fisso", "the start with a hard link where the clients' lock belongs: the store refused, saying so")
describe("4-riaperto", "the start once the link is gone: the store opened, with Bruno's chat")


def partial_name(chosen):
    return f"{chosen}.parziale-{uuid.uuid4()}"


def outside_files(fuori):
    """Every file under the folder outside, by its path in it, with its bytes."""
    return {str(p.relative_to(fuori)): p.read_bytes() for p in sorted(fuori.rglob("*")) if p.is_file()}


def plant_link(where, target, content):
    target.write_bytes(content)
    where.unlink(missing_ok=True)
    where.symlink_to(target)


def plant(data, fuori):
    """The links and crafted lists of the first start, over the folder of a program that closed."""
    plant_link(data / "morvane.qvdb-chiuso", fuori / "chiuso.txt", b"il file di chi usa il computer\n")
    plant_link(data / "registro.txt", fuori / "registro.txt", b"le note di chi usa il computer\n")
    for name in ("aperto.txt", "aperto-assoluto.txt"):
        (fuori / name).write_bytes(f"una copia di chi usa il computer: {name}\n".encode())
    protected = {"conversazione": "c", "gruppo": False, "messaggio": 1, "protetta": True}
    (data / "aperti" / "aperti.json").write_text(json.dumps({"aperti": [
        dict(protected, file="../../fuori/aperto.txt"), dict(protected, file=".."),
        dict(protected, file=str(fuori / "aperto-assoluto.txt"))]}))
    # A user's file whose name merely holds the sign, and one named just as an export names its
    # partial file but holding what the user put there.
    named = [fuori / "x.parziale-y", fuori / partial_name("foto.qvarch")]
    for path in named:
        path.write_bytes(b"un file di chi usa il computer\n")
    (data / ".esportazioni-in-corso").write_text("".join(f"{p}\n" for p in named))


def plant_linked_export_list(data, fuori):
    """The list of exports in progress as a link to a list of the user's, naming a file that is
    named and begins as an export's partial file: read through the link, it would be deleted."""
    partial = fuori / partial_name("copia.qvarch")
    partial.write_bytes(EXPORT_START + b"un'esportazione di chi usa il computer\n")
    plant_link(data / ".esportazioni-in-corso", fuori / "esportazioni.txt", f"{partial}\n".encode())


def bruno_listed(a):
    """Waits for the chat list to hold Bruno's chat, Anna's only one."""
    wait_for("Bruno's chat in Anna's list", lambda: a.driver.execute_script(
        "return document.querySelectorAll('#elenco-chat li[data-peer]').length === 1"))


def own_files_kept(data, fuori):
    """What is wrong with the program's own files after its quits over the planted ones."""
    wrong = []
    for name in ("registro.txt", "morvane.qvdb-chiuso", "aperti/aperti.json"):
        if not (data / name).is_file() or (data / name).is_symlink():
            wrong.append(f"{name} is not a file of the data folder")
    log = (data / "registro.txt").read_text(errors="replace") if (data / "registro.txt").is_file() else ""
    if "file aperti voci-fuori-dalla-cartella=3 tolte=si" not in log:
        wrong.append("the log does not tell the three entries dropped from the opened-files list")
    if (data / ".esportazioni-in-corso").exists() or (data / ".esportazioni-in-corso").is_symlink():
        wrong.append("the list of exports in progress is still there")
    listed = (data / "aperti" / "aperti.json").read_text() if (data / "aperti" / "aperti.json").is_file() else ""
    if str(fuori) in listed or ".." in listed:
        wrong.append(f"the opened-files list still names outside files: {listed}")
    return wrong


def changed_outside(fuori, before):
    now = outside_files(fuori)
    return ([f"{name} outside is {'gone' if name not in now else 'changed'}" for name in before
             if now.get(name) != before[name]] +
            [f"{name} was made outside" for name in now if name not in before])


def users_database(path):
    """A database of the user's, in the rollback journal's mode its tools make by default."""
    with sqlite3.connect(path) as db:
        db.execute("CREATE TABLE note (testo TEXT)")
        db.execute("INSERT INTO note VALUES ('la mia nota')")
    db.close()


# Each start's link: the name beside the store's, the stage's shots, what the link names, and
# whether it is a hard link.
LINKS = (("", "3-magazzino", "suo.db", False), ("", "3-magazzino-mancante", "nessuno.db", False),
         ("-journal", "3-journal", "magazzino-journal", False), ("-wal", "3-wal", "magazzino-wal", False),
         ("-shm", "3-shm", "magazzino-shm", False), (".clients.lock", "3-clients-lock", "nessun-blocco", False),
         ("", "3-magazzino-fisso", "suo.db", True), ("-journal", "3-journal-fisso", "magazzino-journal", True),
         ("-wal", "3-wal-fisso", "magazzino-wal", True), ("-shm", "3-shm-fisso", "magazzino-shm", True),
         (".clients.lock", "3-clients-lock-fisso", "blocco-fisso", True))


def second_program_on(a, url, ca):
    """What a second program started on `a`'s data folder says, with a runtime folder of its own
    and so no socket of the first to find: what is wrong with how it ended, refused with 1, and
    what it wrote."""
    runtime = work / "altra-sessione"
    runtime.mkdir(mode=0o700, exist_ok=True)
    environment = dict(os.environ, **a.environment(), XDG_RUNTIME_DIR=str(runtime))
    # Without a display its refusal goes to its error output alone (the window it shows where there is
    # one is the refusals stage's).
    environment.pop("DISPLAY", None)
    return run_to_end("the second morvane-desktop on the folder", [program, *a.arguments(scripted=False)],
                      work / "secondo-programma.err", expected=1, env=environment, stdout=subprocess.DEVNULL)


def main():
    url, ca = start_service(service_program, work, processes)
    control(url, ca, "account?utente=anna")
    a = Desktop("anna", url, ca)
    data = a.folder
    fuori = work / "fuori"
    fuori.mkdir()
    greeting = "ciao Anna, sono Bruno"
    wrong = []
    try:
        a.start()
        link(a, url, ca, "anna")
        bruno, anna_address = contact_by_invite(a, url, ca, "bruno", greeting)
        a.stop()

        plant(data, fuori)
        before = outside_files(fuori)
        a.start()
        bruno_listed(a)
        a.open_chat(lambda text: True)
        bruno.do(f"scrivi {anna_address} come va?")
        a.message(lambda m: m["corpo"] == "come va?", "Bruno's message in this start")
        a.send("bene, grazie")
        bruno.event("ricevuto", "corpo=bene, grazie")
        stage_shots("1-sessione", a)
        a.stop()

        plant_linked_export_list(data, fuori)
        before = before | outside_files(fuori)
        a.start()
        bruno_listed(a)
        stage_shots("2-di-nuovo", a)
        a.stop()
        wrong += changed_outside(fuori, before)
        wrong += own_files_kept(data, fuori)

        users_database(fuori / "suo.db")
        for suffix, stage, target, hard in LINKS:
            where = data / f"morvane.qvdb{suffix}"
            store_aside = data / "morvane.qvdb.vero"
            if not suffix:
                where.rename(store_aside)
            if hard:
                if not (fuori / target).exists():
                    (fuori / target).write_bytes(b"\x5a" * 4096)
                where.unlink(missing_ok=True)
                os.link(fuori / target, where)
            elif target.startswith("magazzino"):
                plant_link(where, fuori / target, b"\x5a" * 4096)
            else:
                where.unlink(missing_ok=True)
                where.symlink_to(fuori / target)
            before = before | outside_files(fuori)
            a.start()
            said = refusal_at_start(a)
            stage_shots(stage, a)
            a.stop()
            if said != LINKED.format(suffix):
                wrong.append(f"the start with {'a hard' if hard else 'a'} link at {suffix or 'the store'} to {target} "
                             f"says {said!r}")
            where.unlink(missing_ok=True)
            if not suffix:
                store_aside.rename(where)
            wrong += changed_outside(fuori, before)

        a.start()
        if (said := refusal_at_start(a)) is not None:
            wrong.append(f"the start once the links had gone refuses the store: {said!r}")
        else:
            bruno_listed(a)
        stage_shots("4-riaperto", a)
        ended, told = second_program_on(a, url, ca)
        if ended is not None:
            wrong.append(ended)
        elif f"la cartella dei dati {data} e' in uso da un altro Morvane" not in told:
            wrong.append(f"a second program on the folder said {told!r}")
        a.stop()
        with sqlite3.connect(f"file:{data / 'morvane.qvdb'}?mode=ro", uri=True) as db:
            checked = db.execute("PRAGMA integrity_check").fetchall()
        db.close()
        if checked != [("ok",)]:
            wrong.append(f"the store after two programs on its folder checks {checked}")
        wrong += changed_outside(fuori, before)
        assert not wrong, "\n".join(dict.fromkeys(wrong))
    except BaseException:
        banco.tell_broken_off((a,))
        raise
    finally:
        a.end_run()


banco.run_stage(main)

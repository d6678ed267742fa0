#!/usr/bin/python3
"""A backup with a passphrase and its restore on a new data folder, through the windows only.

Anna and Bruno are linked from the codes their windows show and made contacts by invite; they
write, Anna makes a group with Bruno and Bruno sends her a file, which she saves, and she picks a
profile photo, which her settings say her contacts see, turns it to be seen by nobody and back,
which they say each time. She types a name of 61 characters: the field holds the 40 a name keeps
and says so, and the name saved is said saved. At 1280x800 and 800x600 the settings' result line
keeps a strip of its own under the panel: "Salva" of the PC's name, brought to the panel's foot,
takes its click. Anna writes a backup with a passphrase from her settings, its bar moving; then a new
data folder is linked to her account and its window imports the backup, its bar taking a value
strictly inside its range. The new window then shows the name Anna gave herself and her photo,
seen by her contacts and still waiting for its first upload, in the settings still open; she turns
it to be seen by nobody, which the settings say again once reopened, and a message she then sends
Bruno reaches him with no photo taken by the service. The window shows the chat with its history,
the group with its messages and Bruno among the contacts; the restored file saves equal to the one
sent, and a search finds an old message. A fresh engine client linked to her account imports the
same backup and holds the contact, the history and the group; another imports the backup the
restored window writes in turn, and holds the same rows, its photo seen by nobody.
Screenshots of the windows and the whole screen are kept at each step and listed at the end.

    archivio_test.py PROGRAM TEST_SERVICE ENGINE_CLIENT OUTPUT_DIR
"""
import os
import pathlib
import re
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import banco  # noqa: E402
from banco import (Desktop, EngineClient, describe, group_shows, link, new_group, open_group, send_to_group, sha256,  # noqa: E402
                   stage_shots, two_contacts, wait_for)
from selenium.webdriver.common.by import By  # noqa: E402
from servizio_di_prova import control, start_service  # noqa: E402

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
banco.prepare(program, engine_program, output, "morvane-desktop-archivio-")
work, processes = banco.work, banco.processes
PASSPHRASE = "la passphrase del backup di Anna"
OLD = "una riga di tanto tempo fa da ritrovare"

describe("1-collegamento-codice", "the device-link code and its QR code, as a new PC shows them")
describe("1-collegati", "both programs linked, each on its list of chats")
describe("2-invito-mostrato", "Anna's invite link and its QR code")
describe("2-contatto", "the chat both ways after Bruno came through Anna's invite")
describe("3-storia", "the chat, the group and the file that the backup is to hold")
describe("4-foto", "Anna's settings with the profile photo she picked, turned to be seen by nobody and back")
describe("4-nome-1280x800", "Anna's settings at 1280x800: the name field holding the 40 characters a name keeps, saying so")
describe("4-nome-800x600", "the same at 800x600")
describe("4-esito-1280x800", "Anna's settings at 1280x800: the result line under the panel, the PC name's \"Salva\" above it")
describe("4-esito-800x600", "the same at 800x600")
describe("4-backup", "Anna's settings after the backup was written, with its passphrase")
describe("5-ripristino", "the new data folder's settings after the backup was imported, the photo seen by the contacts")
describe("5-foto-1280x800", "the new data folder's settings reopened at 1280x800 after the restored photo was turned to nobody")
describe("5-foto-800x600", "the same at 800x600")
describe("5-ripristinato", "the new data folder's window: the chat's history and the saved file, as restored")
describe("5-gruppo-ripristinato", "the new data folder's window: the group's messages, as restored")
describe("5-ricerca", "the new data folder's search finding the old message")


def history_to_keep(a, b):
    """What the backup is to hold: texts both ways, a group of two with a message from each, and
    a file from Bruno that Anna saves. The file, eight pieces long, gives the bars steps of their own."""
    a.send(OLD)
    b.message(lambda m: m["corpo"] == OLD, "Anna's old message")
    b.send("e questa la mia risposta")
    a.message(lambda m: m["corpo"] == "e questa la mia risposta", "Bruno's answer")

    new_group(a, "gita", 1)
    send_to_group(a, "ciao gruppo, sono Anna")
    open_group(b, "gita")
    group_shows(b, lambda m: m["corpo"] == "ciao gruppo, sono Anna" and not m["mio"], "Anna's group message")
    send_to_group(b, "e io sono Bruno")
    group_shows(a, lambda m: m["corpo"] == "e io sono Bruno" and not m["mio"], "Bruno's group message")

    sent = work / "foto.bin"
    sent.write_bytes(os.urandom(8 * 1024 * 1024 + 12345))
    b.open_chat(lambda text: "Anna" in text)
    b.script.write_text(f"{sent}\n")
    b.click("allega")
    wait_for("the file sent", lambda: b.status("invio-file") == "File inviato: foto.bin", 120)
    a.open_chat(lambda text: "Bruno" in text)
    save_file(a, "salvato.bin", sent)
    stage_shots("3-storia", a, b)
    return sent


def save_file(p, name, sent):
    got = p.message(lambda m: m["file"] == sent.name, f"the file in {p.name}'s window")
    saved = p.home / name
    p.script.write_text(f"{saved}\n")
    p.message_button(got["uid"], "Salva…")
    wait_for(f"{p.name}: the file saved", lambda: p.status("invio-file") == f"File salvato: {name}", 120)
    assert sha256(saved) == sha256(sent), f"{p.name}: the saved file differs from the one sent"


def shown_progress(p):
    """The values the archive's bar was given during the last command, which the page keeps: a
    drawing may fold several into one frame, the more so the faster the machine."""
    kept = p.el(By.ID, "avanzamento-archivio").get_attribute("data-valori") or ""
    return [tuple(int(n) for n in value.split("/")) for value in kept.split()]


def assert_moved(p, what):
    values = shown_progress(p)
    assert any(0 < done < total for done, total in values), f"{p.name}: the bar of the {what} never moved: {values}"
    return values


def archive_command(p, button, file, scope=None):
    return banco.archive_command(p, button, file, PASSPHRASE, scope)


# What the settings say of the profile photo: none yet, seen by the contacts, seen by nobody.
NO_PHOTO = "Non hai una foto."
PHOTO_SHOWN = "I tuoi contatti vedono la tua foto."
PHOTO_HIDDEN = "Hai una foto, ma non la vede nessuno."


def photo_stage(a):
    """Anna picks a profile photo from her settings, a JPEG made for the run: with none there is no
    choice of who sees it, her first is seen by her contacts, as the settings say, and she turns it
    to nobody, which they say too."""
    photo = work / "foto-di-anna.jpg"
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=1", "!", "video/x-raw,width=96,height=96", "!",
                    "jpegenc", "!", "filesink", f"location={photo}"], check=True)
    a.click("apri-impostazioni")
    wait_for("Anna's settings saying she has no photo", lambda: a.status("stato-foto") == NO_PHOTO)
    assert not a.driver.find_elements(By.ID, "chi-vede-la-foto"), "a choice of who sees a photo that is not there"
    a.script.write_text(f"{photo}\n")
    a.click("scegli-foto")
    wait_for("Anna's photo set", lambda: a.status("stato-foto") == PHOTO_SHOWN)
    assert a.el(By.ID, "chi-vede-la-foto").get_attribute("value") == "contatti"
    # WebKit's driver cannot click a select's option: the choice is made as the menu makes it.
    a.shown(By.ID, "chi-vede-la-foto")
    a.driver.execute_script("""
        const s = document.getElementById('chi-vede-la-foto');
        s.value = 'nessuno';
        s.dispatchEvent(new Event('change', {bubbles: true}));
    """)
    photo_seen_by(a, "nessuno", PHOTO_HIDDEN)
    photo_seen_by(a, "contatti", PHOTO_SHOWN)
    a.driver.execute_script("document.getElementById('mia-foto').scrollIntoView()")
    stage_shots("4-foto", a)


def photo_seen_by(p, choice, said):
    """The choice of who sees the photo made as the menu makes it; the settings say it saved and draw
    the line the engine then holds."""
    # WebKit's driver cannot click a select's option: the choice is made as the menu makes it.
    p.shown(By.ID, "chi-vede-la-foto")
    p.driver.execute_script("""
        const s = document.getElementById('chi-vede-la-foto');
        s.value = arguments[0];
        s.dispatchEvent(new Event('change', {bubbles: true}));
    """, choice)
    wait_for(f"{p.name}'s photo seen by {choice}", lambda: p.status("esito-impostazioni") == "Privacy salvata."
             and p.text_of("stato-foto") == said)


SIZES = [(1280, 800), (800, 600)]
# Sixty-one characters: the field holds the first forty, as many as a name keeps.
LONG_NAME = "Anna Maria Beatrice Carolina De Santis Rossi di Monte Alto Su"
KEPT_NAME = LONG_NAME[:40]


def name_stage(a):
    """A name typed longer than a name keeps: the field holds what is kept and says so, and the name
    saved is said saved, at both window sizes."""
    a.click("apri-impostazioni")
    for size in SIZES:
        a.driver.set_window_size(*size)
        a.type_into("mio-nome", LONG_NAME)
        assert a.el(By.ID, "mio-nome").get_attribute("value") == KEPT_NAME, a.el(By.ID, "mio-nome").get_attribute("value")
        wait_for("the field saying it holds no more", lambda: a.status("esito-impostazioni")
                 == "Un nome ha al massimo 40 caratteri.")
        a.driver.execute_script("document.getElementById('mio-nome').scrollIntoView()")
        a.shot(f"4-nome-{size[0]}x{size[1]}")
        a.click("salva-nome")
        wait_for("the name saved", lambda: a.status("esito-impostazioni") == "Nome salvato.")
        assert a.el(By.ID, "mio-nome").get_attribute("value") == KEPT_NAME


def result_line_stage(a):
    """With the name's result shown, the control at the foot of the panel's view is the one a click
    meets, at both sizes: the line has a strip of its own under the panel."""
    a.type_into("nome-del-pc", "PC di Anna")
    for size in SIZES:
        a.driver.set_window_size(*size)
        assert a.status("esito-impostazioni") == "Nome salvato."
        at_foot = a.driver.execute_script("""
            const salva = document.getElementById('salva-nome-del-pc');
            salva.scrollIntoView({block: 'end'});
            const b = salva.getBoundingClientRect(), e = document.getElementById('esito-impostazioni').getBoundingClientRect();
            const hit = document.elementFromPoint(b.left + b.width / 2, b.bottom - 2);
            return {preso: hit && hit.id, sopra: b.bottom <= e.top, esito: e.height > 0};""")
        assert at_foot == {"preso": "salva-nome-del-pc", "sopra": True, "esito": True}, (size, at_foot)
        a.shot(f"4-esito-{size[0]}x{size[1]}")
        a.click("salva-nome-del-pc")
        wait_for("this PC's name saved", lambda: a.status("esito-nome-del-pc") == "Nome di questo PC salvato: PC di Anna")


def backup_stage(a):
    backup = work / "backup-di-anna.qvx"
    done = archive_command(a, "esporta-archivio", backup, "backup")
    assert done == "Archivio scritto: allegati dentro 1", done
    assert backup.stat().st_size > 8 * 1024 * 1024, backup.stat().st_size
    values = assert_moved(a, "backup")
    stage_shots("4-backup", a)
    return backup, values


def restored_photo_to_nobody(n, b, url, ca):
    """The restored photo, still waiting for its first upload, turned to be seen by nobody: the
    settings, reopened, say so at both sizes, and a message to Bruno reaches him with no photo the
    service took on the way."""
    held = control(url, ca, "blob-mai-tenuti")
    photo_seen_by(n, "nessuno", PHOTO_HIDDEN)
    n.open_chat(lambda text: "Bruno" in text)
    for size in SIZES:
        n.driver.set_window_size(*size)
        n.click("apri-impostazioni")
        wait_for("the reopened settings' photo line", lambda: n.text_of("stato-foto") == PHOTO_HIDDEN, 10)
        assert n.el(By.ID, "chi-vede-la-foto").get_attribute("value") == "nessuno"
        n.driver.execute_script("document.getElementById('mia-foto').scrollIntoView()")
        n.shot(f"5-foto-{size[0]}x{size[1]}")
    n.open_chat(lambda text: "Bruno" in text)
    b.open_chat(lambda text: "Anna" in text)
    n.send("la foto resta mia")
    b.message(lambda m: m["corpo"] == "la foto resta mia" and not m["mio"], "the restored folder's message")
    assert control(url, ca, "blob-mai-tenuti") == held, "the restored photo went up to the service"


def restore_stage(url, ca, backup, sent, b):
    """A new data folder linked to Anna's account restores the backup through its window."""
    n = Desktop("nuova", url, ca)
    n.start()
    try:
        link(n, url, ca, "anna")
        done = archive_command(n, "importa-archivio", backup)
        assert done.startswith("Archivio importato: messaggi "), done
        values = assert_moved(n, "restore")
        # The name she gave herself came with the backup, and the open settings show it.
        wait_for("the restored name in the settings", lambda: n.el(By.ID, "mio-nome").get_attribute("value") == KEPT_NAME)
        # So is her photo, seen by her contacts as she chose, which the settings open since before
        # the import show.
        wait_for("the restored photo in the settings", lambda: n.text_of("stato-foto") == PHOTO_SHOWN, 10)
        n.driver.execute_script("document.getElementById('mia-foto').scrollIntoView()")
        stage_shots("5-ripristino", n)
        restored_photo_to_nobody(n, b, url, ca)

        # Bruno is among the contacts again, under the name he gave.
        wait_for("Bruno in the restored list", lambda: "Bruno" in n.driver.execute_script(
            "return Array.from(document.querySelectorAll('#elenco-chat li .nome')).map((x) => x.textContent)"))
        n.open_chat(lambda text: "Bruno" in text)
        for text in ("ciao Anna, sono Bruno", "ciao Bruno", OLD, "e questa la mia risposta"):
            n.message(lambda m, text=text: m["corpo"] == text, f"{text!r} restored")
        save_file(n, "ripristinato.bin", sent)
        stage_shots("5-ripristinato", n)

        open_group(n, "gita")
        for text in ("ciao gruppo, sono Anna", "e io sono Bruno"):
            group_shows(n, lambda m, text=text: m["corpo"] == text, f"the group's {text!r} restored")
        stage_shots("5-gruppo-ripristinato", n)

        n.type_into("cerca", "tanto tempo fa", enter=True)
        wait_for("the search's hit", lambda: n.driver.execute_script(
            "return [...document.querySelectorAll('#risultati .corpo')].some((c) => c.textContent.includes(arguments[0]))", OLD))
        # The session the import held up comes back by itself.
        wait_for("the new folder connected again", lambda: n.text_of("connessione") == "Connesso")
        stage_shots("5-ricerca", n)
        # The restored folder's own backup, written from its window in turn.
        again = work / "backup-della-nuova.qvx"
        done = archive_command(n, "esporta-archivio", again, "backup")
        assert done == "Archivio scritto: allegati dentro 1", done
        return values, again
    except BaseException:
        n.shot("guasto")
        raise
    finally:
        n.end_run()


def fresh_client_stage(url, ca, name, backup):
    """A fresh engine client linked to Anna's account imports a backup a window wrote: its store
    then holds Bruno, the chat's history and the group with its messages. Its rows, less what
    each device stamps for itself."""
    c = EngineClient(name, url, ca)
    c.link(url, ca, "anna")
    done = c.do(f"importa {backup} {PASSPHRASE}", 180)
    counts = dict(part.split("=") for part in done.split())
    assert (counts["gruppi"], counts["messaggi_di_gruppo"], counts["allegati"]) == ("1", "2", "1"), done
    photo = work / f"{name}.txt"
    c.do(f"fotografia {photo}")
    lines = [re.sub(r',"(memoria_dal_ms|dentro_dal_ms)":(\d+|null)', "", x) for x in photo.read_text().splitlines()]
    contacts = [x for x in lines if x.startswith("contatto ")]
    assert len(contacts) == 1 and '"nome_mostrato":"Bruno"' in contacts[0], contacts
    chat = [x for x in lines if x.startswith("messaggio ")]
    for text in ("ciao Anna, sono Bruno", "ciao Bruno", OLD, "e questa la mia risposta"):
        assert sum(f'"body":"{text}"' in x for x in chat) == 1, (text, chat)
    assert sum('"attachment":{' in x for x in chat) == 1, chat
    groups = [x for x in lines if x.startswith("gruppo ")]
    assert len(groups) == 1 and '"name":"gita"' in groups[0], groups
    group_rows = [x for x in lines if x.startswith("messaggio_di_gruppo ")]
    for text in ("ciao gruppo, sono Anna", "e io sono Bruno"):
        assert sum(f'"body":"{text}"' in x for x in group_rows) == 1, (text, group_rows)
    print(f"{name} imported {backup.name}: {done}", flush=True)
    return lines


def main():
    url, ca = start_service(service_program, work, processes)
    control(url, ca, "account?utente=anna")
    control(url, ca, "account?utente=bruno")
    a, b = Desktop("anna", url, ca), Desktop("bruno", url, ca)
    try:
        two_contacts(a, b, url, ca, "2-contatto")
        sent = history_to_keep(a, b)
        photo_stage(a)
        name_stage(a)
        result_line_stage(a)
        backup, written = backup_stage(a)
        # Anna's first program ends: only the backup carries her history to the new folder.
        a.stop()
        a.driver = None
        first = fresh_client_stage(url, ca, "cliente-nuovo", backup)
        read, again = restore_stage(url, ca, backup, sent, b)
        # What the restored window exports brings a fresh client what Anna's own backup brought, and
        # her photo seen by nobody as the restored window chose; its own message to Bruno besides.
        second = fresh_client_stage(url, ca, "cliente-della-nuova", again)
        kept = [x for x in first if not x.startswith("profilo ")]
        also = [x for x in second if not x.startswith("profilo ") and "la foto resta mia" not in x]
        missing, extra = sorted(set(kept) - set(also)), sorted(set(also) - set(kept))
        assert not missing and not extra, f"missing {missing[:3]}, extra {extra[:3]}"
        assert [x.split(" chi=")[1].split()[0] for x in first + second if x.startswith("profilo ")] == ["contatti", "nessuno"]
        print(f"the bar while writing the backup: {written}", flush=True)
        print(f"the bar while restoring it: {read}", flush=True)
    except BaseException:
        banco.tell_broken_off((a, b))
        raise
    finally:
        for p in (a, b):
            p.end_run()


banco.run_stage(main)

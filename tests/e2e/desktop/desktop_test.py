#!/usr/bin/python3
"""Two desktop programs through the test service, driven through their interface in real windows.

Each program starts in automation mode on a data folder of its own, under one WebKitWebDriver
each, on one X display; the group stage adds a third account's engine client, driven by its line
commands. The test reads only what the windows show (and what a person could check
on disk: a saved file, the log). After each stage a screenshot of each window and of the whole
screen is kept in the output folder; the list is printed at the end.

    desktop_test.py PROGRAM TEST_SERVICE ENGINE_CLIENT OUTPUT_DIR [--solo-scambio | --resta]

--solo-scambio stops after the first exchange of texts; --resta then leaves both programs for a
person to use until the window of this command is interrupted.
"""
import os
import pathlib
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import banco  # noqa: E402
from banco import (Desktop, EngineClient, group_shows, new_group, open_group, send_to_group, sha256,  # noqa: E402
                   stage_shots, two_contacts, wait_for)
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from servizio_di_prova import control, start_service  # noqa: E402

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
only_exchange = "--solo-scambio" in sys.argv[5:] or "--resta" in sys.argv[5:]
stay = "--resta" in sys.argv[5:]
banco.prepare(program, engine_program, output, "morvane-desktop-e2e-")
work, processes, screenshots = banco.work, banco.processes, banco.screenshots
PASSPHRASE = "una passphrase di prova lunga"


def hear_drops(p):
    """From here on the window keeps why each of its sessions ended, told if the run breaks off."""
    p.driver.execute_script("""
        window.__cadute = [];
        window.morvane.ascolta("nucleo-eventi", (eventi) => {
          for (const e of eventi) if (e.type === "disconnected") window.__cadute.push(`${Math.round(performance.now())} ms: ${e.reason}`);
        });
    """)


def exchange(a, b):
    first = a.message(lambda m: m["corpo"] == "ciao Anna, sono Bruno", "Bruno's message")
    a.message_button(first["uid"], "Rispondi")
    a.send("questa e' una risposta")
    b.message(lambda m: m["corpo"] == "questa e' una risposta" and m["citazione"] == "ciao Anna, sono Bruno", "the reply")

    hers = b.message(lambda m: m["corpo"] == "ciao Bruno", "Anna's message")
    b.message_button(hers["uid"], "👍")
    # His own reaction shows in his window at once, and in hers once it arrives.
    b.message(lambda m: m["uid"] == hers["uid"] and m["reazioni"] == "👍", "Bruno's reaction in his window")
    a.message(lambda m: m["uid"] == hers["uid"] and "👍" in m["reazioni"], "Bruno's reaction")
    stage_shots("3-reazione", a, b)
    # The same again takes it back, in both windows.
    b.message_button(hers["uid"], "👍")
    b.message(lambda m: m["uid"] == hers["uid"] and m["reazioni"] == "", "Bruno's reaction taken back in his window")
    a.message(lambda m: m["uid"] == hers["uid"] and m["reazioni"] == "", "Bruno's reaction taken back in hers")
    b.message_button(hers["uid"], "👍")
    a.message(lambda m: m["uid"] == hers["uid"] and m["reazioni"] == "👍", "Bruno's reaction given again")

    a.message_button(hers["uid"], "Modifica")
    # The field takes the message's text once the window has drawn the edit; typing starts after.
    wait_for("the edited text in A's field", lambda: a.el(By.ID, "testo").get_attribute("value") == "ciao Bruno")
    a.type_into("testo", "ciao Bruno, come stai?", enter=True)
    b.message(lambda m: m["uid"] == hers["uid"] and m["corpo"] == "ciao Bruno, come stai?" and m["modificato"], "the edit")
    # Until the window leaves the edit, a text sent would edit the same message again.
    wait_for("A's window out of the edit", lambda: not a.el(By.ID, "modifica-di").is_displayed())

    a.send("questo lo tolgo")
    gone = b.message(lambda m: m["corpo"] == "questo lo tolgo", "the message to delete")
    a.message_button(gone["uid"], "Elimina per tutti")
    a.answer_question("Eliminare questo messaggio per tutti?")
    b.message(lambda m: m["uid"] == gone["uid"] and m["corpo"] == "Messaggio eliminato", "the deletion for everyone")

    # Bruno's window shows Anna's messages: they are marked read in hers.
    a.message(lambda m: m["uid"] == hers["uid"] and m["letto"], "the read mark")
    stage_shots("3-scambio", a, b)


def frozen_service_stage(a, b, service):
    """While the service is stopped dead, sends do not hold the window: each text is at once a row
    the engine keeps queued, which says so, and the header says the service does not answer. The
    program killed then and started again shows the same rows queued; once the service runs again
    Bruno's window shows each of them once, in the order they were written."""
    texts = ["scritto a servizio fermo", "e un altro dopo", "e il terzo"]
    os.kill(service.pid, signal.SIGSTOP)
    try:
        for text in texts:
            a.send(text)
        for text in texts:
            queued = a.message(lambda m, text=text: m["corpo"] == text, f"the row of {text!r}", 5)
            assert queued["marca"] == "in coda", queued
        wait_for("the header saying so", lambda: a.text_of("connessione") == "Il servizio non risponde: i messaggi restano in coda", 5)
        stage_shots("3-servizio-fermo", a)
        a.kill()
        a.start()
        a.shown(By.ID, "chat", 60)
        hear_drops(a)
        a.open_chat(lambda text: True)
        for text in texts:
            a.message(lambda m, text=text: m["corpo"] == text and m["marca"] == "in coda", f"{text!r} queued after the restart")
        stage_shots("3-servizio-fermo-riavviato", a)
    finally:
        os.kill(service.pid, signal.SIGCONT)
    for text in texts:
        # Bruno's window may read it at once, so the row may show read already; the state stays "held".
        a.message(lambda m, text=text: m["corpo"] == text and m["stato"] == "consegnato" and m["marca"] in ("consegnato", "✓ letto"),
                  f"{text!r} held by the service", 120)
        b.message(lambda m, text=text: m["corpo"] == text, f"{text!r} in Bruno's window")
    shown = [m["corpo"] for m in b.newest_messages(20) if m["corpo"] in texts]
    assert shown == texts, shown
    wait_for("the header connected again", lambda: a.text_of("connessione") == "Connesso")
    stage_shots("3-servizio-ripreso", a, b)


def commands_per_message_stage(a, b):
    """What A's page asks of the program for a message that comes in, counted at the bridge: nothing
    to show it; with its chat in view, only the read mark and the receipt."""
    a.driver.execute_script("""
        window.__comandi = [];
        document.addEventListener("morvane-invoca", (e) => window.__comandi.push(e.detail.nome));
        window.__eventi = [];
        window.morvane.ascolta("nucleo-eventi", (eventi) => { for (const e of eventi) window.__eventi.push(e.type + (e.riga ? "+riga" : "")); });
    """)
    a.driver.execute_script("window.__comandi.length = 0; window.__eventi.length = 0")
    b.send("contami in vista")
    a.message(lambda m: m["corpo"] == "contami in vista", "the counted message")
    # Bruno sees it read once A's receipt is out: both of A's commands are issued by then.
    b.message(lambda m: m["corpo"] == "contami in vista" and m["letto"], "the counted message read")
    in_view = a.driver.execute_script("return window.__comandi.slice()")
    assert sorted(in_view) == ["qv_client_mark_read", "qv_client_send_read_receipt"], (in_view, a.driver.execute_script("return window.__eventi"))

    # Under another panel the chat is not in view: the message is shown in the list, nothing is read.
    a.click("apri-contatto")
    # The contact page reads what it shows as it opens; the count starts once it has.
    a.shown(By.ID, "niente-schermate")
    a.shown(By.ID, "discrezione")
    a.driver.execute_script("window.__comandi.length = 0; window.__eventi.length = 0")
    b.send("contami sotto un pannello")
    wait_for("A's list showing it", lambda: any("contami sotto un pannello" in text for _, text in a.driver.execute_script(
        "return Array.from(document.querySelectorAll('#elenco-chat li')).map((li) => [li.dataset.peer, li.textContent])")))
    a.message(lambda m: m["corpo"] == "contami sotto un pannello", "the message in the hidden history")
    under = a.driver.execute_script("return window.__comandi.slice()")
    assert under == [], (under, a.driver.execute_script("return window.__eventi"))
    print(f"commands per received message: {len(in_view)} with its chat in view ({', '.join(sorted(in_view))}), "
          f"{len(under)} under another panel", flush=True)
    a.click("torna-alla-chat")
    b.message(lambda m: m["corpo"] == "contami sotto un pannello" and m["letto"], "the message read once the chat is back")


def block_stage(a, b):
    """A blocks Bruno from the chat's menu: what he writes meanwhile never shows in her window; she
    takes the block back from his contact page and his next text arrives. Reporting him, from the
    same page, blocks him again, and she takes that block back too."""
    a.click("blocca-chat")
    wait_for("Bruno blocked", lambda: a.text_of("blocca-chat") == "Sblocca questa persona")
    b.send("scritto mentre mi blocchi")
    b.message(lambda m: m["corpo"] == "scritto mentre mi blocchi" and m["stato"] == "consegnato", "the text held by the service")
    stage_shots("3-bloccato", a)
    a.click("apri-contatto")
    a.click("blocca-contatto")
    wait_for("Bruno unblocked", lambda: a.text_of("blocca-contatto") == "Blocca questa persona")
    a.click("torna-alla-chat")
    b.send("scritto dopo lo sblocco")
    a.message(lambda m: m["corpo"] == "scritto dopo lo sblocco", "the text after the block was taken back")
    assert not any(m["corpo"] == "scritto mentre mi blocchi" for m in a.newest_messages(5)), "a text sent while blocked arrived"

    a.click("apri-contatto")
    a.click("segnala")
    a.answer_question("Segnalare questa persona al servizio come spam e bloccarla? Il servizio non riceve i tuoi messaggi.")
    wait_for("the report filed", lambda: a.status("esito-contatto") == "Segnalata e bloccata.")
    wait_for("Bruno blocked by the report", lambda: a.text_of("blocca-contatto") == "Sblocca questa persona")
    stage_shots("3-segnalato", a)
    a.click("blocca-contatto")
    wait_for("Bruno unblocked after the report", lambda: a.text_of("blocca-contatto") == "Blocca questa persona")
    a.click("torna-alla-chat")


def link_stage(a, b):
    """An address in a message is a link; opening it asks, in a box of the program's own, before the
    browser opens it, and the page stays where it is. The box is answered no, with Escape."""
    def windows():
        return set(subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(a.pid())], capture_output=True,
                                  text=True).stdout.split())
    b.send("guarda https://esempio.it/pagina?x=1.")
    row = a.message(lambda m: m["corpo"] == "guarda https://esempio.it/pagina?x=1.", "the message with a link")
    a.message_back(lambda m: m["uid"] == row["uid"], "the link's row in view")
    page, before = a.driver.current_url, windows()
    a.driver.find_element(By.CSS_SELECTOR, f'#storia li[data-uid="{row["uid"]}"] a.link').click()
    wait_for("the question about the link", lambda: "link esterno: si chiede" in a.log())
    box = wait_for("the question's box", lambda: (windows() - before) or None)
    assert a.driver.current_url == page, a.driver.current_url
    stage_shots("3-link", a)
    subprocess.run(["xdotool", "windowfocus", "--sync", *box], check=True)
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    wait_for("the question's box closed", lambda: not (windows() - before))
    assert a.driver.current_url == page, a.driver.current_url


def file_stage(a, b):
    sent = work / "dati.bin"
    # Random after a zero byte. Random bytes alone begin as an MP3 or AAC frame once in some 6,500
    # runs; after a zero byte only "ftyp" at the fifth byte names a type, once in four billion.
    sent.write_bytes(b"\0" + os.urandom(5 * 1024 * 1024 - 1))
    b.script.write_text(f"{sent}\n")
    b.click("allega")
    wait_for("the file sent", lambda: b.status("invio-file") == "File inviato: dati.bin", 120)
    got = a.message(lambda m: m["file"] == "dati.bin", "the file in A's window")
    saved = a.home / "salvato.bin"
    a.script.write_text(f"{saved}\n")
    a.message_button(got["uid"], "Salva…")
    wait_for("the saved file", lambda: a.status("invio-file") == "File salvato: salvato.bin", 120)
    assert sha256(saved) == sha256(sent)

    # Bytes of no known type may be saved, never opened with another program, and the window says so.
    a.message_button(got["uid"], "Apri con…")
    wait_for("the refusal to open", lambda: a.text_of("errore") == "questo file si puo' solo salvare")
    copies = [f for f in (a.folder / "aperti").iterdir() if not f.name.startswith((".", "aperti.json"))]
    assert not copies, copies

    # A PDF is judged on its bytes and opened with this home's program for PDFs: it is handed a
    # copy that lies directly in the opened-files folder.
    note = work / "nota.pdf"
    note.write_bytes(b"%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n")
    b.script.write_text(f"{note}\n")
    b.click("allega")
    wait_for("the note sent", lambda: b.status("invio-file") == "File inviato: nota.pdf", 120)
    got = a.message(lambda m: m["file"] == "nota.pdf", "the note in A's window")
    a.message_button(got["uid"], "Apri con…")
    # The refusal above may still be shown for a while: only the status line is read.
    wait_for("the note opened", lambda: a.text_of("invio-file") == "Aperto: nota.pdf", 60)
    # The refusal's error went away with the next action that worked.
    wait_for("the error cleared", lambda: not a.el(By.ID, "errore").is_displayed(), 10)
    wait_for("the other program", lambda: a.opened_by_another_program(), 30)
    opened = pathlib.Path(a.opened_by_another_program()[0])
    assert opened.resolve() == (a.folder / "aperti" / "nota.pdf").resolve(), opened
    assert sha256(a.home / "copia-aperta") == sha256(note)
    stage_shots("4-file", a, b)

    # An image drawn at the bottom keeps the view there, in the window that sent it and in the one it came to.
    picture = a.shot("4-foto-da-mandare")
    b.script.write_text(f"{picture}\n")
    b.click("allega")
    wait_for("the picture sent", lambda: b.status("invio-file") == f"File inviato: {picture.name}", 120)
    for p in (a, b):
        row = p.message(lambda m: m["file"] == picture.name, f"the picture in {p.name}'s window")
        wait_for(f"{p.name}: the picture drawn with the view at the bottom", lambda p=p, row=row: p.driver.execute_script("""
            const s = document.getElementById('storia');
            const img = s.querySelector(`li[data-uid="${arguments[0]}"] img.miniatura`);
            return !!img && img.complete && img.naturalHeight > 0 && s.scrollHeight - s.scrollTop - s.clientHeight < 2;
        """, row["uid"]), 30)
    stage_shots("4-foto-in-fondo", a, b)


HOSTILE = ["<img src=x onerror=\"window.__preso=1\">", "javascript:window.__preso=1", "\u202eabc.exe",
           "a\u200bb\u200dc", "<script>window.__preso=1</script>", "x" * 100_000]


def send_by_script(p, text):
    """Puts a text in the composer as pasted and sends it with Enter."""
    p.driver.execute_script("document.getElementById('testo').value = arguments[0]", text)
    p.el(By.ID, "testo").send_keys(Keys.ENTER)
    wait_for(f"{p.name}: the pasted text sent", lambda: p.el(By.ID, "testo").get_attribute("value") == "")


def no_sideways_scroll(p):
    return p.driver.execute_script("""
        const over = (e) => e && e.scrollWidth > e.clientWidth + 1;
        return !over(document.scrollingElement) && !over(document.getElementById('storia'));
    """)


def page_stage(a, b):
    """The page's own paths: hostile texts shown as text at both window sizes, a multi-line message,
    paging back through a long history without the reader moved by what comes in, times and
    marks, the contact page, search, pins and the archive, privacy and the devices."""
    for text in HOSTILE:
        send_by_script(b, text)
    for size in [(800, 600), (1920, 1080)]:
        a.driver.set_window_size(*size)
        for text in HOSTILE:
            # The longest text is a row taller than the view: those before it are reached by scrolling.
            a.message_back(lambda m, text=text: m["corpo"] == text, f"the hostile text {text[:20]!r} as text")
        assert a.driver.execute_script("return window.__preso === undefined"), "a hostile text ran"
        wait_for(f"no sideways scroll at {size}", lambda: no_sideways_scroll(a), 10)
        composer = a.el(By.ID, "testo")
        inside = a.driver.execute_script("return window.innerHeight")
        assert composer.is_displayed() and composer.rect["y"] + composer.rect["height"] <= inside, (size, composer.rect, inside)
        a.shot(f"3-pagina-testi-ostili-{size[0]}x{size[1]}")

    # Shift+Enter breaks the line, Enter sends.
    field = b.shown(By.ID, "testo")
    field.send_keys("riga uno")
    field.send_keys(Keys.SHIFT, Keys.ENTER)
    field.send_keys("riga due")
    field.send_keys(Keys.ENTER)
    a.message(lambda m: m["corpo"] == "riga uno\nriga due", "the two-line message")
    mine = b.message(lambda m: m["corpo"] == "riga uno\nriga due" and m["mio"], "the two-line message as sent")
    assert b.driver.execute_script(
        "return document.querySelector(`#storia li[data-uid=\"${arguments[0]}\"] time`).textContent", mine["uid"])

    # A long history: the newest page first, older ones as the reader scrolls to the top.
    # Sent through the bridge, as the composer would, to keep the stage short.
    b.driver.set_script_timeout(180)
    sent = b.driver.execute_async_script("""
        const done = arguments[0];
        (async () => {
          const [anna] = (await window.morvane.invoca('qv_client_conversations', {})).ok;
          for (let i = 0; i < 130; i++) await window.morvane.invoca('qv_client_send', {peer: anna.chiave_invio, body: `vecchio ${i}`});
          return true;
        })().then(done, (e) => done(String(e)));
    """)
    assert sent is True, sent
    a.message(lambda m: m["corpo"] == "vecchio 129", "the last of the long history")
    # A one-line message takes one line: a window of 1280x800 shows at least twelve of them whole,
    # and at 800x600 the field to write in keeps at least half the chat's width.
    for size in [(1280, 800), (800, 600)]:
        a.driver.set_window_size(*size)
        a.message(lambda m: m["corpo"] == "vecchio 129", f"the last of the long history at {size}")
        whole = wait_for(f"the history laid out at {size}", lambda: a.driver.execute_script("""
            const s = document.getElementById('storia'), box = s.getBoundingClientRect();
            if (s.scrollHeight - s.scrollTop - s.clientHeight >= 2) return void (s.scrollTop = s.scrollHeight);
            return [...s.querySelectorAll('li[data-uid]')].filter((li) => {
              const r = li.getBoundingClientRect();
              return r.top >= box.top && r.bottom <= box.bottom;
            }).length;
        """))
        field, chat = a.el(By.ID, "testo").rect["width"], a.el(By.ID, "conversazione").rect["width"]
        a.shot(f"3-pagina-righe-{size[0]}x{size[1]}")
        if size == (1280, 800):
            assert whole >= 12, f"{whole} one-line messages shown whole at 1280x800"
        else:
            assert field >= chat / 2, f"the field is {field} px of a chat {chat} px wide at 800x600"
        print(f"at {size[0]}x{size[1]}: {whole} one-line messages whole, the field {field:.0f} of {chat:.0f} px", flush=True)
    a.driver.set_window_size(1024, 700)

    a.message_back(lambda m: m["corpo"] == "ciao Anna, sono Bruno", "the first message reached by scrolling up")
    # The reader stays where they are reading when a message comes in, drawn far below the view:
    # its coming shows in the rows' count of the history.
    held = a.driver.execute_script("""
        const s = document.getElementById('storia');
        s.scrollTop = 400;
        const ancora = [...s.querySelectorAll('li[data-uid]')].find((li) => li.offsetTop + li.offsetHeight > s.scrollTop);
        window.__ancora = ancora.dataset.uid;
        window.__scarto = ancora.offsetTop - s.scrollTop;
        return Number(ancora.getAttribute('aria-setsize'));
    """)
    b.send("mentre leggi")
    wait_for("the message that came while reading, counted", lambda: a.driver.execute_script(
        "return Number(document.querySelector('#storia li[data-uid]').getAttribute('aria-setsize'))") == held + 1)
    moved = a.driver.execute_script("""
        const s = document.getElementById('storia');
        const ancora = s.querySelector(`li[data-uid="${window.__ancora}"]`);
        return ancora ? Math.abs(ancora.offsetTop - s.scrollTop - window.__scarto) : null;
    """)
    assert moved is not None, "the row that was on top is no longer drawn"
    assert moved <= 2, f"the reader was moved by {moved} px"
    a.shot("3-pagina-storia-lunga")
    came = a.message_back(lambda m: m["corpo"] == "mentre leggi", "the message that came while reading")
    assert a.driver.execute_script("""
        const li = document.querySelector(`#storia li[data-uid="${arguments[0]}"]`);
        return li.getAttribute('aria-posinset') === li.getAttribute('aria-setsize');
    """, came["uid"]), "the message that came while reading is not the newest"

    # The contact page: a nickname of one's own names the chat; the safety number is shown.
    a.click("apri-contatto")
    wait_for("the safety number", lambda: a.text_of("numero-di-sicurezza").strip() or None)
    a.type_into("soprannome", "Bruno il vicino")
    a.click("salva-soprannome")
    wait_for("the nickname saved", lambda: a.status("esito-contatto") == "Soprannome salvato.")
    wait_for("the nickname in the list", lambda: a.driver.execute_script(
        "return [...document.querySelectorAll('#elenco-chat .nome')].some((n) => n.textContent === 'Bruno il vicino')"))
    a.shot("3-pagina-contatto")
    a.click("torna-alla-chat")

    # Search finds a message and opens its chat.
    a.type_into("cerca", "riga due", enter=True)
    wait_for("the search's hit", lambda: a.driver.execute_script(
        "return [...document.querySelectorAll('#risultati .corpo')].some((c) => c.textContent.includes('riga due'))"))
    a.shot("3-pagina-ricerca")
    # The same within the open chat only.
    a.driver.execute_script("""
        const s = document.getElementById('cerca-dove');
        s.value = 'aperta';
        s.dispatchEvent(new Event('change', {bubbles: true}));
    """)
    a.type_into("cerca", "riga uno", enter=True)
    wait_for("the chat's own hit", lambda: a.driver.execute_script(
        "return [...document.querySelectorAll('#risultati .corpo')].map((c) => c.textContent)") == ["riga uno\nriga due"])

    # Pinned, then archived and back.
    a.click("fissa-chat")
    wait_for("the chat pinned", lambda: a.text_of("fissa-chat") == "Togli da in alto")
    a.click("archivia-chat")
    wait_for("the chat archived", lambda: a.el(By.ID, "mostra-archiviate").is_displayed())
    a.click("archivia-chat")
    wait_for("the chat back", lambda: a.text_of("archivia-chat") == "Archivia")

    # Privacy and the devices in the settings.
    a.click("apri-impostazioni")
    wait_for("this PC among the devices", lambda: "questo PC" in a.text_of("elenco-dispositivi"))
    a.type_into("nome-del-pc", "PC di Anna", enter=True)
    wait_for("this PC's name saved", lambda: a.status("esito-nome-del-pc") == "Nome di questo PC salvato: PC di Anna")
    # The field keeps the name saved, as the list does.
    assert a.el(By.ID, "nome-del-pc").get_attribute("value") == "PC di Anna", a.el(By.ID, "nome-del-pc").get_attribute("value")
    # WebKit's driver cannot click a select's option: the choice is made as the menu makes it.
    a.shown(By.ID, "chi-chiama")
    a.driver.execute_script("""
        const s = document.getElementById('chi-chiama');
        s.scrollIntoView({block: 'center'});
        s.value = 'chiunque';
        s.dispatchEvent(new Event('change', {bubbles: true}));
    """)
    wait_for("the privacy saved", lambda: a.status("esito-impostazioni") == "Privacy salvata.")
    # The result is read where the choice was made: the choice stays in the settings' view, beside
    # the result at its foot.
    seen = a.driver.execute_script("""
        const box = document.getElementById('pannello').getBoundingClientRect();
        const inside = (id) => { const r = document.getElementById(id).getBoundingClientRect();
          return r.top >= box.top && r.bottom <= box.bottom; };
        return {scelta: inside('chi-chiama'), esito: inside('esito-impostazioni')};""")
    assert seen == {"scelta": True, "esito": True}, seen
    a.shot("3-pagina-impostazioni")
    a.open_chat(lambda text: "Bruno il vicino" in text)


def locked_chat(a, b):
    a.click("apri-impostazioni")
    a.type_into("passphrase-nuova", PASSPHRASE)
    a.click("imposta-passphrase")
    wait_for("the passphrase set", lambda: a.text_of("esito-impostazioni") == "Passphrase impostata.", 120)
    a.open_chat(lambda text: "ciao" in text or "Bruno" in text)
    a.click("chiudi-chat")
    wait_for("the chat locked", lambda: a.text_of("chiudi-chat") == "Togli la passphrase dalla chat")
    a.stop()

    a.start()
    a.shown(By.ID, "chiedi-passphrase")
    stage_shots("5-passphrase-chiesta", a, b)
    assert not a.el(By.ID, "chat").is_displayed()
    a.type_into("passphrase-avvio", "non e' questa", enter=True)
    wait_for("the wrong passphrase refused", lambda: a.text_of("passphrase-esito").startswith("Passphrase sbagliata."))
    wait_for("the wrong passphrase counted", lambda: "passphrase sbagliata (1 di fila)" in a.log())
    a.type_into("passphrase-avvio", PASSPHRASE, enter=True)
    a.shown(By.ID, "chat", 120)

    a.open_chat(lambda text: "chat chiusa con la passphrase" in text)
    a.shown(By.ID, "sblocco")
    assert not a.history()
    a.type_into("passphrase-sblocco", PASSPHRASE, enter=True)
    # The passphrase's key is slow to derive on purpose, slower still on a loaded machine.
    # The newest page comes back; the rows before it wait for the reader to scroll up.
    a.message(lambda m: m["file"] == "nota.pdf", "the unlocked history", 120)
    stage_shots("5-chat-sbloccata", a, b)

    # Another window takes the focus: the chat closes again.
    subprocess.run(["xdotool", "windowfocus", "--sync", a.window()], check=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", b.window()], check=True)
    a.shown(By.ID, "sblocco", 30)
    assert not a.history()
    stage_shots("5-chat-richiusa", a, b)
    # Unlocked again for the stages after.
    a.type_into("passphrase-sblocco", PASSPHRASE, enter=True)
    a.message(lambda m: m["file"] == "nota.pdf", "the history unlocked again", 120)


def crash(a, b):
    texts = [f"raffica {i}" for i in range(1, 21)]
    for i, text in enumerate(texts):
        b.type_into("testo", text, enter=True)
        if i == 9:
            b.kill()
            break
        wait_for(f"{text!r} sent", lambda: b.el(By.ID, "testo").get_attribute("value") == "")
    # From here on B's dialogs are GTK's own.
    b.start(scripted=False)
    b.shown(By.ID, "chat", 60)
    hear_drops(b)
    assert not b.el(By.ID, "chiedi-passphrase").is_displayed()
    b.open_chat(lambda text: True)
    # What B's window shows it kept of the ten: the rest is typed again.
    b.message(lambda m: m["file"] == "nota.pdf", "B's history after the restart")
    kept = {m["corpo"]: m for m in b.newest_messages(50) if m["mio"]}
    for text in texts:
        if text not in kept:
            b.send(text)
        elif kept[text]["stato"] in ("non_inviato", "in_invio"):
            # The program may send a row the crash cut off by itself before its button is clicked.
            uid = kept[text]["uid"]
            if not b.message_button(uid, "Invia di nuovo", required=False):
                b.message_back(lambda m, uid=uid: m["uid"] == uid and m["stato"] not in ("non_inviato", "in_invio"),
                               f"{text!r} sent without its button")
    print("B's window after the crash:", {t: kept[t]["stato"] for t in texts if t in kept}, file=sys.stderr)

    seen = []

    def arrived():
        seen[:] = [m["corpo"] for m in a.newest_messages(50) if m["corpo"].startswith("raffica ")]
        return seen[-1:] == texts[-1:] and len(seen) >= len(texts)

    try:
        wait_for("the twenty messages in A's window", arrived, 120)
    finally:
        print(f"A's window shows {seen}", file=sys.stderr)
        if seen != texts:
            # Read again from A's store, past the page: a row the store holds was missed by the
            # page, one it does not was lost on the way.
            stored = a.driver.execute_async_script("""
                const done = arguments[0];
                (async () => {
                  const kept = [];
                  for (const chat of (await window.morvane.invoca('qv_client_conversations', {})).ok) {
                    const rows = (await window.morvane.invoca('qv_client_messages_before',
                      {peer: chat.peer, before_at_ms: 0, before_id: 0, limit: 300})).ok || [];
                    for (const r of rows) if (r.body.startsWith('raffica ')) kept.push(r.body);
                  }
                  return kept;
                })().then(done, (e) => done(String(e)));
            """)
            print(f"A's store holds {stored}", file=sys.stderr)
    assert seen == texts, seen
    stage_shots("6-dopo-il-crash", a, b)


def real_chooser(a, b, access):
    """B picks a file in GTK's own chooser, typed into it with xdotool, its buttons read in Italian
    from the accessibility bus; A's window shows it."""
    sent = work / "scelto-a-mano.txt"
    sent.write_text("scelto nel selettore di GTK\n")
    b.click("allega")
    found = wait_for("GTK's file chooser", lambda: subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", "^Scegli un file$"], capture_output=True,
        text=True).stdout.split(), 30)
    chooser = found[-1]
    # The chooser is a process of its own, a child of the program's.
    shown = wait_for("the chooser on the accessibility bus", lambda: b.dialog_pid() and access.boxes(b.dialog_pid()),
                     30)
    buttons = [button for box in shown for button in box["pulsanti"]]
    assert {"Annulla", "Apri"} <= set(buttons) and not {"Cancel", "Open"} & set(buttons), buttons
    # Keys go to the focused window: GTK ignores the events xdotool would send to a window by id.
    # The pauses let the chooser open its location field and settle its completion.
    subprocess.run(["xdotool", "windowfocus", "--sync", chooser], check=True)
    time.sleep(0.5)
    subprocess.run(["xdotool", "key", "--delay", "100", "ctrl+l"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "30", str(sent)], check=True)
    # A busy chooser takes the keys in its own time: Return goes once its field holds the path whole.
    wait_for("the path typed into the chooser", lambda: str(sent) in [
        field for box in access.boxes(b.dialog_pid()) for field in box["campi"]], 60)
    stage_shots("7-selettore-gtk", a, b)
    subprocess.run(["xdotool", "key", "--delay", "300", "Return"], check=True)
    wait_for("the chosen file sent", lambda: b.status("invio-file") == f"File inviato: {sent.name}", 120)
    a.message(lambda m: m["file"] == sent.name, "the chosen file in A's window")
    stage_shots("7-scelto-con-gtk", a, b)


def group_stage(a, b, url, ca):
    """A makes a group from her window and adds B and Cleo, whose client has no window; a text from
    each reaches the two others; Cleo leaves and both windows say so."""
    # Cleo becomes A's contact as B did, through A's invite.
    cleo, _ = banco.contact_by_invite(a, url, ca, "cleo", "ciao Anna, sono Cleo")
    assert int(cleo.do("pacchetti 5")) > 0

    joined = cleo.mark()
    new_group(a, "gita", 2)
    group = cleo.event("gruppo_entrato", start=joined, seconds=120).split("gruppo=", 1)[1].split(" ", 1)[0]
    wait_for("A's group of three", lambda: len(a.text_of("membri-gruppo").split(", ")) == 3)

    open_group(b, "gita")
    heard = cleo.mark()
    send_to_group(a, "ciao a tutti, sono Anna")
    group_shows(b, lambda m: m["corpo"] == "ciao a tutti, sono Anna" and not m["mio"], "Anna's group message")
    cleo.event("gruppo_ricevuto", f"gruppo={group}", "corpo=ciao a tutti, sono Anna", start=heard)
    send_to_group(b, "e io sono Bruno")
    group_shows(a, lambda m: m["corpo"] == "e io sono Bruno" and not m["mio"], "Bruno's group message")
    cleo.event("gruppo_ricevuto", f"gruppo={group}", "corpo=e io sono Bruno", start=heard)
    cleo.do(f"gruppo-scrivi {group} e io Cleo")
    for p in (a, b):
        group_shows(p, lambda m: m["corpo"] == "e io Cleo" and not m["mio"], "Cleo's group message")
    stage_shots("8-gruppo", a, b)

    cleo.do(f"gruppo-esci {group}")
    for p in (a, b):
        group_shows(p, lambda m: (m["sistema"] or "").endswith("e' uscito dal gruppo"), "Cleo leaving")
    stage_shots("8-gruppo-uscita", a, b)
    return cleo


def poll_counts(p):
    return p.driver.execute_script(
        "return Array.from(document.querySelectorAll('#storia-gruppo .sondaggio .conteggio')).map((x) => x.textContent)")


def poll_and_forward_stage(a, b, cleo):
    """A asks the group a poll and B votes from his window, which A's counts show; A forwards
    Bruno's first message to Cleo, whose client receives it; A's call log is empty."""
    a.click("apri-sondaggio")
    a.type_into("domanda-sondaggio", "dove andiamo?")
    a.type_into("risposta-sondaggio-0", "mare")
    a.type_into("risposta-sondaggio-1", "monti")
    a.click("invia-sondaggio")
    wait_for("the poll in B's window", lambda: poll_counts(b) == ["0", "0"])
    b.driver.execute_script("document.querySelectorAll('#storia-gruppo .sondaggio input')[1].click()")
    b.driver.execute_script("document.querySelector('#storia-gruppo .sondaggio button[type=submit]').click()")
    wait_for("B's vote in A's window", lambda: poll_counts(a) == ["0", "1"])
    stage_shots("10-sondaggio", a, b)

    a.open_chat(lambda text: "Bruno" in text)
    first = a.message_back(lambda m: m["corpo"] == "ciao Anna, sono Bruno", "Bruno's first message")
    a.message_button(first["uid"], "Inoltra")
    chosen = a.driver.execute_script("""
        const s = document.getElementById('inoltra-a');
        // Cleo never gave herself a name: hers is the chat that is not Bruno's.
        const o = Array.from(s.options).find((o) => !o.textContent.includes('Bruno'));
        if (o) { s.value = o.value; s.dispatchEvent(new Event('change', {bubbles: true})); }
        return o ? "" : Array.from(s.options).map((o) => `${o.value}=${o.textContent}`).join(", ");
    """)
    assert chosen == "", f"Cleo is not among the chats a message goes on to: {chosen}"
    heard = cleo.mark()
    a.click("inoltra-conferma")
    cleo.event("ricevuto", "ciao Anna, sono Bruno", start=heard)
    wait_for("A's forward told", lambda: a.status("invio-file").startswith("Inoltrato a"))

    a.click("apri-chiamate")
    a.shown(By.ID, "pannello-chiamate")
    assert a.text_of("nessuna-chiamata") == "Nessuna chiamata"
    stage_shots("10-inoltro-e-chiamate", a)


def request_stage(a, url, ca):
    """Dario, whom Anna never met, writes to her phone, another device of her account; the phone's
    copy reaches her desktop, which finds his name in the log and shows him as a request. A accepts
    it from the chat, and her answer reaches Dario."""
    control(url, ca, "account?utente=dario")
    dario = EngineClient("dario", url, ca)
    dario_address = dario.link(url, ca, "dario")
    phone = EngineClient("anna-telefono", url, ca)
    phone.link(url, ca, "anna")
    assert int(phone.do(f"copia-ricevuta {dario_address} dario ciao Anna, sono Dario")) > 0
    a.open_chat(lambda text: "vuole scriverti" in text and "ciao Anna, sono Dario" in text)
    a.message(lambda m: m["corpo"] == "ciao Anna, sono Dario" and not m["mio"], "Dario's message")
    a.shown(By.ID, "accetta-richiesta")
    # The name the log bore out labels the chat, in the list and above it, not the short tag.
    listed = a.driver.execute_script("return document.querySelector('#elenco-chat li.richiesta .nome').textContent")
    assert (listed, a.text_of("titolo-chat")) == ("dario", "dario"), (listed, a.text_of("titolo-chat"))
    # Until she accepts, nothing of hers goes to him.
    a.type_into("testo", "non ancora", enter=True)
    refusal = wait_for("the answer refused", lambda: a.text_of("errore") or None)
    print(f"A's window, answering a request: {refusal!r}", file=sys.stderr)
    assert "accetta la richiesta" in refusal, refusal
    assert not any(m["corpo"] == "non ancora" for m in a.newest_messages(50))
    stage_shots("9-richiesta", a)
    a.el(By.ID, "testo").clear()
    a.click("accetta-richiesta")
    wait_for("the request accepted", lambda: not a.el(By.ID, "accetta-richiesta").is_displayed())
    wait_for("the chat no longer a request",
             lambda: not a.driver.execute_script("return !!document.querySelector('#elenco-chat li.richiesta')"))
    heard = dario.mark()
    a.send("ciao Dario")
    dario.event("ricevuto", "corpo=ciao Dario", start=heard)
    stage_shots("9-richiesta-accettata", a)


def chat_names(p):
    return p.driver.execute_script("return Array.from(document.querySelectorAll('#elenco-chat li .nome')).map((x) => x.textContent)")


def hidden_chat_stage(a):
    """A hides Dario's chat behind this PC's passphrase: it leaves her list, and a search for his
    name finds it again only with the passphrase."""
    a.open_chat(lambda text: "ciao Dario" in text)
    a.click("nascondi-chat")
    wait_for("Dario's chat gone from A's list", lambda: "dario" not in chat_names(a))
    a.type_into("cerca", "dario", enter=True)
    a.shown(By.ID, "cerca-nascoste")
    a.type_into("passphrase-nascoste", "non e' questa", enter=True)
    wait_for("the wrong passphrase refused", lambda: a.status("esito-nascoste").startswith("Passphrase sbagliata."))
    assert not a.driver.find_elements(By.CSS_SELECTOR, "#chat-rivelate li")
    a.type_into("passphrase-nascoste", PASSPHRASE, enter=True)
    found = a.shown(By.CSS_SELECTOR, "#chat-rivelate li", 120)
    stage_shots("11-chat-nascosta-ritrovata", a)
    found.click()
    a.message(lambda m: m["corpo"] == "ciao Dario", "the hidden chat's history", 120)


def choose(p, element_id, value):
    """Picks an option of a select as a person does, and lets the page hear the change."""
    p.shown(By.ID, element_id)
    p.driver.execute_script("""
        const s = document.getElementById(arguments[0]);
        s.value = arguments[1];
        s.dispatchEvent(new Event('change', {bubbles: true}));
    """, element_id, value)


def open_chat_named(p, check):
    """Opens the chat whose name in the list passes `check` (previews may quote other people's
    names) and waits until it is the one open: the history of the chat open before stays in view
    while the page reads the new one. Its name in the list."""
    peer, name = wait_for(f"{p.name}: a chat by its name", lambda: next(((peer, name) for peer, name in p.driver.execute_script("""
        return Array.from(document.querySelectorAll('#elenco-chat li')).map((li) => [li.dataset.peer, li.querySelector('.nome').textContent]);
    """) if check(name)), None))
    p.driver.execute_script("document.querySelector(`#elenco-chat li[data-peer=\"${arguments[0]}\"]`).click()", peer)
    wait_for(f"{p.name}: the chat {name!r} open", lambda: p.driver.execute_script("""
        const li = document.querySelector(`#elenco-chat li[data-peer="${arguments[0]}"]`);
        const title = document.getElementById('titolo-chat');
        return !!li && li.classList.contains('aperta') && !!title && title.textContent === arguments[1] &&
            !document.getElementById('conversazione').hidden;
    """, peer, name))
    return name


def lists_and_wallpaper_stage(a):
    """A gives Bruno's chat a tint, which it still has when she comes back to it from Cleo's; she
    puts Cleo in a list of her own and narrows her chats to it, then takes the list away. (Bruno's
    chat is locked behind the passphrase since the locked-chat stage, which keeps it out of lists.)"""
    # Bruno's chat bears the nickname A gave him on his page.
    open_chat_named(a, lambda name: name == "Bruno il vicino")
    choose(a, "sfondo-chat", "tinta-2")
    tinted = lambda: a.driver.execute_script(  # noqa: E731
        "const s = document.getElementById('storia'); return s && [s.dataset.sfondo, s.dataset.tinta]")
    wait_for("the tint behind Bruno's history", lambda: tinted() == ["tinta", "2"])
    # Cleo never gave herself a name: hers is the chat that is neither Bruno's nor Dario's.
    cleo = open_chat_named(a, lambda name: name not in ("Bruno il vicino", "dario"))
    wait_for("Cleo's chat with its own wallpaper", lambda: tinted() == ["trama", None])
    open_chat_named(a, lambda name: name == "Bruno il vicino")
    wait_for("Bruno's tint read back", lambda: tinted() == ["tinta", "2"])

    a.type_into("nome-nuova-lista", "amici", enter=True)
    wait_for("the list among A's lists", lambda: "amici" in a.text_of("scegli-lista"))
    open_chat_named(a, lambda name: name == cleo)
    a.click("apri-contatto")
    box = a.shown(By.CSS_SELECTOR, "#liste-del-contatto input[type=checkbox]")
    # The page's first opening since the restart draws the rows above as it reads them, moving
    # the box: a click before the page settles lands where the box was.
    wait_for("Cleo's page read", lambda: a.el(By.ID, "pannello-contatto").get_attribute("aria-busy") == "false")
    box.click()
    wait_for("Cleo in the list", lambda: a.el(By.CSS_SELECTOR, "#liste-del-contatto input[type=checkbox]").is_selected())
    a.click("torna-alla-chat")
    listed = a.driver.execute_script("return Array.from(document.getElementById('scegli-lista').options).find((o) => o.text === 'amici').value")
    choose(a, "scegli-lista", listed)
    wait_for("A's chats narrowed to the list", lambda: chat_names(a) == [cleo])
    stage_shots("12-lista-e-sfondo", a)
    a.click("togli-lista")
    wait_for("the list gone", lambda: "amici" not in a.text_of("scegli-lista") and len(chat_names(a)) > 1)


def invites_stage(a, b):
    """A shows her invite without her user name, then one with a label that her settings list and
    revoke; she copies it, and B's paste panel finds it on the clipboard. A reads out nine digits
    and B, typing them, lands in her chat."""
    a.click("apri-invito")
    own = wait_for("A's invite link", lambda: a.text_of("mio-link") or None)
    a.click("invito-senza-nome")
    nameless = wait_for("the invite without the name", lambda: (a.text_of("mio-link") or None) if a.text_of("mio-link") != own else None)
    assert "senza conoscere il tuo nome utente" in a.text_of("pannello-invito"), a.text_of("pannello-invito")
    a.type_into("etichetta-invito", "per la cena")
    a.click("crea-invito-revocabile")
    wait_for("the labelled invite", lambda: a.text_of("mio-link") not in ("", own, nameless))
    a.click("copia-mio-link")
    a.shown(By.ID, "mio-link-copiato")
    b.click("apri-incolla")
    # The field holds the invite as found in the copied text, which may be the link's invite part.
    found = wait_for("A's copied invite in B's paste field", lambda: b.el(By.ID, "link-incollato").get_attribute("value") or None)
    assert found in a.text_of("mio-link") or a.text_of("mio-link") in found, (found, a.text_of("mio-link"))
    b.click("anteprima-invito")
    card = wait_for("the invite's card in B's window", lambda: b.text_of("anteprima-nome") or None)
    print(f"B's card of A's labelled invite names {card!r}", flush=True)
    stage_shots("13-inviti", a, b)

    a.click("apri-impostazioni")
    given = wait_for("the labelled invite among those given", lambda: next((li for li in a.driver.find_elements(
        By.CSS_SELECTOR, "#elenco-inviti li") if "per la cena" in li.text), None))
    # The sections above draw what they read as it comes, moving the list: a click before the
    # panel settles lands where the button was.
    wait_for("the settings read", lambda: a.el(By.ID, "pannello-impostazioni").get_attribute("aria-busy") == "false")
    next(x for x in given.find_elements(By.TAG_NAME, "button") if x.text == "Revoca").click()
    wait_for("the invite revoked", lambda: a.status("esito-impostazioni") == "Invito revocato.")

    a.click("apri-invito")
    a.click("cifre-da-dettare")
    digits = wait_for("the digits to read out", lambda: a.text_of("cifre-dettate") or None)
    assert a.text_of("cifre-compitate"), "the digits spelled out"
    b.type_into("cifre-sentite", digits)
    b.click("accetta-cifre")
    b.shown(By.ID, "conversazione")
    wait_for("B in Anna's chat by her digits", lambda: b.text_of("titolo-chat") == "Anna")
    stage_shots("13-cifre-dettate", a, b)


def group_link_and_room_stage(a, b):
    """A shares a link to the group; B pastes it and its card names the group and says he is in it.
    A makes a group to move people into, whose waiting room counts her and closes by hand."""
    open_group(a, "gita")
    a.click("crea-link-gruppo")
    shared = wait_for("the group's link", lambda: a.text_of("link-gruppo") or None)
    b.click("apri-incolla")
    b.type_into("link-incollato", shared)
    b.click("anteprima-invito")
    wait_for("the group's card in B's window", lambda: b.text_of("scheda-gruppo-nome") == "gita")
    assert "Sei gia' in questo gruppo." in b.text_of("scheda-gruppo"), b.text_of("scheda-gruppo")
    assert not b.driver.find_elements(By.ID, "entra-nel-gruppo")
    a.click("ritira-link-gruppo")
    wait_for("the link taken back", lambda: a.status("esito-gruppo") == "Link ritirato.")
    stage_shots("14-link-del-gruppo", a, b)

    a.click("apri-nuovo-gruppo")
    a.type_into("nome-gruppo", "trasloco")
    a.type_into("persone-attese", "3")
    a.click("crea-gruppo")
    wait_for("the moving group open", lambda: a.text_of("titolo-gruppo") == "trasloco")
    counted = wait_for("the waiting room's count", lambda: a.text_of("sala-conto") or None)
    assert counted.endswith("su 3 arrivati"), counted
    a.click("chiudi-sala")
    wait_for("the waiting room closed", lambda: "La sala d'attesa e' chiusa." in a.text_of("sala-d-attesa"))
    stage_shots("14-sala-d-attesa", a)


def main():
    url, ca = start_service(service_program, work, processes)
    service = processes[-1]
    control(url, ca, "account?utente=anna")
    control(url, ca, "account?utente=bruno")
    a, b = Desktop("anna", url, ca), Desktop("bruno", url, ca)
    access = banco.AccessibilityBus()
    b.own["AT_SPI_BUS_ADDRESS"] = access.address
    try:
        two_contacts(a, b, url, ca, "2-primo-contatto")
        if stay:
            print("both programs are linked and made contacts: interrupt to stop them", flush=True)
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM})
            signal.sigwait({signal.SIGINT, signal.SIGTERM})
        if only_exchange:
            return
        for p in (a, b):
            hear_drops(p)
        exchange(a, b)
        frozen_service_stage(a, b, service)
        commands_per_message_stage(a, b)
        block_stage(a, b)
        link_stage(a, b)
        page_stage(a, b)
        file_stage(a, b)
        locked_chat(a, b)
        crash(a, b)
        real_chooser(a, b, access)
        cleo = group_stage(a, b, url, ca)
        poll_and_forward_stage(a, b, cleo)
        request_stage(a, url, ca)
        hidden_chat_stage(a)
        # Families walked once the rest is done: they change what earlier stages read.
        lists_and_wallpaper_stage(a)
        invites_stage(a, b)
        group_link_and_room_stage(a, b)
    except BaseException:
        def more(p):
            print(f"{p.name} showed: {p.text_of('errore')!r}", file=sys.stderr)
            print(f"{p.name}'s sessions ended: {p.driver.execute_script('return window.__cadute')}", file=sys.stderr)

        banco.tell_broken_off((a, b), more)
        raise
    finally:
        for p in (a, b):
            p.end_run()
    # Nothing the windows showed went to the logs.
    for p in (a, b):
        log = p.log()
        for shown in ["Anna", "Bruno", "Cleo", "anna", "bruno", "cleo", "dario", "ciao", "raffica", "risposta", "come stai",
                      "lo tolgo", "dati.bin", "nota.pdf", "scelto", "gita", "tutti", PASSPHRASE, url]:
            assert shown not in log, f"{p.name}'s log holds {shown!r}"
        # Every address names its account as "aci:" and a UUID.
        assert not re.search(r"aci:[0-9a-f]{8}-", log), f"{p.name}'s log holds an address"


banco.run_stage(main)

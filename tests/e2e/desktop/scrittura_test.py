#!/usr/bin/python3
"""What a person writes and reads in a chat, through two programs' windows: a draft typed quickly is
kept whole across another chat opened, a restart and the window closed right after typing, one
pasted with a lone surrogate is kept with U+FFFD in its place, and an edit sent or given up in
that chat leaves it as it was; the other person's typing shows in the chat
while it lasts and goes when they stop; a link the program refuses to open says why in the window,
and the question before a link it does open answers with the program's own Italian buttons; a
message deleted for oneself leaves the chat.

Anna and Bruno are two programs made contacts by invite; Cleo, an engine client, comes through
Anna's invite so that Anna has a second chat to open.

    scrittura_test.py PROGRAM TEST_SERVICE ENGINE_CLIENT OUTPUT_DIR
"""
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import banco  # noqa: E402
from banco import AccessibilityBus, Desktop, describe, stage_shots, two_contacts, wait_for  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from servizio_di_prova import control, start_service  # noqa: E402

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
banco.prepare(program, engine_program, output, "morvane-desktop-scrittura-")
work, processes = banco.work, banco.processes
DRAFT = "bozza per Bruno, scritta di corsa"
TAIL = " e chiusa subito"
EDITED = "ciao Bruno, ritoccato"
GIVEN_UP = " e poi lasciato"
SURROGATE_HEAD = "incollato: "
SURROGATE_TAIL = " e il resto"
REFUSED = "guarda https://utente:segreto@esempio.it/pagina"
ASKED = "https://esempio.it/pagina"


def field(p):
    return p.el(By.ID, "testo").get_attribute("value")


def second_chat(a, url, ca):
    """Cleo comes through Anna's invite and writes: Anna's list holds a chat besides Bruno's."""
    banco.contact_by_invite(a, url, ca, "cleo", "ciao Anna, sono Cleo")


def bruno_chat_after_start(a, what, draft):
    """The program started again and Bruno's chat opened: its field holds `draft`."""
    a.start()
    a.shown(By.ID, "chat", 60)
    a.open_chat(lambda text: "Bruno" in text)
    wait_for(what, lambda: field(a) == draft, 30)


def draft_stage(a):
    """Typed in one go, faster than the composer tells a text, the whole draft comes back after
    another chat was opened and after the program started again."""
    a.open_chat(lambda text: "Bruno" in text)
    a.el(By.ID, "testo").send_keys(DRAFT)
    a.open_chat(lambda text: "Cleo" in text)
    wait_for("Cleo's chat open with an empty field", lambda: field(a) == "")
    a.open_chat(lambda text: "Bruno" in text)
    wait_for("the draft back in Bruno's chat", lambda: field(a) == DRAFT, 30)
    stage_shots("3-bozza-tornata", a)
    a.stop()
    bruno_chat_after_start(a, "the draft back after the restart", DRAFT)
    stage_shots("3-bozza-dopo-il-riavvio", a)
    # More typed and the window closed at once, within the second the field waits to tell it.
    a.el(By.ID, "testo").send_keys(TAIL)
    a.close()
    bruno_chat_after_start(a, "the draft with its last words back after the window's close", DRAFT + TAIL)
    stage_shots("3-bozza-dopo-la-chiusura", a)
    assert "sottofondo=bozza " not in a.log(), "a draft's save failed"


def edit_stage(a):
    """Anna's message edited and the edit sent, then edited again and the edit given up: each time
    the field gives the draft back, and after a restart it holds the draft, never an edit's text."""
    draft = DRAFT + TAIL
    assert field(a) == draft, field(a)
    mine = a.message(lambda m: m["corpo"] == "ciao Bruno" and m["mio"], "Anna's first message")
    a.message_button(mine["uid"], "Modifica")
    wait_for("the message's text in the field", lambda: field(a) == "ciao Bruno")
    a.el(By.ID, "testo").send_keys(Keys.CONTROL, "a")
    a.el(By.ID, "testo").send_keys(EDITED, Keys.ENTER)
    a.message(lambda m: m["uid"] == mine["uid"] and m["corpo"] == EDITED and m["modificato"], "the edit sent")
    wait_for("the draft back once the edit went", lambda: field(a) == draft, 30)
    a.message_button(mine["uid"], "Modifica")
    wait_for("the edited text in the field", lambda: field(a) == EDITED)
    a.el(By.ID, "testo").send_keys(GIVEN_UP)
    a.click("annulla-modifica")
    wait_for("the draft back once the edit was given up", lambda: field(a) == draft)
    stage_shots("3-bozza-dopo-le-modifiche", a)
    a.stop()
    bruno_chat_after_start(a, "the draft, and no edit's text, after the restart", draft)
    stage_shots("3-bozza-dopo-le-modifiche-e-il-riavvio", a)


def surrogate_stage(a):
    """A draft holding an unpaired UTF-16 surrogate, as pasted text can, is kept with U+FFFD in its
    place across the window's close and a restart, the rest of it whole."""
    a.driver.execute_script("""
        const field = document.getElementById('testo');
        field.value = arguments[0] + String.fromCharCode(0xD800) + arguments[1];
        field.dispatchEvent(new Event('input', {bubbles: true}));
    """, SURROGATE_HEAD, SURROGATE_TAIL)
    a.close()
    a.start()
    a.shown(By.ID, "chat", 60)
    a.open_chat(lambda text: "Bruno" in text)
    kept = SURROGATE_HEAD + "\ufffd" + SURROGATE_TAIL
    wait_for("the draft with a lone surrogate back after a restart", lambda: field(a) == kept, 30)
    stage_shots("3-bozza-con-surrogato", a)
    assert "sottofondo=bozza " not in a.log(), "a draft's save failed"


def typing_stage(a, b):
    """Anna writes in Bruno's chat: his window says she is typing, and stops saying it once her
    field is empty."""
    b.open_chat(lambda text: "Anna" in text)
    typing = lambda: b.el(By.ID, "sta-scrivendo").text  # noqa: E731
    # The notice of the draft typed before ends by itself: no new one renews it.
    wait_for("the draft's typing notice over in Bruno's window", lambda: typing() == "", 30)
    a.el(By.ID, "testo").send_keys(" e ancora")
    wait_for("Bruno's window telling that Anna types", lambda: typing() == "sta scrivendo…", 30)
    stage_shots("4-sta-scrivendo", a, b)
    a.el(By.ID, "testo").send_keys(Keys.CONTROL, "a")
    a.el(By.ID, "testo").send_keys(Keys.BACKSPACE)
    wait_for("Anna's field empty", lambda: field(a) == "")
    wait_for("Bruno's window no longer telling it", lambda: typing() == "", 30)
    stage_shots("4-non-scrive-piu", a, b)


def link_stage(a, b, access):
    """A link with a user and a password before its host is refused with a sentence in the window;
    a plain one asks, in a box whose buttons are the program's Italian ones, read from the
    accessibility bus as a screen reader reads them."""
    def windows():
        return set(subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(a.pid())], capture_output=True,
                                  text=True).stdout.split())

    def click_link(text):
        row = a.message(lambda m: m["corpo"] == text, f"the message {text!r}")
        a.message_back(lambda m: m["uid"] == row["uid"], "the link's row in view")
        a.driver.find_element(By.CSS_SELECTOR, f'#storia li[data-uid="{row["uid"]}"] a.link').click()

    refused = REFUSED
    b.send(refused)
    before = windows()
    click_link(refused)
    wait_for("why the link does not open", lambda: "nome utente o una password" in a.text_of("errore"), 30)
    assert "rifiutato senza domanda motivo=con_utente" in a.log()
    assert windows() == before, "a box opened for a refused link"
    stage_shots("5-link-rifiutato", a)

    asked = f"guarda {ASKED}"
    b.send(asked)
    click_link(asked)
    box = wait_for("the question's box", lambda: (windows() - before) or None)
    shown = wait_for("the question on the accessibility bus", lambda: access.boxes(a.pid()) or None, 30)
    assert shown == [{"testi": ["Aprire questo indirizzo nel browser?",
                                f"{ASKED}\n\nL'ha scritto qualcun altro: aprilo solo se sai dove porta."],
                      "pulsanti": ["No", "Si'"], "campi": []}], shown
    stage_shots("5-domanda-del-link", a)
    subprocess.run(["xdotool", "windowfocus", "--sync", *box], check=True)
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    wait_for("the question's box closed", lambda: not (windows() - before))


def delete_for_me_stage(a):
    """A message deleted for Anna alone leaves her window: the chat is named by its address."""
    row = a.message(lambda m: m["corpo"] == REFUSED, "the refused link's message")
    a.message_button(row["uid"], "Elimina per me")
    wait_for("the row gone from Anna's window", lambda: all(m["uid"] != row["uid"] for m in a.history()), 30)
    assert not a.text_of("errore"), a.text_of("errore")
    stage_shots("6-eliminato-per-me", a)


def main():
    url, ca = start_service(service_program, work, processes)
    control(url, ca, "account?utente=anna")
    control(url, ca, "account?utente=bruno")
    a, b = Desktop("anna", url, ca), Desktop("bruno", url, ca)
    access = AccessibilityBus()
    a.own["AT_SPI_BUS_ADDRESS"] = access.address
    describe("3-bozza-tornata", "the draft typed in Bruno's chat, back whole after Cleo's chat was opened")
    describe("3-bozza-dopo-il-riavvio", "the same draft, whole, after the program started again")
    describe("3-bozza-dopo-la-chiusura", "the draft with the words typed just before the window was closed, whole")
    describe("3-bozza-dopo-le-modifiche", "the draft back in the field after an edit sent and another given up")
    describe("3-bozza-dopo-le-modifiche-e-il-riavvio", "the draft, and no edit's text, in the field after the program started again")
    describe("3-bozza-con-surrogato", "a draft pasted with a lone surrogate, back after a restart with U+FFFD in its place")
    describe("4-sta-scrivendo", "Bruno's chat header says 'sta scrivendo…' while Anna types")
    describe("4-non-scrive-piu", "the header says nothing once Anna's field is empty")
    describe("5-link-rifiutato", "the sentence saying why the link with a user and a password does not open")
    describe("5-domanda-del-link", "the question before a link opens, its buttons 'No' and \"Si'\"")
    describe("6-eliminato-per-me", "the refused link's message deleted for Anna alone, gone from her chat")
    try:
        two_contacts(a, b, url, ca, "2-primo-contatto")
        second_chat(a, url, ca)
        draft_stage(a)
        edit_stage(a)
        surrogate_stage(a)
        typing_stage(a, b)
        link_stage(a, b, access)
        delete_for_me_stage(a)
    except BaseException:
        banco.tell_broken_off((a, b))
        raise
    finally:
        for p in (a, b):
            p.end_run()
    # Nothing typed went to the logs.
    for p in (a, b):
        for shown in ["bozza per Bruno", "ritoccato", "incollato", "e ancora", "segreto", "esempio.it"]:
            assert shown not in p.log(), f"{p.name}'s log holds {shown!r}"


banco.run_stage(main)

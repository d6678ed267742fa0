#!/usr/bin/python3
"""Names and search in the window: one name for one person everywhere, and a search hit opened at
its row.

Anna's window is linked to her account; her phone, an engine client on the same account, becomes
Bruno's contact through his invite, whose display name is longer than a name is shown, writes a
long chat with him straight into its store and sends the whole history to her other devices. In
Anna's window Bruno's name ends in "…" in the chat list and the chat's title. He renames himself,
once, at sixty characters, a name his next message carries: it ends in "…" too, in the list, the
title and his message's row, and the chat's notice that he is now so called names both names so.
He renames himself twice more: the three notices are all drawn, also once the window is loaded
again, and a fourth rename's notice joins them. A search hit he wrote carries that name, apart from its text and
its time; clicked, the hit opens the long chat with its row in view and marked, though it lies far
above the newest page. The contact page's list of
the devices that read the chat names each device. Carla, who is Bruno's contact and not Anna's,
joins the group Bruno makes with Anna under a name longer than a name is shown: her row and the
group's members name her with its "…", and the notice of the name Bruno gave the group names him
with his. Anna writes a backup, and a new data folder of her account restores it: its list names
Bruno, and the group's row and members Carla, with the "…" of their cut names, at 1280x800 and at
800x600. Blocked from the chat's menu, Bruno is named the
same way in the error a text to him meets. Removed from the contacts, he is named so in the
settings' list of removed contacts and in the question his invite meets when pasted again.

    nomi_test.py PROGRAM TEST_SERVICE ENGINE_CLIENT OUTPUT_DIR [--messaggi N]
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import banco  # noqa: E402
from banco import (Desktop, EngineClient, archive_command, describe, group_shows, link, open_group,  # noqa: E402
                   stage_shots, wait_for)
from selenium.webdriver.common.by import By  # noqa: E402
from servizio_di_prova import control, start_service  # noqa: E402

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
options = sys.argv[5:]
messages = int(options[options.index("--messaggi") + 1]) if "--messaggi" in options else 2000
banco.prepare(program, engine_program, output, "morvane-desktop-nomi-")
work, processes = banco.work, banco.processes
# Longer than the 40 characters a name is shown with; its 40th is not a blank.
LONG_NAME = "Bruno Bianchi della Valle di Sopra e Sotto Monte"
SHOWN_NAME = LONG_NAME[:40] + "…"
# The sixty characters Bruno renames himself to once he is a contact, which reach Anna's window with
# his next message.
RENAMED = "Bruno Rossi Bianchi, di Monte Alto sul Lago Grande di Como e"
SHOWN_RENAMED = RENAMED[:40] + "…"
# Carla's name, longer than a name is shown: she is in a group with Anna without being her contact.
# Its 40th character is a blank, which the name kept ends in and the name shown leaves out.
CARLA = "Carla Verdi Neri della Valle di Sotto e di Sopra il Monte Alto"
SHOWN_CARLA = CARLA[:39] + "…"
PASSPHRASE = "la passphrase del backup dei nomi"
# The notice of the name Bruno gave the group he made, which names him by his cut name.
RENAME_NOTICE = f"{SHOWN_RENAMED} ha chiamato il gruppo amici"
# A seeded row far above the newest page, and the word that finds it alone.
HIT = 137

describe("1-collegamento-codice", "the device-link code and its QR code, as a new PC shows them")
describe("1-nome-lungo", "Bruno's long name, cut with its ellipsis, in the chat list and the chat's title")
describe("1-nome-cambiato", "Bruno's sixty-character new name, cut with its ellipsis, in the list, the title, his row and"
         " the notice of the rename")
describe("1-avvisi", "the chat's three notices of Bruno's renames, all drawn, after the window was loaded again")
describe("1-quarto-avviso", "a fourth rename's notice beside the three")
describe("2-ricerca", "a search hit: who wrote it, its text and its time, each apart")
describe("3-alla-riga", "the long chat opened at the hit's row, marked, far above its newest page")
describe("4-chi-legge", "the contact page's list of the devices that read the chat, by their names")
describe("4-membro-nel-gruppo", "the group Bruno made: Carla's row and the members' line, her cut name with its ellipsis,"
         " and the notice of the group's name naming Bruno with his")
describe("4-ripristino-1280x800", "a new data folder after the backup's import at 1280x800: Bruno's and Carla's names cut with"
         " their ellipsis in the list and the group's members")
describe("4-ripristino-800x600", "the same at 800x600")
describe("5-bloccato", "the error a text to blocked Bruno meets, naming him as the list does")
describe("6-eliminato", "the settings' list of removed contacts, naming Bruno as the chat list did")
describe("6-invito-di-eliminato", "the question Bruno's invite meets once he is removed, naming him the same way")


def seeded_history(url, ca, a):
    """Bruno, named at length, and Anna's phone made contacts, the long chat written into the
    phone's store and sent to her devices. Bruno's client, his address and invite, and Anna's address."""
    control(url, ca, "account?utente=bruno")
    bruno = EngineClient("bruno", url, ca)
    bruno_address = bruno.link(url, ca, "bruno")
    phone = EngineClient("anna-telefono", url, ca)
    anna_address = phone.link(url, ca, "anna")
    invite = bruno.do(f"invito {LONG_NAME}")
    assert phone.do("accetta " + invite) == bruno_address
    assert phone.do(f"semina-chat {bruno_address} {messages}", 300) == f"messaggi={messages}"
    phone.do("trasferisci", 300)
    wait_for("the history in Anna's window", lambda: a.driver.execute_script("return window.__cronologia[0]"), 300)
    return bruno, bruno_address, invite, anna_address


def long_name_shown(a, peer):
    """The list and the title cut Bruno's name where the engine did, and say so."""
    line = f'#elenco-chat li[data-peer="{peer}"] .nome'
    wait_for("Bruno in Anna's list", lambda: a.driver.execute_script(
        "return document.querySelector(arguments[0])?.textContent", line) == SHOWN_NAME)
    a.driver.find_element(By.CSS_SELECTOR, f'#elenco-chat li[data-peer="{peer}"]').click()
    wait_for("the chat's title", lambda: a.text_of("titolo-chat") == SHOWN_NAME)
    stage_shots("1-nome-lungo", a)


def renamed(a, bruno, anna_address, peer, name, shown, said):
    """Bruno takes `name` and writes `said`, which carries it: Anna's list names him `shown`."""
    bruno.do(f"nome {name}")
    bruno.do(f"scrivi {anna_address} {said}")
    line = f'#elenco-chat li[data-peer="{peer}"] .nome'
    wait_for(f"Bruno as {shown!r} in Anna's list", lambda: a.driver.execute_script(
        "return document.querySelector(arguments[0])?.textContent", line) == shown, 60)


def notices(a):
    """The texts of the open chat's notices drawn, in order."""
    return a.driver.execute_script(
        "return Array.from(document.querySelectorAll('#storia li.sistema')).map((li) => li.textContent)")


def renamed_shown(a, bruno, anna_address, peer):
    """Bruno renames himself, once, at sixty characters once he is a contact: the name his next
    message carries, kept cut, reads with its ellipsis in the list, the title and his message's row,
    as the name his invite gave did, and the chat's notice of the change names both names so."""
    renamed(a, bruno, anna_address, peer, RENAMED, SHOWN_RENAMED, "ora mi chiamo per intero")
    wait_for("the chat's title", lambda: a.text_of("titolo-chat") == SHOWN_RENAMED)
    row = a.message(lambda m: m["corpo"] == "ora mi chiamo per intero", "Bruno's message with his new name")
    said = a.driver.execute_script(
        "return document.querySelector(`#storia li[data-uid=\"${arguments[0]}\"] .chi`)?.textContent", row["uid"])
    assert said == SHOWN_RENAMED, said
    wait_for("the notice of Bruno's new name", lambda: notices(a) == [f"{SHOWN_NAME} ora si chiama {SHOWN_RENAMED}"])
    stage_shots("1-nome-cambiato", a)


def every_notice_drawn(a, bruno, anna_address, peer):
    """Bruno renames himself twice more: the chat draws its three notices, and again once the window
    is loaded anew and the chat opened; a fourth rename's notice comes beside them. His last name is
    the sixty characters again."""
    renamed(a, bruno, anna_address, peer, "Bruno", "Bruno", "ora sono Bruno")
    renamed(a, bruno, anna_address, peer, "Bruno R.", "Bruno R.", "ora sono Bruno R.")
    three = [f"{SHOWN_NAME} ora si chiama {SHOWN_RENAMED}", f"{SHOWN_RENAMED} ora si chiama Bruno",
             "Bruno ora si chiama Bruno R."]
    wait_for("the chat's three notices", lambda: notices(a) == three)
    a.driver.refresh()
    a.shown(By.ID, "chat", 120)
    a.open_chat(lambda text: "Bruno R." in text)
    wait_for("the three notices drawn again", lambda: a.message(lambda m: m["corpo"] == "ora sono Bruno R.",
                                                                 "Bruno's last message") and notices(a) == three)
    stage_shots("1-avvisi", a)
    renamed(a, bruno, anna_address, peer, RENAMED, SHOWN_RENAMED, "di nuovo per intero")
    wait_for("the fourth notice beside the three", lambda: notices(a) == three + [f"Bruno R. ora si chiama {SHOWN_RENAMED}"])
    stage_shots("1-quarto-avviso", a)


def search_hit(a):
    """A search for the seeded row's text: its hit names Bruno as the list does and lays its parts
    out apart, the text below the name and the time below the text."""
    a.type_into("cerca", f"seme {HIT}", enter=True)
    hit = f'#risultati li[data-uid="seme-{HIT}"]'
    wait_for("the search's hit", lambda: a.driver.execute_script("return !!document.querySelector(arguments[0])", hit))
    parts = a.driver.execute_script("""
        const li = document.querySelector(arguments[0]);
        const box = (s) => { const e = li.querySelector(s); const r = e.getBoundingClientRect();
          return {testo: e.textContent, cima: r.top, fondo: r.bottom}; };
        return {nome: box('.nome'), corpo: box('.corpo'), piede: box('.piede'), dove: li.querySelector('.dove')?.textContent ?? null};
    """, hit)
    assert parts["nome"]["testo"] == SHOWN_RENAMED and parts["dove"] is None, parts
    assert parts["corpo"]["testo"] == f"seme {HIT}", parts
    assert parts["nome"]["fondo"] <= parts["corpo"]["cima"] and parts["corpo"]["fondo"] <= parts["piede"]["cima"], parts
    assert ", " in parts["piede"]["testo"], parts
    stage_shots("2-ricerca", a)
    return hit


def opened_at_hit(a, hit):
    """The hit, clicked, opens the chat with its row in the history's view and marked."""
    a.driver.find_element(By.CSS_SELECTOR, hit).click()
    row = f'#storia li[data-uid="seme-{HIT}"]'
    place = wait_for("the hit's row in view", lambda: a.driver.execute_script("""
        const li = document.querySelector(arguments[0]), s = document.getElementById('storia');
        if (!li) return null;
        const r = li.getBoundingClientRect(), v = s.getBoundingClientRect();
        return r.top >= v.top && r.bottom <= v.bottom && {segnata: li.classList.contains('trovata'),
          posto: Number(li.getAttribute('aria-posinset')), di: Number(li.getAttribute('aria-setsize')),
          segnate: document.querySelectorAll('#storia li.trovata').length};
    """, row), 60)
    assert place["segnata"] and place["segnate"] == 1, place
    # The history holds every row from the hit's down to the newest, the hit's far above the newest page.
    assert place["di"] - place["posto"] >= messages - HIT - 1 > 50, place
    stage_shots("3-alla-riga", a)


def devices_named(a):
    """The devices that read the chat are named by their names, never by how the engine tags one."""
    a.click("apri-contatto")
    names = wait_for("the devices that read the chat", lambda: a.driver.execute_script(
        "return Array.from(document.querySelectorAll('#chi-legge li')).map((li) => li.textContent)") or None)
    # This window, the account's first device and the phone.
    assert len(names) == 3 and not {"scelto", "questo", "primo"} & set(names), names
    assert sum(n.endswith("(questo PC)") or n == "Questo PC" for n in names) == 1, names
    a.driver.execute_script("document.getElementById('chi-legge').scrollIntoView()")
    stage_shots("4-chi-legge", a)
    a.click("torna-alla-chat")


def group_member_named(a, bruno, url, ca):
    """Bruno makes a group with Anna and Carla, his contact and not hers, whose name is longer than a
    name is shown: her row and the members' line name her cut, with its "…"."""
    control(url, ca, "account?utente=carla")
    carla = EngineClient("carla", url, ca)
    # Her name stands before her device is linked and offers its entries for groups, which carry it.
    carla.do(f"nome {CARLA}")
    carla_address = carla.link(url, ca, "carla")
    assert bruno.do("accetta " + carla.do("invito Carla")) == carla_address
    # She offers entries for groups and takes an addition from Bruno, who is no contact of hers yet.
    assert carla.do("pacchetti 5") != "0"
    carla.do("aggiunte-da-chiunque")
    made = bruno.do("gruppo-nuovo amici")
    group = made.split()[0]
    bruno.do(f"gruppo-aggiungi {group} anna carla")
    open_group(a, "amici")
    wait_for("the group at Carla's", lambda: group in carla.do("gruppi"))
    carla.do(f"gruppo-accetta {group}")
    carla.do(f"gruppo-scrivi {group} ciao, sono Carla")
    group_shows(a, lambda m: m["corpo"] == "ciao, sono Carla" and m["chi"] == SHOWN_CARLA, "Carla's row under her cut name")
    wait_for("the members' line", lambda: SHOWN_CARLA in a.text_of("membri-gruppo").split(", "))
    group_shows(a, lambda m: m["sistema"] == RENAME_NOTICE, "the notice of the group's name naming Bruno cut")
    stage_shots("4-membro-nel-gruppo", a)
    return carla


def restored_names(url, ca, a, peer):
    """A new data folder of Anna's restores her backup: its list names Bruno, and the group's members
    Carla, with the "…" of their cut names, at both window sizes."""
    backup = banco.work / "backup-dei-nomi.qvx"
    assert archive_command(a, "esporta-archivio", backup, PASSPHRASE, "backup").startswith("Archivio scritto")
    n = Desktop("nuova", url, ca)
    n.start()
    try:
        link(n, url, ca, "anna")
        assert archive_command(n, "importa-archivio", backup, PASSPHRASE).startswith("Archivio importato")
        line = f'#elenco-chat li[data-peer="{peer}"] .nome'
        wait_for("Bruno in the restored list", lambda: n.driver.execute_script(
            "return document.querySelector(arguments[0])?.textContent", line) == SHOWN_RENAMED)
        open_group(n, "amici")
        for size in [(1280, 800), (800, 600)]:
            n.driver.set_window_size(*size)
            wait_for("Carla among the restored group's members",
                     lambda: SHOWN_CARLA in n.text_of("membri-gruppo").split(", "))
            group_shows(n, lambda m: m["corpo"] == "ciao, sono Carla" and m["chi"] == SHOWN_CARLA, "Carla's restored row")
            stage_shots(f"4-ripristino-{size[0]}x{size[1]}", n)
    except BaseException:
        n.shot("guasto")
        raise
    finally:
        n.end_run()


def blocked_named(a):
    """A text to Bruno once he is blocked meets an error that names him as the list does."""
    a.click("blocca-chat")
    wait_for("Bruno blocked", lambda: a.text_of("blocca-chat") == "Sblocca questa persona")
    a.type_into("testo", "ci sei?", enter=True)
    said = wait_for("the refusal", lambda: a.text_of("errore") or None)
    assert said == f"«{SHOWN_RENAMED}» e' bloccata: sbloccala per scriverle", said
    stage_shots("5-bloccato", a)


def removed_named(a, invite):
    """Removed from his contact page, Bruno is named as the list named him in the settings' list of
    removed contacts, and in the question his invite meets when pasted again."""
    a.click("apri-contatto")
    # The last control of the contact's scroll box, scrolled to the box's middle: at its edge, the
    # result line showing up beneath it took the click.
    a.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", a.shown(By.ID, "elimina-contatto"))
    a.click("elimina-contatto")
    a.answer_question("Eliminare questo contatto? Per qualche giorno lo potrai ripristinare dalle impostazioni.")
    a.click("apri-impostazioni")
    wait_for("Bruno among the removed contacts", lambda: a.driver.execute_script(
        "return document.querySelector('#elenco-eliminati li .nome')?.textContent") == SHOWN_RENAMED)
    a.driver.execute_script("document.getElementById('contatti-eliminati').scrollIntoView()")
    stage_shots("6-eliminato", a)
    a.click("apri-incolla")
    a.type_into("link-incollato", invite)
    a.click("anteprima-invito")
    a.click("accetta-invito")
    wait_for("the question of a removed contact's invite", lambda: a.driver.execute_script(
        "return document.querySelector('#invito-di-reciso strong')?.textContent") == SHOWN_RENAMED)
    stage_shots("6-invito-di-eliminato", a)


def main():
    url, ca = start_service(service_program, work, processes)
    control(url, ca, "account?utente=anna")
    a = Desktop("anna", url, ca)
    try:
        a.start()
        link(a, url, ca, "anna")
        a.driver.set_window_size(1024, 700)
        a.driver.execute_script("""
            window.__cronologia = [];
            window.morvane.ascolta('nucleo-eventi', (eventi) => {
              for (const e of eventi) if (e.type === 'cronologia_ricevuta') window.__cronologia.push(e);
            });
        """)
        bruno, peer, invite, anna_address = seeded_history(url, ca, a)
        long_name_shown(a, peer)
        renamed_shown(a, bruno, anna_address, peer)
        every_notice_drawn(a, bruno, anna_address, peer)
        opened_at_hit(a, search_hit(a))
        devices_named(a)
        group_member_named(a, bruno, url, ca)
        restored_names(url, ca, a, peer)
        a.open_chat(lambda text: SHOWN_RENAMED in text)
        blocked_named(a)
        removed_named(a, invite)
    except BaseException:
        banco.tell_broken_off((a,))
        raise
    finally:
        a.end_run()


banco.run_stage(main)

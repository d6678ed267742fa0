#!/usr/bin/python3
"""A large file fetched straight from the sender's PC, between two desktop programs, through their
windows only; the same when the sender's program is killed mid-transfer; and the same through the
service with direct files off.

Both programs start in automation mode with direct files on (`--file-diretti`), on data folders
of their own, under one WebKitWebDriver each, on one X display, against the test service. They
are linked from the codes their windows show and made contacts by invite. Then:
- Anna sends Bruno a large file; the service takes no blob of it; Bruno saves it, his row shows
  the pieces coming from Anna's PC, the saved file's digest matches, and the service never held it.
- Anna sends another; while Bruno fetches it, Anna's program is killed with SIGKILL. Bruno's row
  says her PC broke off, and the save says the file is not on the service yet. Anna's program
  starts again, uploads the file Bruno asked for, and Bruno's next save has it whole; each
  window shows each file once.
- Anna sends a third; while Bruno fetches it, his program is killed. Started again, his save asks
  Anna's PC only for the pieces it lacks.
- Both programs start again with direct files off: Anna's file goes up to the service, and
  Bruno's save takes it from there, his row showing no direct fetch.
Screenshots of both windows and the whole screen are kept at each step and listed at the end.

    diretto_test.py PROGRAM TEST_SERVICE ENGINE_CLIENT OUTPUT_DIR
"""
import json
import os
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import banco  # noqa: E402
from banco import Desktop, describe, sha256, stage_shots, two_contacts, wait_for  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from servizio_di_prova import control, start_service  # noqa: E402

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
banco.prepare(program, engine_program, output, "morvane-desktop-diretto-")
work, processes = banco.work, banco.processes
DIRECT = ("--file-diretti",)
# Bruno saves Anna's files again within seconds: her program takes each of his offers, not one a
# minute. One exchange per contact still holds.
os.environ["MORVANE_PROVA_INTERVALLO_OFFERTE"] = "0"
SERVING = "qv_client::file_diretti::chi_serve file in diretta: scambio "
MIB = 1024 * 1024
# A file whose direct fetch is watched, or killed, while its pieces come: large enough for that
# even on a fast machine, which brought 32 MiB whole before a kill and drew a fetch of 24 MiB
# under way once or not at all.
WATCHED_FETCH = 96 * MIB
# The save's failure as the window shows an error of its kind: the kind's words, then the detail.
describe("1-collegamento-codice", "the device-link code and its QR code, as a new PC shows them")
describe("1-collegati", "both programs linked, each on its list of chats")
describe("2-invito-mostrato", "Anna's invite link and its QR code")
describe("2-contatto", "the chat both ways after Bruno came through Anna's invite")
describe("2-soli", "each program its account's only device, the service's primary revoked")
describe("6-diretto-in-corso", "Bruno saving Anna's large file, his row counting the pieces come from her PC")
describe("6-diretto-salvato", "the file saved, every piece taken from Anna's PC, none from the service")
describe("7-ucciso-a-meta", "Anna's program killed while Bruno fetched: his row says her PC broke off, the save that the file is not on the service yet")
describe("7-dopo-il-riavvio", "Anna's program started again and the file uploaded on Bruno's request; Bruno's next save has it whole")
describe("7-salvataggio-ripreso", "Bruno's program killed mid-transfer and started again: his save took only the missing pieces from Anna's PC")
describe("8-dal-servizio", "direct files off: the file went through the service, Bruno's row shows no direct fetch")


def exchanges(p):
    """How many direct-file exchanges the program began serving since it started, and how many of
    them ended and left their peer's place free, as its output tells."""
    told = p.output()
    return told.count(SERVING + "iniziato"), told.count(SERVING + "finito")


def wait_exchanges_over(p, begun_before, what):
    """Until the program ended every exchange it began, one at least begun since `begun_before`."""
    wait_for(what, lambda: (n := exchanges(p))[0] > begun_before and n[0] == n[1], 60)


def blobs_held(url, ca):
    """The declared sizes of every blob the service ever took, as the service answers."""
    return json.loads(control(url, ca, "blob-mai-tenuti"))


def new_blobs_of_at_least(url, ca, before, size):
    """The blobs taken since `before` (an earlier answer) that could hold `size` bytes."""
    now = blobs_held(url, ca)
    for n in before:
        now.remove(n)
    return [n for n in now if n >= size]


def send_file(a, path):
    a.script.write_text(f"{path}\n")
    a.click("allega")
    wait_for(f"{path.name} sent", lambda: a.status("invio-file") == f"File inviato: {path.name}", 300)


def watch_direct_rows(p):
    """From now on the page keeps, per row, every different state its direct-fetch line showed: a
    record for the stage to read once the save is over. Read at each change of the history, as a
    fast machine draws a whole fetch between two reads at any pace."""
    p.driver.execute_script("""
        window.__diretti = {};
        if (window.__guardia) window.__guardia.disconnect();
        const leggi = () => {
          for (const li of document.querySelectorAll('#storia li[data-uid]')) {
            const d = li.querySelector('.diretto');
            if (!d) continue;
            const bar = d.querySelector('progress');
            const visto = [bar.value, bar.max, d.dataset.esito, d.querySelector('.esito-diretto').textContent];
            const visti = (window.__diretti[li.dataset.uid] ||= []);
            if (JSON.stringify(visti[visti.length - 1]) !== JSON.stringify(visto)) visti.push(visto);
          }
        };
        window.__guardia = new MutationObserver(leggi);
        window.__guardia.observe(document.getElementById('storia'),
                                 {subtree: true, childList: true, attributes: true, characterData: true});
        leggi();
    """)


def direct_seen(p, uid):
    return p.driver.execute_script("return (window.__diretti || {})[arguments[0]] || []", uid)


def direct_line(p, uid):
    """The row's direct-fetch line as it shows now: (value, max, outcome, text), or None."""
    return p.driver.execute_script("""
        const d = document.querySelector(`#storia li[data-uid="${arguments[0]}"] .diretto`);
        if (!d) return null;
        const bar = d.querySelector('progress');
        return [bar.value, bar.max, d.dataset.esito, d.querySelector('.esito-diretto').textContent];
    """, uid)


def wait_pieces_coming(b, uid):
    """Until Bruno's row shows some of the file's pieces come from Anna's PC, read every 10 ms: on a
    fast machine tens of MiB come whole between two reads at the harness's usual pace."""
    wait_for("pieces coming from Anna's PC",
             lambda: (line := direct_line(b, uid)) and line[2] == "in_corso" and line[0] > 0, 120, every=0.01)


def save(b, uid, saved):
    b.script.write_text(f"{saved}\n")
    b.message_button(uid, "Salva…")


def only_devices(a, b, url, ca):
    """The service's primaries leave both accounts, so that each program is its account's only
    device: a file left on it is served by the one device that holds it. A text each way brings
    both programs the new device lists."""
    for user in ("anna", "bruno"):
        control(url, ca, f"revoca-primo?utente={user}")
    b.send("ora siamo soli")
    a.message(lambda m: m["corpo"] == "ora siamo soli", "Bruno's text after the primaries left")
    a.send("anche io")
    b.message(lambda m: m["corpo"] == "anche io" and not m["mio"], "Anna's text after the primaries left")
    # Each program's devices page, read again at each opening, shows the primary revoked once
    # the program has taken its account's new list.
    for p, other in ((a, "Bruno"), (b, "Anna")):
        def alone(p=p, other=other):
            p.open_chat(lambda text: other in text)
            p.click("apri-impostazioni")
            return p.driver.execute_script("""
                const tutti = document.querySelectorAll('#elenco-dispositivi li');
                return tutti.length === 2 && document.querySelectorAll('#elenco-dispositivi li.revocato').length === 1;
            """)
        wait_for(f"{p.name}'s devices page showing the primary gone", alone, 120)
        p.open_chat(lambda text, other=other: other in text)
    stage_shots("2-soli", a, b)


def direct_stage(a, b, url, ca):
    """A large file goes from Anna's PC to Bruno's piece by piece, the service never holding it."""
    sent = work / "grande.bin"
    sent.write_bytes(os.urandom(WATCHED_FETCH))
    before = blobs_held(url, ca)
    send_file(a, sent)
    got = b.message(lambda m: m["file"] == sent.name and not m["mio"], "the large file in Bruno's window")
    assert not new_blobs_of_at_least(url, ca, before, sent.stat().st_size), "the file went up to the service"

    watch_direct_rows(b)
    saved = b.home / "grande-salvato.bin"
    begun, _ = exchanges(a)
    started = time.monotonic()
    save(b, got["uid"], saved)
    wait_for("the pieces counted in Bruno's row", lambda: direct_line(b, got["uid"]), 60)
    stage_shots("6-diretto-in-corso", a, b)
    wait_for("the large file saved", lambda: b.status("invio-file") == f"File salvato: {saved.name}", 300)
    took = time.monotonic() - started
    value, total, outcome, text = wait_for("the direct fetch's end in Bruno's row",
                                           lambda: (line := direct_line(b, got["uid"])) and line[2] != "in_corso" and line)
    assert (outcome, value) == ("completo", total), (outcome, value, total, text)
    assert text == f"Preso dal PC di chi l'ha mandato: {total} pezzi su {total}", text
    assert sha256(saved) == sha256(sent)
    # The row counted the pieces as they came: it showed fewer than all while the save ran.
    seen = direct_seen(b, got["uid"])
    under_way = [s for s in seen if s[2] == "in_corso"]
    assert under_way and under_way[0][0] < total, seen
    assert [s[0] for s in seen] == sorted(s[0] for s in seen), seen
    assert not new_blobs_of_at_least(url, ca, before, sent.stat().st_size), "the service held the file"
    print(f"direct fetch: {total} pieces in {took:.1f} s; Bruno's row showed {len(under_way)} counts under way")
    # Bruno's goodbye ends Anna's exchange; his next offer finds her with no exchange of his.
    wait_exchanges_over(a, begun, "Anna's exchange with Bruno over")
    stage_shots("6-diretto-salvato", a, b)


def killed_holder_stage(a, b, url, ca):
    """Anna's program is killed mid-transfer; the fallback brings Bruno the file whole, once."""
    sent = work / "interrotto.bin"
    sent.write_bytes(os.urandom(WATCHED_FETCH))
    size = sent.stat().st_size
    before = blobs_held(url, ca)
    send_file(a, sent)
    got = b.message(lambda m: m["file"] == sent.name and not m["mio"], "the second large file in Bruno's window")
    saved = b.home / "interrotto-salvato.bin"
    watch_direct_rows(b)
    save(b, got["uid"], saved)
    wait_pieces_coming(b, got["uid"])
    a.kill()
    # Bruno's fetch waits out its silence limit, then asks the service and Anna's devices.
    shown = wait_for("the save's failure shown", lambda: b.text_of("errore") or None, 120)
    value, total, outcome, text = wait_for("the broken-off fetch in Bruno's row",
                                           lambda: (line := direct_line(b, got["uid"])) and line[2] != "in_corso" and line)
    assert outcome == "interrotto" and 0 < value < total, (outcome, value, total, text)
    assert text == f"Il PC di chi l'ha mandato si e' interrotto: {value} pezzi su {total}", text
    # The failure names the sender's PC that went off, not the service.
    assert shown == f"File non salvato: {text}. Riprova quando il suo PC e' di nuovo acceso.", shown
    assert not saved.exists(), "a broken-off save left a file"
    stage_shots("7-ucciso-a-meta", b)

    # Anna's program, started again, finds Bruno's request and uploads the file.
    a.start(extra=DIRECT)
    a.shown(By.ID, "chat", 120)
    wait_for("Anna connected again", lambda: a.text_of("connessione") == "Connesso", 120)
    wait_for("the file uploaded on request", lambda: new_blobs_of_at_least(url, ca, before, size), 300)
    save(b, got["uid"], saved)
    # The failure stays shown until an action works: the status line alone is read.
    wait_for("the file saved after all", lambda: b.text_of("invio-file") == f"File salvato: {saved.name}", 300)
    wait_for("the failure cleared", lambda: not b.el(By.ID, "errore").is_displayed(), 10)
    assert sha256(saved) == sha256(sent)
    assert len(new_blobs_of_at_least(url, ca, before, size)) == 1, "the file went up more than once"

    # Nothing lost or shown twice: each window shows each file once, and every text of the chat.
    a.open_chat(lambda text: "Bruno" in text)
    for p, mine in ((a, True), (b, False)):
        for name in ("grande.bin", sent.name):
            p.message(lambda m, name=name: m["file"] == name, f"{name} in {p.name}'s window")
            rows = [m for m in p.history() if m["file"] == name]
            assert len(rows) == 1 and rows[0]["mio"] == mine, (p.name, name, rows)
        texts = [m["corpo"] for m in p.history() if m["corpo"]]
        for text in ("ciao Anna, sono Bruno", "ciao Bruno"):
            assert texts.count(text) == 1, (p.name, text, texts)
    stage_shots("7-dopo-il-riavvio", a, b)


def killed_saver_stage(a, b, url, ca):
    """Bruno's program is killed mid-transfer; started again, his save asks Anna's PC only for the
    pieces it lacks, and the service never holds the file."""
    sent = work / "ripreso.bin"
    sent.write_bytes(os.urandom(WATCHED_FETCH))
    before = blobs_held(url, ca)
    send_file(a, sent)
    got = b.message(lambda m: m["file"] == sent.name and not m["mio"], "the third large file in Bruno's window")
    saved = b.home / "ripreso-salvato.bin"
    watch_direct_rows(b)
    begun, _ = exchanges(a)
    save(b, got["uid"], saved)
    wait_pieces_coming(b, got["uid"])
    b.kill()
    # Anna's exchange with the killed program ends only at its silence limit; till then an offer of
    # Bruno's goes unanswered.
    wait_exchanges_over(a, begun, "Anna's exchange with the killed program over")
    b.start(extra=DIRECT)
    b.shown(By.ID, "chat", 120)
    wait_for("Bruno connected again", lambda: b.text_of("connessione") == "Connesso", 120)
    b.open_chat(lambda text: "Anna" in text)
    b.message(lambda m: m["file"] == sent.name, "the file after the restart")
    rows = [m for m in b.history() if m["file"] == sent.name]
    assert len(rows) == 1, rows
    watch_direct_rows(b)
    save(b, rows[0]["uid"], saved)
    wait_for("the resumed file saved", lambda: b.status("invio-file") == f"File salvato: {saved.name}", 300)
    value, total, outcome, text = wait_for("the resumed fetch's end", lambda: (line := direct_line(b, rows[0]["uid"]))
                                           and line[2] != "in_corso" and line)
    assert (outcome, value) == ("completo", total), (outcome, value, total, text)
    # The pieces kept before the kill were there when the fetch began again: only the rest was asked.
    # A fast build may have kept them all before the kill landed; then none is asked again.
    seen = direct_seen(b, rows[0]["uid"])
    assert seen and 0 < seen[0][0] <= total, seen
    assert sha256(saved) == sha256(sent)
    assert not new_blobs_of_at_least(url, ca, before, sent.stat().st_size), "the service held the file"
    print(f"resumed fetch: {seen[0][0]} of {total} pieces kept through the kill")
    stage_shots("7-salvataggio-ripreso", a, b)


def through_the_service_stage(a, b, url, ca):
    """With direct files off on both programs, the file goes through the service."""
    for p in (a, b):
        p.stop()
        p.start()
        p.shown(By.ID, "chat", 120)
        wait_for(f"{p.name} connected", lambda p=p: p.text_of("connessione") == "Connesso", 120)
    a.open_chat(lambda text: "Bruno" in text)
    b.open_chat(lambda text: "Anna" in text)
    sent = work / "dal-servizio.bin"
    sent.write_bytes(os.urandom(24 * MIB))
    before = blobs_held(url, ca)
    send_file(a, sent)
    # The send answers once the row is written; the engine's worker uploads the sealed copy after.
    wait_for("the file on the service", lambda: len(new_blobs_of_at_least(url, ca, before, sent.stat().st_size)) == 1, 300)
    got = b.message(lambda m: m["file"] == sent.name and not m["mio"], "the file in Bruno's window")
    saved = b.home / "dal-servizio-salvato.bin"
    watch_direct_rows(b)
    save(b, got["uid"], saved)
    wait_for("the file saved from the service", lambda: b.status("invio-file") == f"File salvato: {saved.name}", 300)
    assert sha256(saved) == sha256(sent)
    assert direct_line(b, got["uid"]) is None and not direct_seen(b, got["uid"]), direct_seen(b, got["uid"])
    stage_shots("8-dal-servizio", a, b)


def main():
    url, ca = start_service(service_program, work, processes)
    control(url, ca, "account?utente=anna")
    control(url, ca, "account?utente=bruno")
    a, b = Desktop("anna", url, ca), Desktop("bruno", url, ca)
    try:
        two_contacts(a, b, url, ca, "2-contatto", extra=DIRECT)
        only_devices(a, b, url, ca)
        direct_stage(a, b, url, ca)
        killed_holder_stage(a, b, url, ca)
        killed_saver_stage(a, b, url, ca)
        through_the_service_stage(a, b, url, ca)
    except BaseException:
        def more(p):
            print(f"{p.name} showed: {p.text_of('errore')!r}", file=sys.stderr)
            lines = p.driver.execute_script(
                "return Array.from(document.querySelectorAll('.esito-diretto')).map((e) => e.textContent)")
            print(f"{p.name}'s rows told of direct fetches: {lines}", file=sys.stderr)

        banco.tell_broken_off((a, b), more)
        raise
    finally:
        for p in (a, b):
            p.end_run()


banco.run_stage(main)

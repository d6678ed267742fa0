#!/usr/bin/python3
"""Fault reports of the desktop program, from its notice to the maker's mailbox.

    guasti_test.py PROGRAM TEST_SERVICE ENGINE_CLIENT OUTPUT_DIR [--rifiuto]

The program is linked to an account and driven through its window for the notice and the
settings; to fail on purpose and to move its fault reports' clock it runs with its trigger pipe,
outside WebDriver, so that its end and its standard error are this test's to read.

Without --rifiuto: the notice answered "send" records the consent; a broken invariant at one
place, twice, ends the program with SIGABRT each time and leaves one report counted twice; started
again with the maker's recipient and /v2/guasti answering 503, it tries once past the start delay
and keeps the report, and past the daily cycle the report is taken; the envelope received is
opened with age and checked against the queued report and the secrets planted around it.

With --rifiuto: a report queued by an uncaught exception is deleted when the settings switch
reporting off, and nothing is posted past both deadlines; "Don't send" on a fresh notice leaves a
panic unreported; started again with the tray on, the program gets past its window, and a second
start on its folder says that it is open there.
"""
import base64
import errno
import hashlib
import json
import os
import pathlib
import re
import signal
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import banco  # noqa: E402
from banco import Desktop, EngineClient, link, set_name, stage_shots, wait_for  # noqa: E402
from esiti import Program, run_to_end  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from servizio_di_prova import control, printed, start_service  # noqa: E402

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
refusal = "--rifiuto" in sys.argv[5:]
banco.prepare(program, engine_program, output, "morvane-guasti-e2e-")
work, processes, screenshots = banco.work, banco.processes, banco.screenshots

PASSPHRASE = "passphrase piantata accanto ai guasti"
MESSAGE = "testo piantato accanto ai guasti"
PLANTED_PANIC = "messaggio piantato nel panico"
SIZE_CLASSES = (8192, 16384, 32768)
# Past the longest delay of the thread "guasti" (21,600 s), short of the first daily cycle (64,860 s).
PAST_THE_START_DELAY = 21_660
# With the first move, past the longest daily cycle (86,400 s).
PAST_THE_DAILY_CYCLE = 66_000
REPORT_FIELDS = ["formato", "piattaforma", "app", "build", "sistema", "dispositivo", "api", "abi", "memoria", "tipo",
                 "segnale", "eccezione", "codice", "durata_s", "classe", "causa", "ora", "frame", "firma", "volte"]


desktops = []


def desktop(name, url, ca):
    p = Desktop(name, url, ca)
    desktops.append(p)
    return p


def reports(p):
    return p.folder / "guasti"


def queued(p):
    return sorted((reports(p) / "coda").iterdir())


def choice(p):
    path = reports(p) / "scelta-rapporti-v2"
    return path.read_bytes() if path.exists() else None


def thread_names(pid):
    names = []
    for task in pathlib.Path(f"/proc/{pid}/task").iterdir():
        try:
            names.append((task / "comm").read_text().strip())
        except OSError:
            pass
    return names


def uploads(url, ca):
    return json.loads(control(url, ca, "viste?prefisso=/v2/guasti"))


class TriggerPipe:
    """The program's trigger pipe: a writer's end opens once the program is set up."""
    count = 0

    def __init__(self, name):
        TriggerPipe.count += 1
        self.path = work / f"prove-{name}-{TriggerPipe.count}"
        os.mkfifo(self.path)
        self.fd = None

    def open(self, alive):
        def writer():
            try:
                return os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                if e.errno != errno.ENXIO:
                    raise
                alive()
                return None
        self.fd = wait_for("the trigger pipe open", writer, 180)

    def send(self, line):
        os.write(self.fd, (line + "\n").encode())

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


class Run:
    """The program outside WebDriver on `p`'s data folder, with its trigger pipe."""

    def __init__(self, p, extra=()):
        self.pipe = TriggerPipe(p.name)
        self.err = work / f"{p.name}-{TriggerPipe.count}.err"
        self.process = Program(f"morvane-desktop {self.err.stem}", [program, *p.arguments(scripted=False), "--prove-guasti",
                                                                    str(self.pipe.path), *extra],
                               self.err, env={**os.environ, **p.environment()}, stdout=subprocess.DEVNULL)
        processes.append(self.process)
        self.pipe.open(self.alive)

    def send(self, line):
        self.pipe.send(line)

    def alive(self):
        assert self.process.poll() is None, f"the program ended with {self.process.returncode}: {self.err.read_text()}"

    def aborted(self):
        """Waits for the program's end, which must be SIGABRT; its standard error."""
        self.process.ended_by(signal.SIGABRT)
        code = self.process.wait(120)
        self.pipe.close()
        assert code == -signal.SIGABRT, (code, self.err.read_text())
        return self.err.read_text()

    def stop(self):
        """Ended by SIGTERM, which the program leaves to the system: it dies of it."""
        self.pipe.close()
        self.process.ended_by(signal.SIGTERM)
        self.process.terminate()
        self.process.wait(60)


def answer_the_notice(p, button, expected, stage):
    p.shown(By.ID, "avviso-guasti")
    stage_shots(stage, p)
    p.click(button)
    wait_for(f"{p.name}: the choice {expected!r}", lambda: choice(p) == expected)
    wait_for(f"{p.name}: the notice closed", lambda: not p.el(By.ID, "avviso-guasti").is_displayed())


def the_only_report(p):
    [path] = queued(p)
    report = json.loads(path.read_bytes())
    assert path.name == f"{report['firma']}.json", (path.name, report["firma"])
    assert report["tipo"] == "panico", report
    return path, report


def linked_program_with_a_chat(url, ca):
    """Anna's program, linked, named, with a chat and a passphrase, having answered the notice
    "send"; what it planted: the secrets that no report may hold."""
    control(url, ca, "account?utente=anna")
    control(url, ca, "account?utente=cleo")
    a = desktop("anna", url, ca)
    a.start(extra=["--destinatario-guasti", printed(work, "destinatario_guasti")])
    code = link(a, url, ca, "anna")
    answer_the_notice(a, "invia-guasti", b"consentito", "1-avviso")
    assert not (reports(a) / "spento").exists()
    set_name(a, "Anna")
    cleo = EngineClient("cleo", url, ca)
    cleo.link(url, ca, "cleo")
    a.click("apri-invito")
    invite = wait_for("A's invite link", lambda: a.text_of("mio-link") or None)
    anna = cleo.do(f"accetta {invite}")
    cleo.do(f"scrivi {anna} {MESSAGE}")
    a.open_chat(lambda text: MESSAGE in text)
    a.message(lambda m: m["corpo"] == MESSAGE, "Cleo's message")
    a.click("apri-impostazioni")
    a.type_into("passphrase-nuova", PASSPHRASE)
    a.click("imposta-passphrase")
    wait_for("the passphrase set", lambda: a.text_of("esito-impostazioni") == "Passphrase impostata.", 180)
    stage_shots("1-consentito", a)
    a.stop()
    return a, [anna, "anna", "Anna", "cleo", MESSAGE, PASSPHRASE, printed(work, "chiave_elenco"),
               printed(work, "impronta_tls"), code, invite, str(a.folder), str(a.home), str(work), url,
               url.split("//", 1)[1], PLANTED_PANIC]


def one_place_twice(a):
    """The same broken invariant in two runs: SIGABRT and the previous handler's line each time, one report."""
    for times in (1, 2):
        run = Run(a)
        run.send(f"invariante {PLANTED_PANIC}")
        err = run.aborted()
        line = re.search(rf"^invariante violata: {re.escape(PLANTED_PANIC)} \((\S+):(\d+)\)$", err, re.M)
        assert line, err
        path, report = the_only_report(a)
        assert report["volte"] == times, report
        assert report["frame"][0] == {"file": line.group(1), "riga": int(line.group(2))}, report["frame"][0]
        assert not line.group(1).startswith("/"), line.group(1)
    return path.read_bytes()


def restarted_past_both_deadlines(a, url, ca, queued_json):
    """Past the start delay the one upload meets 503 and the report stays; past the daily cycle
    it is taken. The maker's mailbox then holds its envelope."""
    control(url, ca, "imponi?prefisso=/v2/guasti&stato=503&volte=1")
    run = Run(a, ["--destinatario-guasti", printed(work, "destinatario_guasti")])
    run.send(f"orologio-avanti {PAST_THE_START_DELAY}")
    wait_for("the first upload", lambda: uploads(url, ca), 120)
    wait_for("the thread 'guasti' ended", lambda: "guasti" not in thread_names(run.process.pid), 120)
    assert uploads(url, ca) == ["POST /v2/guasti"], uploads(url, ca)
    assert [f.read_bytes() for f in queued(a)] == [queued_json]
    run.send(f"orologio-avanti {PAST_THE_DAILY_CYCLE}")
    wait_for("the queue emptied by the daily cycle", lambda: not queued(a), 120)
    assert uploads(url, ca) == ["POST /v2/guasti"] * 2, uploads(url, ca)
    run.stop()
    [envelope] = json.loads(control(url, ca, "guasti"))["buste"]
    return envelope


def fingerprint(report):
    def text(v):
        return "" if v is None else str(v)
    parts = [report["tipo"], report["piattaforma"], text(report.get("classe")), text(report.get("causa"))]
    for frame in report["frame"][:5]:
        parts.append(":".join(text(frame.get(k)) for k in ("bin", "off", "classe", "metodo", "file", "riga")))
    return hashlib.sha256("|".join(parts).encode()).digest()[:16].hex()


def check_the_envelope(envelope, queued_json, secrets):
    # The control writes base64 without padding.
    corpo = envelope["corpo"]
    body = base64.b64decode(corpo + "=" * (-len(corpo) % 4))
    headers = {h["nome"].lower(): h["valore"] for h in envelope["intestazioni"]}
    assert headers.get("content-type") == "application/octet-stream", headers
    for name in headers:
        assert not re.search(r"utente|account|gettone|token|access|authorization|cookie", name), name

    plain = subprocess.run(["age", "-d", "-i", printed(work, "identita_guasti")], input=body, capture_output=True,
                           check=True).stdout
    overhead = len(subprocess.run(["age", "-r", printed(work, "destinatario_guasti")], input=b"", capture_output=True,
                                  check=True).stdout)
    size = next(c for c in SIZE_CLASSES if len(queued_json) + overhead <= c)
    assert len(body) == size, (len(body), size, len(queued_json), overhead)
    assert plain == queued_json + b" " * (size - overhead - len(queued_json))

    report = json.loads(queued_json)
    assert json.dumps(report, ensure_ascii=False, separators=(",", ":")).encode() == queued_json, "not compact JSON"
    assert list(report) == [k for k in REPORT_FIELDS if k in report], list(report)
    assert report["firma"] == fingerprint(report), (report["firma"], fingerprint(report))
    assert (report["formato"], report["piattaforma"], report["dispositivo"]) == ("morvane/guasto/v1", "windows", "PC")
    assert re.fullmatch(r"[0-9.]+", report["app"]) and report["sistema"] == "0", report
    assert report["ora"] % 3600 == 0 and 0 < len(report["frame"]) <= 64, report
    for frame in report["frame"]:
        assert set(frame) <= {"file", "riga"}, frame
        path = frame["file"]
        assert path == "?" or (re.fullmatch(r"[A-Za-z0-9._/-]{1,160}", path) and not path.startswith("/")
                               and ".." not in path.split("/") and "/src/guasti/" not in f"/{path}"), path
    for secret in secrets:
        assert secret.encode() not in plain, f"the envelope holds {secret!r}"
    for path in (b"/home/", b"/tmp/", b"/root", b"C:\\", b":/", b"\\"):
        assert path not in plain, f"the envelope holds {path!r}"
    print(f"envelope: {len(body)} bytes, report {len(queued_json)} bytes, age overhead {overhead}, "
          f"{len(report['frame'])} frames, firma {report['firma']}", file=sys.stderr)


def sending_stage(url, ca):
    a, secrets = linked_program_with_a_chat(url, ca)
    queued_json = one_place_twice(a)
    envelope = restarted_past_both_deadlines(a, url, ca, queued_json)
    check_the_envelope(envelope, queued_json, secrets)


def a_second_start_finds_the_first(p):
    """A second program on the same data folder says that one is open there, and ends."""
    ended, told = run_to_end("the second morvane-desktop on the folder", [program, *p.arguments(scripted=False)],
                             work / "secondo-programma.err", env={**os.environ, **p.environment()},
                             stdout=subprocess.DEVNULL)
    assert ended is None, ended
    assert "Morvane e' gia' aperto su questa cartella" in told, told


def started_with_the_tray(p):
    """With the tray on, a start gets past its window: the trigger pipe opens only once the window
    shows. The settings are this PC's file, as the settings page writes it."""
    settings = p.folder / "impostazioni-pc.json"
    values = json.loads(settings.read_text()) if settings.exists() else {}
    settings.write_text(json.dumps({**values, "vassoio": True}))
    run = Run(p)
    run.alive()
    a_second_start_finds_the_first(p)
    run.alive()
    run.stop()
    assert "il vassoio non si accende" not in run.err.read_text(), run.err.read_text()


def refusal_stage(url, ca):
    recipient = ["--destinatario-guasti", printed(work, "destinatario_guasti")]
    control(url, ca, "account?utente=anna")
    a = desktop("anna", url, ca)
    a.start(extra=recipient)
    link(a, url, ca, "anna")
    answer_the_notice(a, "invia-guasti", b"consentito", "1-avviso")
    a.stop()

    run = Run(a)
    run.send(f"eccezione {PLANTED_PANIC}")
    err = run.aborted()
    assert "terminate called after throwing an instance of 'std::runtime_error'" in err, err
    assert f"what():  {PLANTED_PANIC}" in err, err
    _, report = the_only_report(a)
    assert report["frame"][0] == {"file": "?"} and report["volte"] == 1, report

    # Whatever the thread "guasti" tries before the switch moves is refused and kept: what counts
    # is that nothing is posted after it.
    control(url, ca, "imponi?prefisso=/v2/guasti&stato=503&volte=1000")
    pipe = TriggerPipe(a.name)
    a.start(extra=[*recipient, "--prove-guasti", str(pipe.path)])
    pipe.open(lambda: None)
    a.shown(By.ID, "chat", 120)
    # The line's state is in the header beside the buttons: until it settles, a click can land
    # where the button was.
    wait_for("Anna connected again", lambda: a.text_of("connessione") == "Connesso", 120)
    a.click("apri-impostazioni")
    switch = a.shown(By.ID, "interruttore-guasti")
    assert switch.is_selected()
    before = uploads(url, ca)
    switch.click()
    wait_for("reporting switched off", lambda: a.text_of("esito-impostazioni") == "I rapporti dei guasti non saranno inviati.")
    assert (reports(a) / "spento").exists() and choice(a) == b"rifiutato" and not queued(a)
    stage_shots("2-spento", a)
    pipe.send(f"orologio-avanti {PAST_THE_START_DELAY}")
    pipe.send(f"orologio-avanti {PAST_THE_DAILY_CYCLE}")
    # The thread "guasti" wakes past its delay and ends, finding nothing it may send.
    wait_for("the thread 'guasti' ended", lambda: "guasti" not in thread_names(a.pid()), 120)
    assert uploads(url, ca) == before, (before, uploads(url, ca))
    pipe.close()
    a.stop()

    control(url, ca, "account?utente=bruno")
    b = desktop("bruno", url, ca)
    b.start(extra=recipient)
    link(b, url, ca, "bruno")
    answer_the_notice(b, "non-inviare-guasti", b"rifiutato", "3-avviso")
    assert (reports(b) / "spento").exists()
    stage_shots("3-non-inviare", b)
    b.stop()
    run = Run(b)
    run.send(f"invariante {PLANTED_PANIC}")
    assert f"invariante violata: {PLANTED_PANIC} (" in run.aborted()
    assert not queued(b), queued(b)
    started_with_the_tray(b)


def main():
    url, ca = start_service(service_program, work, processes)
    try:
        if refusal:
            refusal_stage(url, ca)
        else:
            sending_stage(url, ca)
    except BaseException:
        banco.tell_broken_off(desktops)
        raise
    finally:
        for p in desktops:
            p.end_run()


banco.run_stage(main)

#!/usr/bin/python3
"""A one-to-one call between two desktop programs, through their windows only.

Both programs start in automation mode on data folders of their own, under one WebKitWebDriver
each, on one X display, against the test service with its TURN server. They are linked from the
codes their windows show and made contacts by invite; then Anna calls Bruno from the chat's call
button, Bruno's call window rings and he answers there, both call windows show the call
connected while the sound counters each program logs grow both ways, Anna hangs up, both call
windows close and both call logs show the call. Screenshots of both windows and the whole screen
are kept at each step and listed, with what each shows, at the end.

    chiamata_test.py PROGRAM TEST_SERVICE ENGINE_CLIENT OUTPUT_DIR
"""
import os
import pathlib
import re
import shutil
import sys
import traceback

if not os.environ.get("DISPLAY") and not os.environ.get("QV_SOTTO_XVFB"):
    os.environ["QV_SOTTO_XVFB"] = "1"
    os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", sys.executable, *sys.argv])

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import banco  # noqa: E402
from banco import Desktop, describe, first_contact, link, set_name, stage_shots, wait_for  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from servizio_di_prova import control, printed, start_service  # noqa: E402

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
banco.prepare(program, engine_program, output, "morvane-desktop-chiamata-")
work, processes = banco.work, banco.processes
MEDIA = re.compile(r"media ice=connessa rtpIn=(\d+) rtpOut=(\d+)")

describe("1-collegamento-codice", "the device-link code and its QR code, as a new PC shows them")
describe("1-collegati", "both programs linked, each on its list of chats")
describe("2-invito-mostrato", "Anna's invite link and its QR code")
describe("2-contatto", "the chat both ways after Bruno came through Anna's invite")
describe("5-squilla", "Anna's call window calling, Bruno's ringing with its answer buttons")
describe("5-in-chiamata", "both call windows connected, the call's time running, sound flowing both ways")
describe("5-registro", "both call logs after Anna hung up: the call made and the call received, answered")


class CallWindow:
    """The call window of one program, beside its main window in the same WebDriver session."""

    def __init__(self, p):
        self.p = p
        self.main = p.driver.current_window_handle
        self.handle = wait_for(f"{p.name}'s call window", self.find)

    def find(self):
        for handle in self.p.driver.window_handles:
            if handle == self.main:
                continue
            self.p.driver.switch_to.window(handle)
            if self.p.driver.execute_script("return !!document.getElementById('chiamata')"):
                return handle
        self.p.driver.switch_to.window(self.main)
        return None

    def show(self):
        self.p.driver.switch_to.window(self.handle)

    def back(self):
        self.p.driver.switch_to.window(self.main)

    def phase(self):
        return self.p.driver.execute_script("return document.getElementById('chiamata').dataset.fase")

    def status(self):
        return self.p.text_of("stato")

    def closed(self):
        return self.handle not in self.p.driver.window_handles


def counters(p, start):
    """The sound counters the program logged since `start` (an offset in its log), in order."""
    return [(int(i), int(o)) for i, o in MEDIA.findall(p.log()[start:])]


def flowing_both_ways(p, start):
    """Two measurements in a row, the second past the first both ways."""
    seen = counters(p, start)
    return len(seen) >= 2 and seen[-1][0] > seen[-2][0] > 0 and seen[-1][1] > seen[-2][1] > 0 and seen[-1]


def call_shots(stage, a, b, windows):
    for w in windows:
        w.show()
    stage_shots(stage, a, b)


def call_stage(a, b):
    """Anna calls Bruno from the chat's button; he answers in his call window; sound flows both
    ways; Anna hangs up; both logs show the call. Answers the call windows' last counters."""
    starts = {p.name: len(p.log()) for p in (a, b)}
    a.click("chiama")
    calling = CallWindow(a)
    ringing = CallWindow(b)
    wait_for("Anna's window calling", lambda: calling.show() or calling.phase() not in ("libera", "in-arrivo"))
    wait_for("Bruno's window ringing", lambda: ringing.show() or ringing.phase() == "in-arrivo")
    assert ringing.p.el(By.ID, "rispondi").is_displayed()
    call_shots("5-squilla", a, b, (calling, ringing))

    ringing.show()
    b.click("rispondi")
    for w in (calling, ringing):
        wait_for(f"{w.p.name}'s call connected", lambda w=w: w.show() or w.status() == "In chiamata", 60)
        wait_for(f"{w.p.name}'s call time shown", lambda w=w: w.show() or w.p.el(By.ID, "durata").is_displayed(), 10)
    flowing = {p.name: wait_for(f"{p.name}: sound flowing both ways", lambda p=p: flowing_both_ways(p, starts[p.name]), 30)
               for p in (a, b)}
    call_shots("5-in-chiamata", a, b, (calling, ringing))

    calling.show()
    a.click("riattacca")
    for w in (calling, ringing):
        wait_for(f"{w.p.name}'s call window closed", w.closed, 30)
        w.back()
    for p, made in ((a, "fatta"), (b, "ricevuta")):
        p.click("apri-chiamate")
        entry = wait_for(f"{p.name}'s call log entry", lambda p=p: p.driver.execute_script(
            "const v = document.querySelector('#elenco-chiamate li .anteprima'); return v && v.textContent"), 30)
        assert entry.startswith(f"voce · {made} · risposta · 0:"), (p.name, entry)
    stage_shots("5-registro", a, b)
    return flowing


def main():
    url, ca = start_service(service_program, work, processes, turn=True)
    control(url, ca, "account?utente=anna")
    control(url, ca, "account?utente=bruno")
    a, b = Desktop("anna", url, ca), Desktop("bruno", url, ca)
    try:
        a.start()
        b.start()
        link(a, url, ca, "anna")
        link(b, url, ca, "bruno")
        stage_shots("1-collegati", a, b)
        set_name(a, "Anna")
        set_name(b, "Bruno")
        first_contact(a, b, "2-contatto")
        flowing = call_stage(a, b)
        for name, (rtp_in, rtp_out) in flowing.items():
            print(f"{name}: sound in the call, {rtp_in} packets in and {rtp_out} out at the last count")
    except BaseException:
        print("the run broke off", file=sys.stderr, flush=True)
        # The TURN server's log goes with the service: a copy stays with the run's folders.
        try:
            shutil.copy(printed(work, "registro_turn"), work / "turnserver.log")
        except (OSError, AttributeError) as e:
            print(f"no copy of the TURN server's log ({e})", file=sys.stderr)
        traceback.print_exc()
        sys.stderr.flush()
        for p in (a, b):
            try:
                for handle in p.driver.window_handles:
                    p.driver.switch_to.window(handle)
                    p.driver.save_screenshot(str(output / f"guasto-{p.name}-{handle}.png"))
            except Exception as e:  # noqa: BLE001
                print(f"{p.name}: no last screenshot ({e})", file=sys.stderr)
        raise
    finally:
        for p in (a, b):
            p.end_run()
    # The log holds what the call did, never who took part.
    for p in (a, b):
        log = p.log()
        for shown in ["Anna", "Bruno", "anna", "bruno", "ciao", url]:
            assert shown not in log, f"{p.name}'s log holds {shown!r}"
        assert not re.search(r"aci:[0-9a-f]{8}-", log), f"{p.name}'s log holds an address"


banco.run_stage(main)

#!/usr/bin/python3
"""Calls between desktop programs, through their windows only.

The programs start in automation mode on data folders of their own, under one WebKitWebDriver
each, on one X display, each with a session bus whose notification service records what it is
shown, against the test service with its TURN server. Anna and Bruno are linked from the codes
their windows show and made contacts by invite; then Anna calls Bruno from the chat's call
button, Bruno's call window rings under the caller's name and his notification's "Rispondi"
answers it; both call windows show the call connected, and say that the PC has no sound (none
runs here: each program sends a test tone in place of its silence), their microphone and speaker
switches never reading on, while the sound counters each
program logs grow both ways, over a pair straight between the two programs ("passa dal server"
is off on both sides); Bruno's microphone off silences what Anna's side decodes, and on again
brings it back; Anna, on an X display of her own with a plain green root, shares her screen from
her call window and the picture Bruno's side decodes holds that green wherever none of her
windows is, while her window and her bar say she shares and his says she does, then she stops
it; Anna hangs up, both call windows stay in view with the call's end on them, then close, each
side takes in the other's record of the call without a notice of a new message, and each call log
shows the one call, answered, with its length. Bruno then declines a call from its notification, and Anna gives up on another while
it rings: Bruno's log counts each missed and unseen until he opens it, each gives him one notification
naming Anna, and Anna's log holds it unanswered.
Anna then places a video call, which Bruno answers: her PC has no camera, and her window says so
and shows its camera switch not pressed.
Last, Anna turns "passa dal server" on and calls Bruno once more, over a relay pair through the
TURN server, and his program is killed mid-call: her window ends the call as broken off within a
minute and her call log holds it. Then a call whose certificate Anna's program refuses, and one
that never connects (the relay takes no credential, and Bruno's calls go through relays only):
both windows say, in view, that the first did not connect and why, and that the second did not
connect, and both call logs file each as not connected.

With --gruppo, in place of the one-to-one calls, Cleo's program joins, the three become each
other's contacts, and Anna calls a group of the three from its page: each call window lists the
two others connected, and each program's two connections carry sound both ways. Then Cleo's
program starts again naming, in what it sends, another certificate than its connections show, as
one who answers on the media path with a certificate of its own would have them named: in Anna's
next group call Anna's and Bruno's programs refuse Cleo's connections, her member goes from their
windows, and the two of them keep talking. Then Bruno hides his chat with Anna, and her next call
rings him under the program's name.

Screenshots of the windows and the whole screen are kept at each step and listed, with what each
shows, at the end.

    chiamata_test.py PROGRAM TEST_SERVICE ENGINE_CLIENT OUTPUT_DIR [--gruppo]
"""
import pathlib
import re
import shutil
import sys
import time
import traceback

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import banco  # noqa: E402
from banco import (Desktop, KeyboardElsewhere, Notifications, describe, first_contact, link, set_name,  # noqa: E402
                   stage_shots, two_contacts, wait_for)
from selenium.webdriver.common.by import By  # noqa: E402
from servizio_di_prova import control, printed, start_service  # noqa: E402
import gi  # noqa: E402
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
# The group call of three, in place of the one-to-one calls: a run of its own, so that the two
# run side by side.
GROUP = "--gruppo" in sys.argv[5:]
banco.prepare(program, engine_program, output, "morvane-desktop-chiamata-")
work, processes = banco.work, banco.processes
MEDIA = re.compile(r"media ice=connessa rtpIn=(\d+) rtpOut=(\d+)")
GROUP_MEDIA = re.compile(r"gruppo media coppia=(\d+) ice=connessa rtpIn=(\d+) rtpOut=(\d+)")
LEVEL = re.compile(r"chiamata media=livello-in-arrivo conn=\d+ db=(-?\d+)")
# The kinds of the candidate pair that ICE chose for a connection, as the program logs it once connected.
PAIR = re.compile(r"chiamata media=coppia conn=\d+ locale=(\S+) remoto=(\S+)")
# The TURN server's word that it served a user of time-limited credentials ("<expiry>:<account>").
TURN_SERVED = re.compile(r"user <(\d+):[^>]+>: incoming packet (ALLOCATE|CHANNEL_BIND) processed, success")
# Bruno's PC passphrase, behind which he hides a chat.
PASSPHRASE = "la passphrase del pc di Bruno"
# The test tone arrives well above this; a muted microphone's silence far below it.
LOUD_DB, SILENT_DB = -40, -80
# What a call window says where no sound server runs, as here (the programs send a test tone).
NO_SOUND = "Questo PC non ha microfono né altoparlante: gli altri non ti sentono e tu non li senti."
# What a video call's window says where no camera is, as here.
NO_CAMERA = "Questo PC non ha una telecamera che si accenda: gli altri non ti vedono."
# What a call window says of a call that did not connect: the other device not verified, or no
# reason known.
NOT_VERIFIED = "La chiamata non si è connessa: non è stato possibile verificare l'altro dispositivo."
NOT_CONNECTED = "La chiamata non si è connessa."
# Anna's display: its size, and the plain root her windows stand on.
SCREEN, ROOT, BLACK = (1600, 1000), (0, 192, 0), (0, 0, 0)

describe("1-collegamento-codice", "the device-link code and its QR code, as a new PC shows them")
describe("1-collegati", "both programs linked, each on its list of chats")
describe("2-invito-mostrato", "Anna's invite link and its QR code")
describe("2-contatto", "the chat both ways after Bruno came through Anna's invite")
describe("5-squilla", "Anna's call window calling Bruno, Bruno's ringing from Anna with its answer buttons")
describe("5-in-chiamata", "both call windows connected, the call's time running, sound flowing both ways straight between the"
         " programs, each window saying the PC has no sound server")
describe("5-muto", "both call windows while Bruno's microphone is off, his button not pressed")
describe("5-rifiutata", "both call logs after Bruno declined from the notification: missed, and unanswered")
describe("5-persa", "both call logs after Anna gave up while Bruno's window rang: missed, and unanswered")
describe("5-videochiamata", "Anna's video call from a PC without a camera: her window says so, its camera switch shown"
         " not pressed; Bruno's answered without video")
describe("6-gruppo-squilla", "Anna's call window calling the group from its page, Bruno's and Cleo's ringing")
describe("6-gruppo-in-chiamata", "the three call windows of the group call, each listing the two others connected")
describe("6-gruppo-rifiutata", "Anna's and Bruno's call windows listing each other connected once their programs refused"
         " Cleo's connections, which named another certificate; Cleo's window beside them")
describe("7-chat-nascosta-squilla", "Anna's call window calling Bruno, his ringing under the program's name: he hid her chat")
describe("5-schermo", "both call windows while Anna shares her screen, Bruno's showing it, each saying whose screen is shared")
describe("5-schermo-ricevuto", "Anna's screen as Bruno's side decoded it: her windows on the green root")
describe("5-registro", "both call logs after Anna hung up: the call made and the call received, answered")
describe("8-in-chiamata", "both call windows connected again, Anna's sound through the TURN server's relay (\"passa dal server\""
         " on at her side), just before Bruno's program is killed")
describe("8-ucciso", "Anna's call log once her window ended the call that Bruno's killed program left: made, answered")
describe("9-non-verificata-fine", "both call windows, in view, saying the call did not connect as the other device could"
         " not be verified, once Anna's program refused the certificate Bruno's connection showed")
describe("9-non-verificata", "both call logs once Anna's program refused the certificate Bruno's connection showed: "
         "made and received, not connected")
describe("10-mai-connessa", "both call windows, in view, saying the call did not connect: Bruno's calls go through relays"
         " only, and the relay took no credential")
describe("10-mai-connessa-registro", "both call logs once the call that never connected ended: made and received, not"
         " connected")
describe("5-fine", "both call windows, in view, with the call's end once Anna hung up: ended here, and by the other")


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


def pairs(p, start):
    """The pairs ICE chose for the program's connections since `start` (an offset in its log), as
    (local kind, remote kind)."""
    return PAIR.findall(p.log()[start:])


def turn_log():
    return pathlib.Path(printed(work, "registro_turn")).read_text(errors="replace")


def turn_served(start):
    """The kinds of request the TURN server took since `start` (an offset in its log) from users
    whose credentials had not expired; one whose credentials had is a failure."""
    served = set()
    for expiry, request in TURN_SERVED.findall(turn_log()[start:]):
        assert int(expiry) > time.time(), f"the TURN server took expired credentials, {expiry}"
        served.add(request)
    return served


def call_shots(stage, a, b, windows):
    for w in windows:
        w.show()
        # A window's shot is of its last frame drawn: one taken before the frame after its last
        # change can show the page it had before (a ringing window read "Nessuna chiamata in corso.").
        w.p.driver.execute_async_script(
            "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(done));")
    stage_shots(stage, a, b)


def levels(p, start):
    """The levels the program decoded of its peer's sound since `start` (an offset in its log)."""
    return [int(db) for db in LEVEL.findall(p.log()[start:])]


def hears(p, start, check):
    """Two levels in a row since `start` that pass `check`."""
    seen = levels(p, start)
    return len(seen) >= 2 and all(check(db) for db in seen[-2:])


def answered_from_the_notification(b, bus, caller):
    """The call's notification as Bruno's session shows it, answered by its "Rispondi"."""
    shown = wait_for("Bruno's call notification", lambda: next(
        (n for n in bus.state()["ricevute"] if "rispondi" in n["azioni"]), None), 30)
    assert shown["titolo"] == caller and shown["corpo"] == "Chiamata in arrivo", shown
    assert shown["azioni"] == ["rispondi", "Rispondi", "rifiuta", "Rifiuta", "default", "Apri"], shown
    bus.click(shown["id"], "rispondi")
    return shown["id"]


def not_pressed(p, *buttons):
    """Whether none of the buttons reads pressed, and all look alike."""
    return all(p.el(By.ID, x).get_attribute("aria-pressed") == "false" for x in buttons) and \
        len({tuple(switch_looks(p, x)) for x in buttons}) == 1


def end_read(w, said):
    """The call window in view, its page visible, reading the call's end `said`, its text clear of
    the notices beside it."""
    def reading():
        if w.show() or w.phase() != "libera" or w.p.driver.execute_script("return document.visibilityState") != "visible":
            return None
        return w.status() == said
    wait_for(f"{w.p.name}'s call window reading {said!r}", reading, 60)
    covered = w.p.driver.execute_script("""
        const testo = document.createRange();
        testo.selectNodeContents(document.getElementById('stato'));
        const s = testo.getBoundingClientRect();
        return Array.from(document.querySelectorAll('#avvisi p')).filter((p) => !p.hidden).map((p) => p.getBoundingClientRect())
          .filter((r) => r.left < s.right && s.left < r.right && r.top < s.bottom && s.top < r.bottom).length;""")
    assert covered == 0, f"{w.p.name}'s call window: {said!r} runs under {covered} of its notices"


def listen_for_arrivals(p):
    """From now on, the messages the program's core tells the main window of, kept in the page."""
    p.driver.execute_script("""
        window.__arrivi = [];
        window.morvane.ascolta('nucleo-eventi', (eventi) => {
          for (const e of eventi) if (e.type === 'message_received') window.__arrivi.push(e);
        });
    """)


def arrivals(p):
    return p.driver.execute_script("return window.__arrivi.length")


def switch_looks(p, button):
    """How the call window draws that button: its background, text colour, border and shadow."""
    return p.driver.execute_script(
        "const s = getComputedStyle(document.getElementById(arguments[0]));"
        " return [s.backgroundColor, s.color, s.borderColor, s.boxShadow];", button)


def call_stage(a, b, bus_b, url, ca):
    """Anna calls Bruno from the chat's button; he answers from the notification; sound flows both
    ways; his microphone off silences him at Anna's side; Anna hangs up; both logs show the call.
    Answers the call windows' last counters."""
    starts = {p.name: len(p.log()) for p in (a, b)}
    notices = {p.name: len(p.bus.state()["ricevute"]) for p in (a, b)}
    for p in (a, b):
        listen_for_arrivals(p)
    # Bruno is busy elsewhere: his ringing window does not take the focus, and the call shows
    # its notification.
    with KeyboardElsewhere():
        a.click("chiama")
        calling = CallWindow(a)
        ringing = CallWindow(b)
        wait_for("Anna's window calling", lambda: calling.show() or calling.phase() not in ("libera", "in-arrivo"))
        wait_for("Bruno's window ringing", lambda: ringing.show() or ringing.phase() == "in-arrivo")
        assert ringing.p.el(By.ID, "rispondi").is_displayed()
        # Each heading names the other as the chat list does, never by address.
        for w, other in ((calling, "Bruno"), (ringing, "Anna")):
            w.show()
            assert w.p.text_of("chi") == other, (w.p.name, w.p.text_of("chi"))
        call_shots("5-squilla", a, b, (calling, ringing))
        notice = answered_from_the_notification(b, bus_b, "Anna")
    for w in (calling, ringing):
        wait_for(f"{w.p.name}'s call connected", lambda w=w: w.show() or w.status() == "In chiamata", 60)
        wait_for(f"{w.p.name}'s call time shown", lambda w=w: w.show() or w.p.el(By.ID, "durata").is_displayed(), 10)
        wait_for(f"{w.p.name}'s window saying the PC has no sound", lambda w=w: w.show() or w.p.text_of("mancanze") == NO_SOUND, 10)
    wait_for("the answered notification withdrawn", lambda: notice in bus_b.state()["chiuse"], 10)
    flowing = {p.name: wait_for(f"{p.name}: sound flowing both ways", lambda p=p: flowing_both_ways(p, starts[p.name]), 30)
               for p in (a, b)}
    wait_for("Anna hearing Bruno's tone", lambda: hears(a, starts["anna"], lambda db: db > LOUD_DB), 30)
    # "Passa dal server" is off on both sides and each has written to the other: the sound goes
    # straight between the two programs, over no relay.
    for p in (a, b):
        chosen = wait_for(f"{p.name}'s pair chosen", lambda p=p: pairs(p, starts[p.name]), 30)
        print(f"{p.name}: the call's media over a pair {' to '.join(chosen[-1])}, \"passa dal server\" off")
        assert all("relay" not in pair for pair in chosen), (p.name, chosen)
    call_shots("5-in-chiamata", a, b, (calling, ringing))

    # Bruno's microphone off: his packets still come, but what Anna decodes of them is silence.
    # A switch is pressed while what it names is on: under the line that says this PC has no
    # microphone nor speaker neither reads on, before or after his microphone is turned off (it
    # silences the tone sent in its place); a voice call shows no camera switch.
    ringing.show()
    assert not_pressed(b, "muto", "altoparlante"), switch_looks(b, "muto")
    b.click("muto")
    assert not b.el(By.ID, "video").is_displayed()
    muted = {p.name: len(p.log()) for p in (a, b)}
    wait_for("Anna hearing silence from Bruno", lambda: hears(a, muted["anna"], lambda db: db < SILENT_DB), 30)
    before = counters(a, muted["anna"])[-1]
    wait_for("Bruno's packets still reaching Anna", lambda: counters(a, muted["anna"])[-1][0] > before[0], 30)
    wait_for("Bruno still hearing Anna", lambda: hears(b, muted["bruno"], lambda db: db > LOUD_DB), 30)
    call_shots("5-muto", a, b, (calling, ringing))
    ringing.show()
    b.click("muto")
    unmuted = len(a.log())
    wait_for("Anna hearing Bruno again", lambda: hears(a, unmuted, lambda db: db > LOUD_DB), 30)
    ringing.show()
    assert not_pressed(b, "muto", "altoparlante"), switch_looks(b, "muto")

    screen_share_stage(a, b, calling, ringing, url, ca)

    calling.show()
    a.click("riattacca")
    # Each window stays with the call's end on it, for its reader, then goes.
    for w, said in ((calling, "Chiamata terminata."), (ringing, "L'altra persona ha riattaccato.")):
        end_read(w, said)
    call_shots("5-fine", a, b, (calling, ringing))
    for w in (calling, ringing):
        wait_for(f"{w.p.name}'s call window closed", w.closed, 30)
        w.back()
    # Each side takes in the other's record of the call, and shows no notice of a new message for it.
    for p in (a, b):
        wait_for(f"{p.name}: the other's record of the call taken in", lambda p=p: arrivals(p) > 0, 30)
        shown = p.bus.state()["ricevute"][notices[p.name]:]
        assert not [n for n in shown if "rispondi" not in n["azioni"]], (p.name, shown)
    for p, made in ((a, "fatta"), (b, "ricevuta")):
        p.click("apri-chiamate")
        entries = wait_for(f"{p.name}'s call log entry", lambda p=p: p.driver.execute_script(
            "return Array.from(document.querySelectorAll('#elenco-chiamate li .anteprima')).map((v) => v.textContent)"), 30)
        # One entry for the call, answered, with a length of at least the seconds it was silent.
        assert len(entries) == 1, (p.name, entries)
        length = re.fullmatch(rf"voce · {made} · risposta · (\d+):(\d\d)", entries[0])
        assert length and int(length[1]) * 60 + int(length[2]) >= 1, (p.name, entries[0])
        # Its time and the button after it stand apart.
        gap = p.driver.execute_script("""
            const li = document.querySelector('#elenco-chiamate li');
            return li.querySelector('.richiama').getBoundingClientRect().left - li.querySelector('time').getBoundingClientRect().right;""")
        assert gap >= 6, (p.name, gap)
    stage_shots("5-registro", a, b)
    return flowing


def received_picture(path):
    """The last picture of the peer's screen the program kept, as (width, height, pixel), or None."""
    try:
        image = GdkPixbuf.Pixbuf.new_from_file(str(path))
    except GLib.Error:
        return None
    data, stride, channels = image.get_pixels(), image.get_rowstride(), image.get_n_channels()
    return image.get_width(), image.get_height(), lambda x, y: tuple(data[y * stride + x * channels:][:3])


def near(colour, wanted, by=48):
    return all(abs(c - w) <= by for c, w in zip(colour, wanted))


def off_the_windows(windows, margin=24, step=50):
    """Points of Anna's screen at least `margin` away from each of her windows."""
    def clear(x, y):
        return all(not (wx - margin <= x < wx + w + margin and wy - margin <= y < wy + h + margin)
                   for wx, wy, w, h in windows)
    return [(x, y) for x in range(step // 2, SCREEN[0], step) for y in range(step // 2, SCREEN[1], step) if clear(x, y)]


def share_bar_text(p):
    """The text of the bar that says a share is on, read in its own window."""
    here = p.driver.current_window_handle
    try:
        for handle in p.driver.window_handles:
            p.driver.switch_to.window(handle)
            if p.driver.execute_script("return location.pathname") == "/schermo.html":
                return p.text_of("condivisione")
        return None
    finally:
        p.driver.switch_to.window(here)


def screen_share_stage(a, b, calling, ringing, url, ca):
    """Anna shares her screen from her call window: her windows are covered, a small indicator
    among them, and the picture Bruno's side decodes holds her display's green root wherever none
    of her windows is and black over each of them; she stops it from the same window, her windows
    are uncovered, and Bruno's side hears that it ended. Her first share's signals are held at the
    service past its renegotiation's deadline: the share ends on both sides, her window offering to
    share again, and Bruno's answer, come late, still negotiates her screen, so that her next share
    goes out with no renegotiation."""
    calling.show()
    start = {p.name: len(p.log()) for p in (a, b)}

    def share():
        wait_for("Anna's window offering to share", lambda: calling.show() or a.el(By.ID, "condividi-schermo").is_displayed(), 30)
        a.click("condividi-schermo")
        wait_for("Anna's window sharing", lambda: calling.show() or a.el(By.ID, "ferma-schermo").is_displayed(), 30)

    control(url, ca, "trattieni-consegne?attivo=1")
    try:
        share()
        wait_for("Anna's windows covered", lambda: "schermo condivisione=coperta" in a.log()[start["anna"]:], 30)
        wait_for("Anna's share's renegotiation lapsing", lambda: "schermo rinegoziazione=scaduta" in a.log()[start["anna"]:], 60)
    finally:
        control(url, ca, "trattieni-consegne?attivo=0")
    wait_for("Bruno's late answer negotiating Anna's screen", lambda: "schermo verso=negoziato" in a.log()[start["anna"]:], 60)
    # His side hears the lapsed share ended before or after it answered: it never shows it, or shows
    # it and hides it.
    wait_for("Bruno's side told the lapsed share ended",
             lambda: re.search(r"schermo suo=(finisce seq=1|scartato)", b.log()[start["bruno"]:]), 30)
    wait_for("Bruno's window not saying Anna shares", lambda: ringing.show() or not b.el(By.ID, "schermi-condivisi").is_displayed(), 10)
    # Her windows, covered again or still, are black in the picture Bruno's side decodes.
    again = len(a.log())
    share()

    def shows_annas_screen():
        picture = received_picture(b.received)
        windows = banco.windows_shown(a.own["DISPLAY"])
        # The indicator, 320 by 48, beside her main and call windows.
        if picture is None or (320, 48) not in [r[2:] for r in windows] or (720, 540) not in [r[2:] for r in windows]:
            return None
        width, height, pixel = picture
        at = lambda x, y: pixel(x * width // SCREEN[0], y * height // SCREEN[1])  # noqa: E731
        background = off_the_windows(windows)
        middles = [(x + w // 2, y + h // 2) for x, y, w, h in windows]
        if len(background) > 20 and all(near(at(x, y), ROOT) for x, y in background) and all(
                near(at(x, y), BLACK, 24) for x, y in middles):
            return picture
        return None

    wait_for("Bruno's side decoding Anna's screen, her windows black on her green root", shows_annas_screen, 60)
    assert "schermo rinegozia" not in a.log()[again:], a.log()[again:]
    # Each call window says whose screen is shared, and Anna's bar says that hers is.
    wait_for("Anna's window saying she shares", lambda: calling.show() or a.text_of("schermi-condivisi") == "Stai condividendo lo schermo.", 10)
    wait_for("Bruno's window saying Anna shares", lambda: ringing.show() or b.text_of("schermi-condivisi") == "Anna condivide lo schermo.", 10)
    assert share_bar_text(a) == "Stai condividendo lo schermo.", share_bar_text(a)
    kept = banco.output / "5-schermo-ricevuto.png"
    shutil.copy(b.received, kept)
    banco.screenshots.append(kept)
    call_shots("5-schermo", a, b, (calling, ringing))
    calling.show()
    stop = {p.name: len(p.log()) for p in (a, b)}
    a.click("ferma-schermo")
    wait_for("Anna's share stopped", lambda: calling.show() or a.el(By.ID, "condividi-schermo").is_displayed(), 30)
    wait_for("Bruno's side told the share ended", lambda: "schermo suo=finisce" in b.log()[stop["bruno"]:], 30)
    wait_for("Bruno's window no longer saying Anna shares", lambda: ringing.show() or not b.el(By.ID, "schermi-condivisi").is_displayed(), 10)
    wait_for("Anna's windows uncovered", lambda: "schermo condivisione=finita" in a.log()[stop["anna"]:], 30)


def log_entries(p):
    return p.driver.execute_script(
        "return Array.from(document.querySelectorAll('#elenco-chiamate li .anteprima')).map((v) => v.textContent)")


def ring(a, b):
    """Anna calls Bruno from her open chat; both call windows once his rings, and his notification."""
    shown_before = len(b.bus.state()["ricevute"])
    a.click("chiama")
    calling, ringing = CallWindow(a), CallWindow(b)
    wait_for("Bruno's window ringing", lambda: ringing.show() or ringing.phase() == "in-arrivo")
    notice = wait_for("Bruno's call notification", lambda: next(
        (n for n in b.bus.state()["ricevute"][shown_before:] if "rispondi" in n["azioni"]), None), 30)
    return calling, ringing, notice


def missed_call_notices(p, since):
    return [n for n in p.bus.state()["ricevute"][since:] if "rispondi" not in n["azioni"]]


def unanswered_stage(a, b):
    """Bruno declines a call from its notification, and Anna gives up on the next while it rings:
    each time Bruno's log holds the call missed, counted as unseen until he opens his log, and
    Anna's holds it unanswered; his missed call gives him one notification naming Anna, hers none."""
    for how, stage in (("rifiuta", "5-rifiutata"), ("riattacca", "5-persa")):
        notices = {p.name: len(p.bus.state()["ricevute"]) for p in (a, b)}
        # Away from the call logs, which mark what they show as seen.
        b.open_chat(lambda text: "Anna" in text)
        a.open_chat(lambda text: "Bruno" in text)
        with KeyboardElsewhere():
            calling, ringing, notice = ring(a, b)
            if how == "rifiuta":
                b.bus.click(notice["id"], "rifiuta")
            else:
                calling.show()
                a.click("riattacca")
        for w in (calling, ringing):
            wait_for(f"{w.p.name}'s call window closed", w.closed, 30)
            w.back()
        wait_for("the notification withdrawn", lambda: notice["id"] in b.bus.state()["chiuse"], 10)
        wait_for("Bruno's missed call counted", lambda: b.text_of("apri-chiamate") == "Chiamate (1)", 30)
        assert a.text_of("apri-chiamate") == "Chiamate", a.text_of("apri-chiamate")
        missed = wait_for("Bruno's missed call notified", lambda: missed_call_notices(b, notices["bruno"]), 30)
        assert [(n["titolo"], n["corpo"]) for n in missed] == [("Anna", "Chiamata persa")], missed
        assert not missed_call_notices(a, notices["anna"]), missed_call_notices(a, notices["anna"])
        for p, entry in ((a, "voce · fatta · senza risposta"), (b, "voce · ricevuta · persa")):
            p.click("apri-chiamate")
            wait_for(f"{p.name}'s newest call log entry", lambda p=p, entry=entry: (log_entries(p) or [None])[0] == entry, 30)
        wait_for("Bruno's missed call seen", lambda: b.text_of("apri-chiamate") == "Chiamate", 30)
        stage_shots(stage, a, b)


def video_call_stage(a, b):
    """Anna places a video call from her PC, which has no camera, and Bruno answers it in his
    window: hers shows the camera's switch and says her PC has no camera, and the switch is not
    pressed, as a camera that is not there is not on. Anna hangs up."""
    a.open_chat(lambda text: "Bruno" in text)
    with KeyboardElsewhere():
        a.click("videochiama")
        calling, ringing = CallWindow(a), CallWindow(b)
        wait_for("Bruno's window ringing", lambda: ringing.show() or ringing.phase() == "in-arrivo")
        b.click("rispondi")
    wait_for("Anna's video call connected", lambda: calling.show() or calling.status() == "In chiamata", 60)
    wait_for("Anna's window saying the PC has no camera",
             lambda: calling.show() or a.text_of("mancanze") == f"{NO_SOUND} {NO_CAMERA}", 10)
    assert a.el(By.ID, "video").is_displayed()
    assert a.el(By.ID, "video").get_attribute("aria-pressed") == "false", a.el(By.ID, "video").get_attribute("aria-pressed")
    call_shots("5-videochiamata", a, b, (calling, ringing))
    calling.show()
    a.click("riattacca")
    for w in (calling, ringing):
        wait_for(f"{w.p.name}'s call window closed", w.closed, 30)
        w.back()


def call_state(p):
    """The call as the program's interface reads it, from the main window."""
    return p.driver.execute_async_script("""
        const done = arguments[0];
        window.morvane.invoca('desktop_stato_chiamata', {}).then((r) => done(r.ok), (e) => done(String(e)));""")


def bruno_back(b):
    """Bruno's program started again, its chats shown and connected to the service."""
    b.start()
    b.shown(By.ID, "chat", 120)
    wait_for("Bruno connected again", lambda: b.text_of("connessione") == "Connesso", 120)


def answered_not_connected(a, b, said, stage):
    """Anna calls Bruno from the chat open in her window and he answers a call that does not
    connect: each window says so in view, `said`, before it goes."""
    a.click("chiama")
    calling, ringing = CallWindow(a), CallWindow(b)
    wait_for("Bruno's window ringing", lambda: ringing.show() or ringing.phase() == "in-arrivo")
    b.click("rispondi")
    for w in (calling, ringing):
        end_read(w, said)
    call_shots(stage, a, b, (calling, ringing))
    for w in (calling, ringing):
        wait_for(f"{w.p.name}'s call window closed", w.closed, 30)
        w.back()


def logged_not_connected(a, b):
    """Both call logs' newest entry: the call, not connected."""
    for p, entry in ((a, "voce · fatta · non riuscita"), (b, "voce · ricevuta · non riuscita")):
        p.click("apri-chiamate")
        wait_for(f"{p.name}'s newest call log entry", lambda p=p, entry=entry: (log_entries(p) or [None])[0] == entry, 30)


def relay_on(p, who):
    """`p` turns "passa dal server" on in the settings. The switch, last of the settings' scroll box,
    is scrolled to the box's middle first: at its edge, the result line showing up beneath it took
    the click."""
    p.click("apri-impostazioni")
    p.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", p.shown(By.ID, "passa-dal-server"))
    p.click("passa-dal-server")
    wait_for(f"{who}'s \"passa dal server\" on", lambda: p.status("esito-impostazioni") == "Privacy salvata."
             and p.el(By.ID, "passa-dal-server").is_selected(), 30)


def killed_peer_stage(a, b):
    """Anna calls Bruno again and he answers in his window; once sound flows both ways his program
    is killed. Anna's side hears nothing more: her call window ends the call as broken off and
    closes within a minute, and her call log holds the call, answered. Started again, Bruno's
    program takes in what came while it was down, its log then holds each call of the run once,
    this one too, and it rings no more. Anna has "passa dal server" on for this call: her side
    gathers relay candidates only, the pair she uses is a relay through the TURN server, which
    allocated it and bound its channel under time-limited credentials."""
    relay_on(a, "Anna")
    a.open_chat(lambda text: "Bruno" in text)
    start, start_b, start_turn = len(a.log()), len(b.log()), len(turn_log())
    a.click("chiama")
    calling, ringing = CallWindow(a), CallWindow(b)
    wait_for("Bruno's window ringing", lambda: ringing.show() or ringing.phase() == "in-arrivo")
    b.click("rispondi")
    wait_for("Anna's call connected", lambda: calling.show() or calling.status() == "In chiamata", 60)
    wait_for("Anna: sound flowing both ways", lambda: flowing_both_ways(a, start), 30)
    for p, since in ((a, start), (b, start_b)):
        chosen = wait_for(f"{p.name}'s pair chosen", lambda p=p, since=since: pairs(p, since), 30)
        print(f"{p.name}: the call's media over a pair {' to '.join(chosen[-1])}, \"passa dal server\" on at Anna's side")
    assert all(local == "relay" for local, _ in pairs(a, start)), pairs(a, start)
    wait_for("the TURN server's relay allocated and its channel bound",
             lambda: turn_served(start_turn) >= {"ALLOCATE", "CHANNEL_BIND"}, 30)
    call_shots("8-in-chiamata", a, b, (calling, ringing))
    b.kill()
    # The bound of a vanished peer: its silence noticed, the restarts tried, the call ended.
    wait_for("Anna's call window closed after Bruno vanished", calling.closed, 60)
    calling.back()
    state = call_state(a)
    assert isinstance(state, dict) and state["fase"] == "libera" and state["ultima_fine"] == "guasto", state
    assert "esito=durata passo=chiusura da=caduta" in a.log()[start:], "Anna's call did not end as broken off"
    a.click("apri-chiamate")
    # The panel shows the list it last read, the earlier unanswered call on top, until it reads again.
    wait_for("Anna's newest call log entry answered, with its length", lambda: re.fullmatch(
        r"voce · fatta · risposta · \d+:\d\d", (log_entries(a) or [""])[0]), 30)
    a.shot("8-ucciso")
    bruno_back(b)
    b.click("apri-chiamate")
    # The answered call, the declined one, the missed one, the video call and the one the kill broke
    # off, filed once Anna's end, the last of what came while Bruno was down, is taken in: her
    # reconnection offers before it may ring him meanwhile.
    entries = wait_for("Bruno's log with the broken-off call", lambda: (e := log_entries(b)) and len(e) >= 5 and e, 60)
    state = call_state(b)
    assert isinstance(state, dict) and state["fase"] == "libera", state
    assert len(entries) == 5 and len(log_entries(a)) == 5, (entries, log_entries(a))
    assert re.fullmatch(r"voce · ricevuta · risposta · \d+:\d\d", entries[0]), entries
    b.shot("8-riavviato")


def refused_certificate_stage(a, b):
    """Bruno's program starts again with its descriptions naming another certificate than its
    connection shows. Anna calls him and he answers: her program refuses his certificate, and his
    ends the call on her word, not on the silence after it. Each program's call says it never connected and the other device could not be verified, the
    call window's end text, and both call logs file the call as not connected."""
    b.kill()
    b.own["MORVANE_PROVA_IMPRONTA_ALTRA"] = "1"
    bruno_back(b)
    a.open_chat(lambda text: "Bruno" in text)
    start, start_b = len(a.log()), len(b.log())
    answered_not_connected(a, b, NOT_VERIFIED, "9-non-verificata-fine")
    for p, since, said in ((a, start, "chiamata media=impronta-diversa"), (b, start_b, "chiamata guasto=pari-non-verificato-laggiu")):
        log = p.log()[since:]
        assert said in log, f"{p.name}'s log lacks {said!r}"
        state = call_state(p)
        assert isinstance(state, dict) and state["fase"] == "libera" and state["ultima_fine"] == "guasto" \
            and state.get("ultima_mai_connessa") and state.get("ultima_non_verificata"), state
    logged_not_connected(a, b)
    stage_shots("9-non-verificata", a, b)


def never_connected_stage(a, b, url, ca):
    """The service's relay takes no credential it gives, and Bruno turns "passa dal server" on:
    started again, his program holds no good credential, and naming his own certificate again, it
    has no way to Anna. He answers her call, which never connects: his side gives up at once, each
    window says in view that the call did not connect until it goes, and both call logs file it as
    not connected."""
    relay_on(b, "Bruno")
    control(url, ca, "ice-guasta?attiva=1")
    b.kill()
    del b.own["MORVANE_PROVA_IMPRONTA_ALTRA"]
    bruno_back(b)
    a.open_chat(lambda text: "Bruno" in text)
    # Hers says the call did not connect too: his giving up was no hang-up.
    answered_not_connected(a, b, NOT_CONNECTED, "10-mai-connessa")
    logged_not_connected(a, b)
    stage_shots("10-mai-connessa-registro", a, b)
    control(url, ca, "ice-guasta?attiva=0")


def group_flowing(p, start):
    """Each of the program's group connections whose last two measurements grew both ways since
    `start`, by number."""
    seen = {}
    for pair, i, o in GROUP_MEDIA.findall(p.log()[start:]):
        seen.setdefault(pair, []).append((int(i), int(o)))
    return {pair: c[-1] for pair, c in seen.items()
            if len(c) >= 2 and c[-1][0] > c[-2][0] > 0 and c[-1][1] > c[-2][1] > 0}


def connected_participants(w):
    w.show()
    return w.p.driver.execute_script("""
        return Array.from(document.querySelectorAll('#partecipanti li')).filter((li) => li.dataset.connessa === 'si')
          .map((li) => li.textContent).sort();""")


def ring_the_group(a, b, c):
    """Anna calls the group from its page, and Bruno's and Cleo's windows ring. Answers where the
    three logs stood before the call, Anna's call window and theirs."""
    starts = {p.name: len(p.log()) for p in (a, b, c)}
    a.click("chiama-gruppo")
    calling = CallWindow(a)
    ringing = [CallWindow(p) for p in (b, c)]
    for w in ringing:
        wait_for(f"{w.p.name}'s window ringing", lambda w=w: w.show() or w.phase() == "in-arrivo")
    return starts, calling, ringing


def group_call_stage(a, b, c):
    """Anna makes a group of the three, each the others' contact, and calls it from the group's
    page; Bruno and Cleo answer in their call windows; each window lists the two others connected
    and each program's two connections carry sound both ways; Anna and Bruno leave, and the call
    ends for Cleo."""
    a.click("apri-nuovo-gruppo")
    a.type_into("nome-gruppo", "gita", enter=True)
    a.shown(By.ID, "gruppo")
    wait_for("Anna's new group open", lambda: a.text_of("titolo-gruppo") == "gita")
    people = wait_for("the people Anna may add", lambda: len(a.driver.find_elements(
        By.CSS_SELECTOR, "#persone-da-aggiungere input[type=checkbox]")) == 2 and a.driver.find_elements(
        By.CSS_SELECTOR, "#persone-da-aggiungere input[type=checkbox]"))
    for box in people:
        box.click()
    a.click("aggiungi-al-gruppo")
    wait_for("the people added", lambda: a.status("esito-gruppo") == "Persone aggiunte al gruppo.", 120)
    wait_for("Anna's group of three", lambda: len(a.text_of("membri-gruppo").split(", ")) == 3)
    for p in (b, c):
        wait_for(f"{p.name} in the group", lambda p=p: p.driver.execute_script(
            "return Array.from(document.querySelectorAll('#elenco-gruppi li')).some((li) => li.textContent.includes('gita'))"),
            120)
    # At the bottom of the group's page the call is still in view, on top: what a person would click.
    call_in_view = a.driver.execute_script("""
        document.getElementById('esito-gruppo').scrollIntoView({block: 'end'});
        const b = document.getElementById('chiama-gruppo'), r = b.getBoundingClientRect();
        return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === b;""")
    a.shot("6-gruppo-in-fondo")
    assert call_in_view, "the group's call button is out of view at the bottom of its page"
    starts, calling, ringing = ring_the_group(a, b, c)
    for w in ringing:
        assert w.p.text_of("chi") == "gita", (w.p.name, w.p.text_of("chi"))
    call_shots("6-gruppo-squilla", a, b, (calling, *ringing))
    c.shot("6-gruppo-squilla")
    for w in ringing:
        w.show()
        w.p.click("rispondi")
    windows = (calling, *ringing)
    names = {"anna": "Anna", "bruno": "Bruno", "cleo": "Cleo"}
    for w in windows:
        # Named as each program's chat list names its contacts.
        others = sorted(n for k, n in names.items() if k != w.p.name)
        wait_for(f"{w.p.name}'s window listing the two others connected",
                 lambda w=w, others=others: connected_participants(w) == others, 90)
    for p in (a, b, c):
        wait_for(f"{p.name}: sound both ways on both connections", lambda p=p: len(group_flowing(p, starts[p.name])) == 2, 60)
    call_shots("6-gruppo-in-chiamata", a, b, windows)
    c.shot("6-gruppo-in-chiamata")
    # Anna and Bruno leave; the call ends for Cleo, left alone in it.
    for w in windows[:2]:
        w.show()
        w.p.click("riattacca")
        wait_for(f"{w.p.name}'s call window closed", w.closed, 30)
        w.back()
    wait_for("Cleo's call window closed once the others left", windows[2].closed, 60)
    windows[2].back()


def participants(w):
    w.show()
    return w.p.driver.execute_script(
        "return Array.from(document.querySelectorAll('#partecipanti li')).map((li) => li.textContent).sort();")


def refused_member_stage(a, b, c):
    """Cleo's program starts again with its descriptions naming another certificate than its
    connections show. Anna calls the group again and both answer: Anna's and Bruno's programs each
    refuse their connection to Cleo, never connected, and her member goes from their windows, while
    their own connection carries sound both ways; then they leave."""
    c.kill()
    c.own["MORVANE_PROVA_IMPRONTA_ALTRA"] = "1"
    c.start()
    c.shown(By.ID, "chat", 120)
    wait_for("Cleo connected again", lambda: c.text_of("connessione") == "Connesso", 120)
    starts, calling, ringing = ring_the_group(a, b, c)
    for w in ringing:
        w.show()
        w.p.click("rispondi")
    windows = (calling, *ringing)
    for w, other in ((calling, "Bruno"), (ringing[0], "Anna")):
        wait_for(f"{w.p.name}'s window listing {other} alone, connected",
                 lambda w=w, other=other: participants(w) == [other] and connected_participants(w) == [other], 90)
    for p in (a, b):
        wait_for(f"{p.name}: sound both ways on the one connection left", lambda p=p: len(group_flowing(p, starts[p.name])) == 1, 60)
        log = p.log()[starts[p.name]:]
        assert "chiamata media=impronta-diversa" in log, f"{p.name}'s program did not refuse Cleo's certificate"
        assert "guasto=ice-mai-connessa" in log, f"{p.name}'s mesh did not drop the pair that never connected"
    call_shots("6-gruppo-rifiutata", a, b, windows[:2])
    c.shot("6-gruppo-rifiutata")
    # Cleo leaves, unless her call has ended already, then Anna; Bruno, left alone, has no call.
    for w in (ringing[1], calling):
        if not w.closed():
            w.show()
            w.p.click("riattacca")
        wait_for(f"{w.p.name}'s call window closed", w.closed, 30)
        w.back()
    wait_for("Bruno's call window closed once Anna left", ringing[0].closed, 60)
    ringing[0].back()


def hidden_chat_call_stage(a, b):
    """Bruno hides his chat with Anna behind his PC's passphrase; her call then rings him under the
    program's name, in his call window's heading and his notification's title, and he declines it
    from the notification."""
    b.click("apri-impostazioni")
    b.type_into("passphrase-nuova", PASSPHRASE)
    b.click("imposta-passphrase")
    wait_for("Bruno's passphrase set", lambda: b.text_of("esito-impostazioni") == "Passphrase impostata.", 120)
    b.open_chat(lambda text: "Anna" in text)
    b.click("nascondi-chat")
    wait_for("Anna's chat gone from Bruno's list", lambda: not b.driver.execute_script(
        "return Array.from(document.querySelectorAll('#elenco-chat li .nome')).some((x) => x.textContent === 'Anna')"))
    a.open_chat(lambda text: "Bruno" in text)
    with KeyboardElsewhere():
        calling, ringing, notice = ring(a, b)
        ringing.show()
        assert b.text_of("chi") == "Morvane", b.text_of("chi")
        assert notice["titolo"] == "Morvane" and notice["corpo"] == "Chiamata in arrivo", notice
        call_shots("7-chat-nascosta-squilla", a, b, (calling, ringing))
        b.bus.click(notice["id"], "rifiuta")
    for w in (calling, ringing):
        wait_for(f"{w.p.name}'s call window closed", w.closed, 30)
        w.back()


def main():
    url, ca = start_service(service_program, work, processes, turn=True)
    users = ("anna", "bruno", "cleo") if GROUP else ("anna", "bruno")
    for user in users:
        control(url, ca, f"account?utente={user}")
    people = [Desktop(user, url, ca) for user in users]
    for p in people:
        p.bus = Notifications(p.name)
    a, b, c = (*people, None)[:3]
    # No sound server runs here: each program sends a tone for the others to hear, where a
    # program would send silence.
    for p in people:
        p.own = {"MORVANE_PROVA_TONO": "1"}
    # Anna shares her screen from a display of her own, before any cover of her windows exists;
    # Bruno's side keeps the last picture it decodes of it.
    a.own["DISPLAY"] = banco.own_display("%02x%02x%02x" % ROOT)
    b.received = work / "schermo-ricevuto.png"
    b.own["MORVANE_PROVA_SCHERMO_RICEVUTO"] = str(b.received)
    try:
        two_contacts(a, b, url, ca, "2-contatto")
        if GROUP:
            # The group call's third member; its signals reach only contacts, so each is the others'.
            c.start()
            link(c, url, ca, "cleo")
            set_name(c, "Cleo")
            first_contact(a, c, "7-contatto-cleo")
            first_contact(b, c, "7-contatto-cleo")
            group_call_stage(a, b, c)
            refused_member_stage(a, b, c)
            hidden_chat_call_stage(a, b)
        else:
            flowing = call_stage(a, b, b.bus, url, ca)
            for name, (rtp_in, rtp_out) in flowing.items():
                print(f"{name}: sound in the call, {rtp_in} packets in and {rtp_out} out at the last count")
            unanswered_stage(a, b)
            video_call_stage(a, b)
            killed_peer_stage(a, b)
            refused_certificate_stage(a, b)
            never_connected_stage(a, b, url, ca)
    except BaseException:
        print("the run broke off", file=sys.stderr, flush=True)
        # The TURN server's log goes with the service: a copy stays with the run's folders.
        try:
            shutil.copy(printed(work, "registro_turn"), work / "turnserver.log")
        except (OSError, AttributeError) as e:
            print(f"no copy of the TURN server's log ({e})", file=sys.stderr)
        traceback.print_exc()
        sys.stderr.flush()
        for p in people:
            try:
                for handle in p.driver.window_handles:
                    p.driver.switch_to.window(handle)
                    p.shot(f"guasto-{handle}")
            except Exception as e:  # noqa: BLE001
                print(f"{p.name}: no last screenshot ({e})", file=sys.stderr)
        raise
    finally:
        for p in people:
            p.end_run()
    # The log holds what the call did, never who took part.
    for p in people:
        log = p.log()
        for shown in ["Anna", "Bruno", "Cleo", "anna", "bruno", "cleo", "ciao", "gita", url]:
            assert shown not in log, f"{p.name}'s log holds {shown!r}"
        assert not re.search(r"aci:[0-9a-f]{8}-", log), f"{p.name}'s log holds an address"


banco.run_stage(main)

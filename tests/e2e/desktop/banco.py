"""What the window tests share: the desktop program in its window through its WebDriver, an engine
client driven by line commands, screenshots of each stage, and the linking of a program.

`prepare` names the programs and the output folder and makes the work folder; the logs and data
folders live there. Every program of ours a stage starts is held at the stage's end to how it
ended (esiti.py): a non-zero exit or a sanitizer report in its error output fails the stage."""
import contextlib
import json
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse

import dbus
from esiti import ENDING_SECONDS, LaunchedByDriver, Program, close_stage
from schermo import ask_to_close, geometry, grab, grab_driver_window, keep_windows_apart, window_of
from servizio_di_prova import control, name_list_key
from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

# A stage needs a display: without one, the stage runs again under one of its own.
if not os.environ.get("DISPLAY") and not os.environ.get("QV_SOTTO_XVFB"):
    os.environ["QV_SOTTO_XVFB"] = "1"
    os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", sys.executable, *sys.argv])

program = engine_program = output = work = None
processes = []
# Each start of a desktop program by its WebDriver, in order.
launched = []
screenshots = []
# What the screenshots of a stage show, by stage, for the list printed at the end.
descriptions = {}


def prepare(program_path, engine_path, output_dir, prefix):
    global program, engine_program, output, work
    program, engine_program, output = program_path, engine_path, pathlib.Path(output_dir)
    output.mkdir(parents=True, exist_ok=True)
    for old in output.glob("*.png"):
        old.unlink()
    work = pathlib.Path(tempfile.mkdtemp(prefix=prefix))
    processes.append(keep_windows_apart(os.environ["DISPLAY"]))


def describe(stage, text):
    descriptions[stage] = text


def shown_in(path):
    """What a kept screenshot shows, when its stage was described: whose window, or the screen."""
    stage, whose = path.stem.rsplit("-", 1)
    if stage not in descriptions:
        return None
    where = "the whole screen" if whose == "schermo" else f"{whose.capitalize()}'s window"
    return f"{where}: {descriptions[stage]}"


def run_stage(main):
    """Runs a stage: when it passes, lists its screenshots. The processes it started stop either
    way, and each program of ours is held to how it ended: a fault there fails the stage as well.
    A stage that passed with every program ending well deletes the work folder; otherwise the
    folder, the programs' error output among it, is kept, and the stage says where."""
    passed = False
    try:
        main()
        passed = True
        print("screenshots:")
        for path in screenshots:
            what = shown_in(path)
            print(f"  {path}" + (f"  ({what})" if what else ""))
    finally:
        ended_well = close_stage(passed, processes, launched, work)
    if not ended_well:
        sys.exit("a program the stage started did not end well")


def tell_broken_off(programs, more=None):
    """Says that the stage broke off, with why, and keeps each program's last screenshot, with what
    `more` prints of that program. Told at once: a program that no longer answers may keep the run
    from ending."""
    print("the run broke off", file=sys.stderr, flush=True)
    traceback.print_exc()
    sys.stderr.flush()
    for p in programs:
        try:
            if p.driver is not None:
                p.shot("guasto")
                if more is not None:
                    more(p)
        except Exception as e:  # noqa: BLE001
            print(f"{p.name}: no last screenshot ({e})", file=sys.stderr)


@contextlib.contextmanager
def told_if_broken_off(*programs):
    """A stage's body for these programs: when it breaks off, it says so as `tell_broken_off` does;
    either way each program's run ends with it."""
    try:
        yield
    except BaseException:
        tell_broken_off(programs)
        raise
    finally:
        for p in programs:
            p.end_run()


def wait_for(what, check, seconds=60, every=0.2):
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = check()
        except WebDriverException:
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(every)


def holds_index_read_lock(store, pid):
    """Whether `pid` holds SQLite's read lock on byte 128 of the store's shared index, which keeps
    another process's close of the store from taking the log and the index away. The kernel hands
    /proc/locks out a page a read, and a lock taken or let go between two pages moves the lines
    after it: a line missed once is looked for in two more readings, as a lock lost stays lost."""
    try:
        inode = f":{os.stat(f'{store}-shm').st_ino}"
    except FileNotFoundError:
        return False
    for _ in range(3):
        for line in pathlib.Path("/proc/locks").read_text().splitlines():
            fields = line.split()
            if fields[1:4] == ["POSIX", "ADVISORY", "READ"] and fields[4] == str(pid) and \
                    fields[5].endswith(inode) and fields[6] == "128":
                return True
    return False


def sha256(path):
    return subprocess.run(["sha256sum", str(path)], check=True, capture_output=True, text=True).stdout.split()[0]


class KeyboardElsewhere:
    """Another program holding the keyboard, through a small window of its own that grabs it: a
    window that comes up meanwhile does not get the focus, as on a desktop that keeps the focus
    where the user is. Used as a `with` block."""

    HOLDER = """
import sys, gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk
window = Gtk.Window(title="tastiera")
window.set_default_size(10, 10)
window.show_all()
def grab():
    seat = Gdk.Display.get_default().get_default_seat()
    held = seat.grab(window.get_window(), Gdk.SeatCapabilities.KEYBOARD, False, None, None, None, None)
    print("presa" if held == Gdk.GrabStatus.SUCCESS else f"non-presa {held}", flush=True)
    return False
GLib.idle_add(grab)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN, lambda *_: Gtk.main_quit())
Gtk.main()
"""

    def __enter__(self):
        self.process = subprocess.Popen(["/usr/bin/python3", "-c", self.HOLDER], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, env=dict(os.environ, NO_AT_BRIDGE="1"))
        held = self.process.stdout.readline().strip()
        assert held == "presa", f"the keyboard was not taken: {held!r}"
        return self

    def __exit__(self, *_):
        self.process.stdin.close()
        self.process.wait(30)


class Desktop:
    """One morvane-desktop in its window, on its own data folder, through its own WebDriver."""

    def __init__(self, name, url, ca):
        self.name, self.url, self.ca = name, url, ca
        self.folder = work / f"dati-{name}"
        self.home = work / f"casa-{name}"
        self.script = work / f"copione-{name}"
        self.home.mkdir()
        self.script.write_text("")
        self.driver = None
        # This program's current start, and how many it has had.
        self.run = None
        self.starts = 0
        # A session bus of its own, when the run gives it one (its notifications are recorded there).
        self.bus = None
        # Variables for this program alone, its display among them, when the run gives it some.
        self.own = {}
        self.install_opener()

    def install_opener(self):
        """This home's program for PDF files: it records the path it is given and keeps a copy."""
        opener = self.home / "registra-apertura"
        opener.write_text('#!/bin/sh\ncp "$1" "$(dirname "$0")/copia-aperta"\n'
                          'printf \'%s\\n\' "$1" >> "$(dirname "$0")/aperture.txt"\n')
        opener.chmod(0o755)
        applications = self.home / "dati" / "applications"
        applications.mkdir(parents=True)
        (applications / "registra-apertura.desktop").write_text(
            f"[Desktop Entry]\nType=Application\nName=Registra apertura\nExec={opener} %f\n"
            "MimeType=application/pdf;\nNoDisplay=true\n")
        (self.home / "config").mkdir()
        (self.home / "config" / "mimeapps.list").write_text(
            "[Default Applications]\napplication/pdf=registra-apertura.desktop\n")

    def opened_by_another_program(self):
        """The paths the stand-in program was given, in order."""
        record = self.home / "aperture.txt"
        return record.read_text().splitlines() if record.exists() else []

    def arguments(self, scripted=True):
        """The program's options for this data folder and the test service."""
        arguments = ["--automation", "--cartella", str(self.folder), "--servizio", self.url, "--ca", str(self.ca),
                     "--chiave-elenco", name_list_key(work)]
        if scripted:
            arguments += ["--copione", str(self.script)]
        return arguments

    def environment(self):
        """This program's home, and its session bus when it has one."""
        environment = dict(HOME=str(self.home), XDG_DATA_HOME=str(self.home / "dati"),
                           XDG_CONFIG_HOME=str(self.home / "config"), XDG_DOWNLOAD_DIR=str(self.home / "scaricati"))
        if self.bus:
            environment["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        return environment

    def start(self, scripted=True, extra=()):
        """Scripted, the file dialogs answer from this program's script; otherwise GTK's own chooser opens.
        `extra` are further options."""
        self.starts += 1
        self.run = LaunchedByDriver(f"{self.name}-{self.starts}", program, work)
        launched.append(self.run)
        options = webdriver.WebKitGTKOptions()
        options.binary_location = str(self.run.path)
        options.set_capability("browserName", "morvane-desktop")
        for argument in [*self.arguments(scripted), *extra]:
            options.add_argument(argument)
        # The driver hands its environment to the program it starts; this program's own variables
        # are for it alone, the run's display stays the harness's.
        os.environ.update(self.environment())
        before = {key: os.environ.get(key) for key in self.own}
        os.environ.update(self.own)
        try:
            self.driver = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options,
                                              service_log_path=str(work / f"webdriver-{self.name}.log"))
        finally:
            for key, value in before.items():
                if value is None:
                    os.environ.pop(key, None)
                else:
                    os.environ[key] = value
        self.driver.set_script_timeout(30)

    def pid(self):
        """The program's process: the one whose command line names this data folder."""
        for proc in pathlib.Path("/proc").iterdir():
            if not proc.name.isdigit():
                continue
            try:
                line = (proc / "cmdline").read_bytes().split(b"\0")
            except OSError:
                continue
            if line and line[0].endswith(b"morvane-desktop") and str(self.folder).encode() in line:
                return int(proc.name)
        return None

    def dialog_pid(self):
        """The process of the program's open file dialog, which the program starts as a child of its
        own, or None."""
        for proc in pathlib.Path("/proc").iterdir():
            try:
                parent = int((proc / "stat").read_text().rsplit(")", 1)[1].split()[1])
                line = (proc / "cmdline").read_bytes().split(b"\0")
            except (OSError, ValueError, IndexError):
                continue
            if parent == self.pid() and b"--dialogo-dei-file" in line:
                return int(proc.name)
        return None

    def gl_threads(self):
        """The threads of the program's web processes that draw the page through GL: WebKit's
        compositor and its GPU painter, the threads Mesa's software rasterizer crashes."""
        children = {}
        for proc in pathlib.Path("/proc").iterdir():
            try:
                children.setdefault(int((proc / "stat").read_text().rsplit(")", 1)[1].split()[1]), []).append(proc)
            except (OSError, ValueError, IndexError):
                continue
        found, below = [], children.get(self.pid(), [])
        while below:
            proc = below.pop()
            below += children.get(int(proc.name), [])
            for task in (proc / "task").glob("*/comm"):
                try:
                    name = task.read_text().strip()
                except OSError:
                    continue
                if name.endswith("Compositor") or name.startswith("SkiaGPU"):
                    found.append(name)
        return found

    def stop(self):
        self.driver.quit()
        wait_for(f"{self.name}'s program to end", lambda: self.pid() is None, 30)

    def close(self):
        """Closed as a person closes it, by the main window's close button: the program ends by itself."""
        ask_to_close(window_of(self.pid()))
        wait_for(f"{self.name}'s program to end", lambda: self.pid() is None, 30)
        self.forget_driver()

    def kill(self):
        self.run.ended_by(signal.SIGKILL)
        os.kill(self.pid(), signal.SIGKILL)
        wait_for(f"{self.name}'s program to die", lambda: self.pid() is None, 30)
        self.forget_driver()

    def forget_driver(self):
        """The session of a program that ended by itself: nothing is left for the run's end to quit."""
        try:
            self.driver.quit()
        except WebDriverException:
            pass
        self.driver.service.stop()
        self.driver = None

    def end_run(self):
        """At a run's end, passed or not: the WebDriver session goes within its time, the program
        is given its time to end, and whatever is left of it then is killed, which fails the stage."""
        if self.driver is not None:
            quit_within(self.driver, 30)
        if self.run is not None:
            self.run.status(ENDING_SECONDS)
        if (left := self.pid()) is not None:
            os.kill(left, signal.SIGKILL)

    def el(self, by, value):
        return self.driver.find_element(by, value)

    def shown(self, by, value, seconds=60):
        """An element in view; one in a closed menu is shown as a person shows it, by opening the menu."""
        def opened():
            if by == By.ID:
                self.open_menus_around(value)
            return self.el(by, value).is_displayed() and self.el(by, value)
        return wait_for(f"{self.name}: {value} shown", opened, seconds)

    def open_menus_around(self, element_id):
        self.driver.execute_script("""
            const menu = (x) => x?.closest('details:not([open])');
            for (let d = menu(document.getElementById(arguments[0])); d; d = menu(d.parentElement)) {
              d.querySelector(':scope > summary').click();
            }
        """, element_id)

    def text_of(self, element_id):
        """What an element shows; one in a closed menu is read as a person reads it, in the menu opened."""
        self.open_menus_around(element_id)
        return self.el(By.ID, element_id).text

    def status(self, element_id):
        """The text of a status line, or the error the window shows instead."""
        shown = self.el(By.ID, "errore")
        if shown.is_displayed() and shown.text:
            raise AssertionError(f"{self.name} shows the error {shown.text!r}")
        return self.text_of(element_id)

    def click(self, element_id):
        element = self.shown(By.ID, element_id)
        # A control below the fold of a panel's own scroll box is scrolled to, as a person scrolls to
        # it: the driver's click scrolls the page's outer box alone, and clicks nothing.
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'nearest'})", element)
        element.click()

    def type_into(self, element_id, text, enter=False):
        field = self.shown(By.ID, element_id)
        field.clear()
        field.send_keys(text)
        if enter:
            field.send_keys(Keys.ENTER)

    def shot(self, stage):
        path = output / f"{stage}-{self.name}.png"
        grab_driver_window(path, self.driver, self.pid(), self.own.get("DISPLAY"))
        if path not in screenshots:
            screenshots.append(path)
        return path

    def log(self):
        path = self.folder / "registro.txt"
        return path.read_text(errors="replace") if path.exists() else ""

    def output(self):
        """What the program has written to its standard error since it last started."""
        return self.run.error_file.read_text(errors="replace") if self.run and self.run.error_file.exists() else ""

    # A history row as the stages read it: (uid, who, text, and its marks).
    ROW = """(li) => ({
              uid: li.dataset.uid,
              corpo: (li.querySelector('.corpo') || {}).textContent || '',
              citazione: (li.querySelector('.citazione') || {}).textContent || null,
              reazioni: (li.querySelector('.reazioni') || {}).textContent || '',
              modificato: !!li.querySelector('.modificato'),
              letto: !!li.querySelector('.letto'),
              file: (li.querySelector('.nome-file') || {}).textContent || null,
              mio: li.classList.contains('mio'),
              stato: li.dataset.stato,
              marca: (li.querySelector('.marca') || {}).textContent?.trim() || null,
            })"""

    # What the open chat draws, in order. The list draws only the rows near its view; message_back
    # and newest_messages reach the others.
    def history(self):
        return self.driver.execute_script(
            f"return Array.from(document.querySelectorAll('#storia li[data-uid]')).map({self.ROW})")

    def newest_messages(self, count):
        """The open chat's newest `count` messages (all, if it holds fewer), in order, read from its
        newest up as a reader scrolls, one drawn stretch at a time; the list is left at its newest.
        A row that comes in or a page put in meanwhile moves every place: the reading starts again."""
        return self.driver.execute_async_script(f"""
            const [quante, fatto] = arguments, s = document.getElementById('storia'), riga = {self.ROW};
            const posto = (li) => Number(li.getAttribute('aria-posinset'));
            let viste = new Map(), tenute = -1;
            s.scrollTop = s.scrollHeight;
            const giro = () => {{
              const righe = [...s.querySelectorAll('li[data-uid]')];
              const n = righe.length ? Number(righe[0].getAttribute('aria-setsize')) : 0;
              if (n !== tenute) [viste, tenute] = [new Map(), n];
              for (const li of righe) viste.set(posto(li), riga(li));
              let letti = 0;
              while (viste.has(n - letti)) letti++;
              if (letti >= Math.min(quante, n)) {{
                s.scrollTop = s.scrollHeight;
                return fatto(Array.from({{length: Math.min(quante, n)}}, (_, i) => viste.get(n - Math.min(quante, n) + 1 + i)));
              }}
              // The oldest of the unbroken run read from the newest goes to the view's bottom.
              const prima = righe.find((li) => posto(li) === n - letti + 1);
              const cima = prima && prima.getBoundingClientRect().top - s.getBoundingClientRect().top + s.scrollTop;
              if (prima) s.scrollTop = Math.min(s.scrollTop, Math.max(0, cima - s.clientHeight + 1));
              else if (!letti) s.scrollTop = s.scrollHeight;
              requestAnimationFrame(giro);
            }};
            requestAnimationFrame(giro);
        """, count)

    def message(self, check, what, seconds=60):
        """A message among the newest of the open chat: while none drawn passes, the list is taken to
        its newest, as a reader looks for what just came."""
        def newest():
            found = next((m for m in self.history() if check(m)), None)
            if not found:
                self.driver.execute_script("const s = document.getElementById('storia'); if (s) s.scrollTop = s.scrollHeight")
            return found
        return wait_for(f"{self.name}: {what}", newest, seconds)

    def message_back(self, check, what, seconds=60):
        """A message of the open chat wherever it lies, scrolled to as a reader would and brought into
        view: the list goes up from where it stands, one drawn stretch at a time and page after page,
        to the chat's first message, then on from the newest."""
        def scrolled():
            found = next((m for m in self.history() if check(m)), None)
            # Each step starts from the rows drawn, never from where the view is asked to be: a step
            # taken before the last one was drawn goes to the same place, and no row is passed over.
            self.driver.execute_script("""
                const [s, uid] = [document.getElementById('storia'), arguments[0]];
                if (uid) return document.querySelector(`#storia li[data-uid="${uid}"]`).scrollIntoView({block: 'nearest'});
                const primo = s.querySelector('li[data-uid]');
                const inizio = s.querySelector('li.inizio')?.textContent === 'Inizio della chat';
                if (!primo || (inizio && s.scrollTop === 0)) return void (s.scrollTop = s.scrollHeight);
                const cima = primo.getBoundingClientRect().top - s.getBoundingClientRect().top + s.scrollTop;
                s.scrollTop = Math.min(s.scrollTop, Math.max(0, cima - s.clientHeight + 1));
            """, found and found["uid"])
            return found
        return wait_for(f"{self.name}: {what}", scrolled, seconds)

    def message_button(self, uid, label, required=True):
        """Clicks a button of a row brought into view: whether the button was there, which it must
        be unless `required` is false."""
        self.message_back(lambda m: m["uid"] == uid, f"the row {uid} to click {label!r} on")
        # The history is drawn again at every event: the button is looked up as it is clicked.
        clicked = self.driver.execute_script("""
            const [uid, label] = arguments;
            const li = document.querySelector(`#storia li[data-uid="${uid}"]`);
            const b = li && Array.from(li.querySelectorAll('button')).find((b) => b.textContent === label);
            if (b) b.click();
            return !!b;
        """, uid, label)
        assert clicked or not required, (self.name, uid, label)
        return clicked

    def answer_question(self, question, yes=True):
        """Answers the question the window asks before an act that cannot be taken back."""
        box = self.shown(By.CSS_SELECTOR, f'.domanda[aria-label="{question}"]')
        box.find_element(By.CSS_SELECTOR, ".conferma" if yes else "button:not(.conferma)").click()
        wait_for(f"{self.name}: the question closed", lambda: not self.driver.find_elements(By.CSS_SELECTOR, ".domanda"))

    def send(self, text):
        self.type_into("testo", text, enter=True)
        wait_for(f"{self.name}: {text!r} sent", lambda: self.el(By.ID, "testo").get_attribute("value") == "")

    def open_chat(self, check):
        """Opens the first chat of the list whose entry passes `check` (its text)."""
        def entry():
            chats = self.driver.execute_script("""
                return Array.from(document.querySelectorAll('#elenco-chat li')).map((li) => [li.dataset.peer, li.textContent]);
            """)
            return next((peer for peer, text in chats if check(text)), None)
        peer = wait_for(f"{self.name}: a chat in the list", entry)
        self.driver.execute_script("document.querySelector(`#elenco-chat li[data-peer=\"${arguments[0]}\"]`).click()", peer)
        # The chat before it stays shown until the page draws this one, field and all.
        wait_for(f"{self.name}: the chat of {peer} drawn",
                 lambda: self.el(By.ID, "conversazione").get_attribute("data-peer") == peer)
        self.shown(By.ID, "conversazione")

    def window(self):
        """The X window of the program's main window."""
        return window_of(self.pid(), self.own.get("DISPLAY"))


class Notifications:
    """A session bus of its own with the notification service of the toast tests on it, which records
    each notification it is given; a click on one of its buttons is sent as that service would."""

    SERVICE = pathlib.Path(__file__).resolve().parents[3] / "src" / "tests" / "sistema" / "servizio_notifiche.py"

    # A bus that starts nothing on request: no keyring comes up to ask for a password, no
    # accessibility bus; only the names its programs own are there.
    CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

    def __init__(self, name):
        config = work / f"bus-{name}.conf"
        config.write_text(self.CONFIG)
        self.process = subprocess.Popen(["dbus-run-session", f"--config-file={config}", "--", sys.executable,
                                         str(self.SERVICE)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=open(work / f"notifiche-{name}.err", "w"), text=True)
        # The service prints the bus's address once it owns the notifications' name.
        self.address = self.process.stdout.readline().strip()
        assert self.address, f"{name}'s notification service did not start"
        processes.append(self)
        self.connection = dbus.bus.BusConnection(self.address)

    def _call(self, method, *arguments):
        service = self.connection.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
        return getattr(service, method)(*arguments, dbus_interface="org.morvane.Prova")

    def state(self):
        """The notifications shown, in order, and the numbers of those withdrawn."""
        return json.loads(str(self._call("Ricevute")))

    def click(self, number, key):
        self._call("Invoca", dbus.UInt32(number), key)

    def terminate(self):
        # The service ends when its input closes, and the bus with it.
        self.process.stdin.close()

    def wait(self):
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class AccessibilityBus:
    """An accessibility bus with its registry, as a desktop session has: the GTK boxes of a program
    given its address are read from it, from outside, as a screen reader reads them. WebDriver
    reaches only the page."""

    REGISTRY = "org.a11y.atspi.Registry"

    # The boxes a program shows, each as its texts and its buttons' labels, read in a process of
    # its own: a fresh reader caches nothing of an earlier look.
    READER = """
import json, sys, gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
def under(node, role, read=lambda n: n.get_name()):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        if child.get_role() == role:
            yield read(child)
        yield from under(child, role, read)
def typed(node):
    text = node.get_text_iface()
    return text.get_text(0, text.get_character_count()) if text else ""
desktop, boxes = Atspi.get_desktop(0), []
for i in range(desktop.get_child_count()):
    program = desktop.get_child_at_index(i)
    if program is None or program.get_process_id() != int(sys.argv[1]):
        continue
    for j in range(program.get_child_count()):
        window = program.get_child_at_index(j)
        if window is not None and window.get_role() in (Atspi.Role.ALERT, Atspi.Role.DIALOG, Atspi.Role.FILE_CHOOSER):
            boxes.append({"testi": [t for t in under(window, Atspi.Role.LABEL) if t],
                          "pulsanti": list(under(window, Atspi.Role.PUSH_BUTTON)),
                          "campi": list(under(window, Atspi.Role.TEXT, typed))})
print(json.dumps(boxes))
"""

    def __init__(self):
        read, write = os.pipe()
        self.bus = subprocess.Popen(["dbus-daemon", "--config-file=/usr/share/defaults/at-spi2/accessibility.conf",
                                     "--nofork", f"--print-address={write}"], pass_fds=(write,),
                                    stderr=open(work / "accessibilita.err", "w"))
        os.close(write)
        with os.fdopen(read) as told:
            self.address = told.readline().strip()
        assert self.address, "the accessibility bus did not start"
        # Started here, and waited for: the bus would start it on the first request, with options
        # that want a desktop session.
        self.registry = subprocess.Popen(["/usr/libexec/at-spi2-registryd"], env=self.environment(),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        processes.extend([self.registry, self.bus])
        connection = dbus.bus.BusConnection(self.address)
        wait_for("the accessibility registry", lambda: connection.name_has_owner(self.REGISTRY), 30)
        connection.close()

    def environment(self):
        return dict(os.environ, AT_SPI_BUS_ADDRESS=self.address)

    def boxes(self, pid):
        """The dialogs, alerts and file choosers the program `pid` shows: their texts, their buttons and
        what their fields hold, in order."""
        read = subprocess.run(["/usr/bin/python3", "-c", self.READER, str(pid)], capture_output=True, text=True,
                              env=self.environment(), check=True)
        return json.loads(read.stdout)


class EngineClient:
    """The third account's client without a window: line commands in, one answer line each, and
    "evento ..." lines as its engine reports them."""

    def __init__(self, name, url, ca):
        self.name = name
        self.folder = work / f"dati-{name}"
        self.folder.mkdir()
        self.process = Program(name, [engine_program, "--servizio", url, "--ca", str(ca), "--cartella", str(self.folder),
                                      "--chiave-elenco", name_list_key(work)], work / f"{name}.err",
                               stop_signal=None, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        processes.append(self.process)
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        wait_for(f"{name} ready", lambda: self.find(lambda line: line == "pronto", 0) is not None)

    def _read(self):
        with open(work / f"{self.name}.out", "w") as kept:
            for line in self.process.stdout:
                kept.write(line)
                kept.flush()
                with self.lock:
                    self.lines.append(line.rstrip("\n"))

    def find(self, check, start):
        with self.lock:
            return next((line for line in self.lines[start:] if check(line)), None)

    def mark(self):
        with self.lock:
            return len(self.lines)

    def do(self, command, seconds=60):
        """The answer's text after "ok <name> "; an error answer fails the run."""
        verb = command.split(" ", 1)[0]
        start = self.mark()
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = wait_for(f"{self.name}: {verb} answered",
                          lambda: self.find(lambda line: line.startswith((f"ok {verb}", f"errore {verb}")), start), seconds)
        assert answer.startswith("ok "), (command, answer)
        return answer[len(f"ok {verb}"):].strip()

    def event(self, kind, *parts, start=0, seconds=60):
        return wait_for(f"{self.name}: event {kind} {parts}", lambda: self.find(
            lambda line: (line + " ").startswith(f"evento {kind} ") and all(p in line for p in parts), start), seconds)

    def link(self, url, ca, user):
        """Links this client to the account of `user`; its address."""
        code = self.do("collega")
        control(url, ca, f"collega?utente={user}&codice=" + urllib.parse.quote(code, safe=""))
        address = wait_for(f"{self.name} linked", lambda: next((a for a in [self.do("ritira")] if a.startswith("realm:")),
                                                               None))
        start = self.mark()
        self.do("avvia")
        self.event("connesso", start=start)
        return address


def quit_within(driver, seconds):
    """Ends a driver's session, waiting at most `seconds` for a program that may hang."""
    def end():
        try:
            driver.quit()
        except WebDriverException:
            pass
    ending = threading.Thread(target=end, daemon=True)
    ending.start()
    ending.join(seconds)


def own_display(colour):
    """A further X display for one program, started for the run and stopped with it, its root
    window plain `colour` (hex RGB): its name as DISPLAY reads it."""
    read, write = os.pipe()
    processes.append(subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24", "-ac",
                                       "-noreset", "-nolisten", "tcp"], pass_fds=(write,),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    os.close(write)
    with os.fdopen(read) as told:
        number = told.readline().strip()
    assert number.isdigit(), f"the further display did not start: {number!r}"
    display = f":{number}"
    # The root's background is the server's to keep once this client goes, the server never
    # starting afresh when its last client leaves.
    subprocess.run(["/usr/bin/python3", "-c", """
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
x.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(sys.argv[1].encode())
assert d, "no display"
root = x.XDefaultRootWindow(d)
x.XSetWindowBackground(d, root, int(sys.argv[2], 16))
x.XClearWindow(d, root)
x.XCloseDisplay(d)
""", display, colour], check=True)
    processes.append(keep_windows_apart(display))
    return display


def windows_shown(display):
    """The windows shown on that display, as (x, y, width, height) on its screen."""
    environment = dict(os.environ, DISPLAY=display)
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], capture_output=True, text=True,
                           env=environment).stdout.split()
    return [place for place in (geometry(w, environment) for w in found) if -1 not in place]


def stage_shots(stage, *programs):
    for p in programs:
        p.shot(stage)
    path = output / f"{stage}-schermo.png"
    grab(path)
    screenshots.append(path)


def refusal_at_start(p, seconds=60):
    """Once a started window has come to a step, its chats, its link code, its passphrase or the
    refusal of its store: the refusal's text, or None."""
    steps = ("chat", "collega", "chiedi-passphrase", "non-pronto")
    wait_for(f"{p.name}'s window past its wait", lambda: any(p.el(By.ID, s).is_displayed() for s in steps), seconds)
    return p.text_of("non-pronto-testo") if p.el(By.ID, "non-pronto").is_displayed() else None


def decode_qr(path):
    return subprocess.run(["zbarimg", "-q", "--raw", str(path)], capture_output=True, text=True).stdout.strip()


def link(p, url, ca, user):
    code = wait_for(f"{p.name}'s device-link code", lambda: p.text_of("codice") or None)
    assert code.startswith("qvlink2:"), code
    wait_for("the QR code", lambda: p.el(By.ID, "quadretto").is_displayed())
    # Shown is not yet painted: a loaded machine can take a screenshot before the image is drawn.
    read = wait_for("the QR code read from the screen", lambda: decode_qr(p.shot("1-collegamento-codice")) or None)
    assert read == code.upper(), (read, code)
    control(url, ca, f"collega?utente={user}&codice=" + urllib.parse.quote(code, safe=""))
    p.shown(By.ID, "chat")
    wait_for(f"{p.name} connected", lambda: p.text_of("connessione") == "Connesso")
    # A machine with no render node has only Mesa's software rasterizer for GL: the program says
    # so, and its page is drawn by the CPU, with no thread that rasterizer could crash.
    if not any(pathlib.Path("/dev/dri").glob("renderD*")):
        assert "morvane: GL software" in p.output(), f"{p.name} did not find GL software"
        assert not p.gl_threads(), f"{p.name}'s page is drawn through software GL: {p.gl_threads()}"
    return code


def first_contact(a, b, stage):
    """B comes through the invite A's window shows, and each writes once; each goes by the name
    of its program, capitalised."""
    host, guest = a.name.capitalize(), b.name.capitalize()
    a.click("apri-invito")

    def shown_invite():
        # The link and its QR code are drawn apart: both must show the same invite.
        invite = a.text_of("mio-link")
        return invite and decode_qr(a.shot("2-invito-mostrato")) in (invite, invite.upper()) and invite
    invite = wait_for("A's invite link and its QR code", shown_invite, 30)
    # The code is drawn square, whatever the column around it stretches.
    drawn = a.el(By.ID, "quadretto-invito").rect
    assert abs(drawn["width"] - drawn["height"]) <= 1, f"the invite's code is drawn {drawn['width']}x{drawn['height']}"
    b.click("apri-incolla")
    b.type_into("link-incollato", invite)
    b.click("anteprima-invito")
    wait_for("the invite's preview", lambda: b.text_of("anteprima-nome") == host)
    b.click("accetta-invito")
    b.shown(By.ID, "conversazione")
    first = f"ciao {host}, sono {guest}"
    b.send(first)
    # Whoever comes through A's own invite is no stranger: A's list names B, with no request
    # to accept.
    a.open_chat(lambda text: guest in text and first in text)
    assert not a.el(By.ID, "accetta-richiesta").is_displayed(), f"{guest} came through {host}'s invite as a request"
    a.message(lambda m: m["corpo"] == first, f"{guest}'s first message")
    a.send(f"ciao {guest}")
    b.message(lambda m: m["corpo"] == f"ciao {guest}" and not m["mio"], f"{host}'s answer")
    stage_shots(stage, a, b)


def set_name(p, name):
    p.click("apri-impostazioni")
    p.type_into("mio-nome", name)
    p.click("salva-nome")
    wait_for(f"{p.name}'s name saved", lambda: p.text_of("esito-impostazioni") == "Nome salvato.")
    # The result is printed at the settings' foot and brought to where the person can read it.
    wait_for(f"{p.name}'s \"Nome salvato.\" in view", lambda: p.driver.execute_script("""
        const esito = document.getElementById('esito-impostazioni').getBoundingClientRect();
        const box = document.getElementById('pannello').getBoundingClientRect();
        return esito.top >= box.top && esito.bottom <= box.bottom"""), 5)


def archive_command(p, button, file, passphrase, scope=None):
    """Opens the settings, answers the file dialog with `file`, types the passphrase and presses
    `button`: the status line the command leaves."""
    p.click("apri-impostazioni")
    if scope:
        p.shown(By.ID, "scopo-archivio")
        # WebKit's driver cannot click a select's option: the choice is made as the menu makes it.
        p.driver.execute_script("""
            const s = document.getElementById('scopo-archivio');
            s.value = arguments[0];
            s.dispatchEvent(new Event('change', {bubbles: true}));
        """, scope)
    p.script.write_text(f"{file}\n")
    p.type_into("passphrase-archivio", passphrase)
    p.click(button)
    done = wait_for(f"{p.name}: the archive's command answered", lambda: p.status("esito-impostazioni").startswith("Archivio ")
                    and p.text_of("esito-impostazioni"), 180)
    assert p.el(By.ID, "passphrase-archivio").get_attribute("value") == "", "the passphrase stayed in its field"
    p.driver.execute_script("document.getElementById('modulo-archivio').scrollIntoView()")
    return done


def two_contacts(a, b, url, ca, stage, extra=()):
    """Both programs started (with `extra` options), linked from the codes their windows show to
    the accounts named as them, given their capitalised names, and made contacts by invite."""
    a.start(extra=extra)
    b.start(extra=extra)
    link(a, url, ca, a.name)
    link(b, url, ca, b.name)
    stage_shots("1-collegati", a, b)
    set_name(a, a.name.capitalize())
    set_name(b, b.name.capitalize())
    first_contact(a, b, stage)


def contact_by_invite(a, url, ca, user, greeting):
    """An engine client for a new account `user`, made A's contact through the invite her window
    shows, who writes her `greeting`; A's window opens that chat. The client and A's address."""
    control(url, ca, f"account?utente={user}")
    client = EngineClient(user, url, ca)
    client.link(url, ca, user)
    a.click("apri-invito")
    invite = wait_for("A's invite link", lambda: a.text_of("mio-link") or None)
    address = client.do(f"accetta {invite}")
    client.do(f"scrivi {address} {greeting}")
    a.open_chat(lambda text: greeting in text)
    return client, address


def long_chat_on_phone(url, ca, messages):
    """Bruno's client and Anna's phone, an engine client on her account, made contacts through
    Bruno's invite and the phone's greeting heard, and a chat of `messages` rows with him written
    into the phone's store: Bruno's client, the phone, Anna's address and Bruno's."""
    control(url, ca, "account?utente=bruno")
    bruno = EngineClient("bruno", url, ca)
    bruno_address = bruno.link(url, ca, "bruno")
    phone = EngineClient("anna-telefono", url, ca)
    anna_address = phone.link(url, ca, "anna")
    assert phone.do("accetta " + bruno.do("invito Bruno")) == bruno_address
    heard = bruno.mark()
    phone.do(f"scrivi {bruno_address} ciao Bruno")
    bruno.event("ricevuto", "corpo=ciao Bruno", start=heard)
    assert phone.do(f"semina-chat {bruno_address} {messages}", 300) == f"messaggi={messages}"
    return bruno, phone, anna_address, bruno_address


def group_history(p):
    """What the open group shows, in order: messages as (who, text) and the notices of people leaving."""
    return p.driver.execute_script("""
        return Array.from(document.querySelectorAll('#storia-gruppo li')).map((li) => ({
          chi: (li.querySelector('.chi') || {}).textContent || null,
          corpo: (li.querySelector('.corpo') || {}).textContent || null,
          sistema: li.classList.contains('sistema') ? li.textContent : null,
          mio: li.classList.contains('mio'),
        }));
    """)


def group_shows(p, check, what, seconds=60):
    return wait_for(f"{p.name}: {what}", lambda: next((m for m in group_history(p) if check(m)), None), seconds)


def open_group(p, name):
    def entry():
        groups = p.driver.execute_script("""
            return Array.from(document.querySelectorAll('#elenco-gruppi li')).map((li) => [li.dataset.gruppo, li.textContent]);
        """)
        return next((g for g, text in groups if name in text), None)
    group = wait_for(f"{p.name}: the group {name!r} in the list", entry)
    p.driver.execute_script("document.querySelector(`#elenco-gruppi li[data-gruppo=\"${arguments[0]}\"]`).click()", group)
    p.shown(By.ID, "gruppo")
    wait_for(f"{p.name}: the group {name!r} open", lambda: p.text_of("titolo-gruppo") == name)
    return group


def send_to_group(p, text):
    p.type_into("testo-gruppo", text, enter=True)
    wait_for(f"{p.name}: {text!r} sent", lambda: p.el(By.ID, "testo-gruppo").get_attribute("value") == "")


def new_group(p, name, people):
    """Makes a group from the window and adds all of the `people` contacts it offers."""
    p.click("apri-nuovo-gruppo")
    p.type_into("nome-gruppo", name, enter=True)
    p.shown(By.ID, "gruppo")
    wait_for(f"{p.name}'s new group open", lambda: p.text_of("titolo-gruppo") == name)
    boxes = wait_for(f"the people {p.name} may add", lambda: len(p.driver.find_elements(
        By.CSS_SELECTOR, "#persone-da-aggiungere input[type=checkbox]")) == people and p.driver.find_elements(
        By.CSS_SELECTOR, "#persone-da-aggiungere input[type=checkbox]"))
    for box in boxes:
        box.click()
    p.click("aggiungi-al-gruppo")
    wait_for("the people added", lambda: p.status("esito-gruppo") == "Persone aggiunte al gruppo.", 120)

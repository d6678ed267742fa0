#!/usr/bin/python3
"""The desktop program in its real window, driven through the WebDriver service.

A first start on a fresh folder shows the device-link code; the test service's primary device
links it; the window connects and shows live what an engine client writes; commands answer under
their own callback ids; events reach the main window only; the page then refuses what it must
refuse. Screenshots go to the output folder.

    finestra_test.py PROGRAM TEST_SERVICE ENGINE_CLIENT OUTPUT_DIR [--solo-collega]

With --solo-collega it stops once the window is linked and its screenshots are kept.
"""
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

if not os.environ.get("DISPLAY") and not os.environ.get("QV_SOTTO_XVFB"):
    os.environ["QV_SOTTO_XVFB"] = "1"
    os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", sys.executable, *sys.argv])

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "tests" / "e2e" / "desktop"))
from esiti import LaunchedByDriver, Program, close_stage  # noqa: E402
from schermo import grab_driver_window, keep_windows_apart  # noqa: E402
from servizio_di_prova import control, name_list_key, start_service  # noqa: E402
from selenium import webdriver
from selenium.common.exceptions import NoSuchElementException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
only_link = "--solo-collega" in sys.argv[5:]
output.mkdir(parents=True, exist_ok=True)
work = pathlib.Path(tempfile.mkdtemp(prefix="morvane-finestra-"))
processes = [keep_windows_apart(os.environ["DISPLAY"])]


def wait_for(what, check, seconds=120):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        # The page draws each of its parts once it gets there: one not drawn yet is waited for.
        try:
            value = check()
        except NoSuchElementException:
            value = None
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError(f"timed out waiting for {what}")


class EngineClient:
    """A client of the engine alone, driven by its line commands."""

    def __init__(self, name, url, ca):
        folder = work / name
        self.lines = []
        self.changed = threading.Condition()
        self.p = Program(name, [engine_program, "--servizio", url, "--ca", str(ca), "--cartella", str(folder)],
                         work / f"{name}.err", stop_signal=None, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                         bufsize=1)
        processes.append(self.p)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()

    def wait_line(self, check, start=0, seconds=60):
        deadline = time.monotonic() + seconds
        with self.changed:
            while True:
                for line in self.lines[start:]:
                    if check(line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"engine client: no such line in {self.lines[-20:]}")
                self.changed.wait(left)

    def do(self, command):
        start = len(self.lines)
        self.p.stdin.write(command + "\n")
        self.p.stdin.flush()
        name = command.split(" ")[0]
        line = self.wait_line(lambda l: l.startswith((f"ok {name}", f"errore {name}")), start)
        assert line.startswith("ok "), (command, line)
        return line[len(name) + 4:]

    def link(self, url, ca, user):
        code = self.do("collega")
        control(url, ca, f"collega?utente={user}&codice=" + urllib.parse.quote(code, safe=""))
        assert self.do("ritira").startswith("realm:")
        start = len(self.lines)
        self.do("avvia")
        self.wait_line(lambda l: l == "evento connesso", start)


def popups_shown():
    """The mapped override-redirect windows of the screen: GTK shows its menus in such windows."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, check=True).stdout
    shown = []
    for window in re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.M):
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        if "Map State: IsViewable" in info and "Override Redirect State: yes" in info:
            shown.append(window)
    return shown


def messages_shown(driver):
    """The last message of each chat in the list, and the open chat's history."""
    return driver.execute_script("""
        return Array.from(document.querySelectorAll('#elenco-chat .anteprima, #storia .corpo')).map((e) => e.textContent);
    """)


def log_text(folder):
    log = folder / "registro.txt"
    return log.read_text() if log.exists() else ""


# A message of the bridge as the page hands it to the shell, and its answer as it comes back:
# `post(message)` gives the answer's text for the message's ids.
RAW_POST = """
    const post = (m) => new Promise((ok) => {
      const answer = (e) => {
        const id = Number(e.detail.slice(0, e.detail.indexOf("\\n")));
        if (id !== m.callback && id !== m.errore) return;
        document.removeEventListener("morvane-risposta", answer);
        ok(e.detail);
      };
      document.addEventListener("morvane-risposta", answer);
      document.dispatchEvent(new CustomEvent("morvane-invoca", {detail: m}));
    });
"""


def invoke(driver, name, arguments):
    """A command through the page's bridge: its value, or the text it was refused with."""
    return driver.execute_async_script("""
        const [nome, argomenti, done] = arguments;
        window.morvane.invoca(nome, argomenti).then(done, (e) => done({rifiuto: String(e)}));
    """, name, arguments)


def load_media(driver, handle, query=""):
    """Loads a handle of the media scheme as a picture: its width, or None when nothing came."""
    return driver.execute_async_script("""
        const [maniglia, query, done] = arguments;
        const img = new Image();
        img.onload = () => done(img.naturalWidth);
        img.onerror = () => done(null);
        img.src = "morvane-media://localhost/" + maniglia + query;
    """, handle, query)


def jpeg_from_canvas(driver):
    """A 40 x 30 JPEG the page draws itself, as a list of bytes."""
    return driver.execute_async_script("""
        const done = arguments[0];
        const tela = document.createElement("canvas");
        tela.width = 40; tela.height = 30;
        const c = tela.getContext("2d");
        c.fillStyle = "#c33"; c.fillRect(0, 0, 40, 30);
        tela.toBlob((blob) => blob.arrayBuffer().then((b) => done(Array.from(new Uint8Array(b)))), "image/jpeg", 0.9);
    """)


def main():
    url, ca = start_service(service_program, work, processes)
    control(url, ca, "account?utente=anna")
    control(url, ca, "account?utente=bruno")
    # Anna's phone stands in for her, and Bruno writes to her; both are engine clients.
    phone, bruno = EngineClient("telefono", url, ca), EngineClient("bruno", url, ca)
    folder = work / "dati"
    home = work / "casa"
    home.mkdir()

    options = webdriver.WebKitGTKOptions()
    options.binary_location = str(desktop.path)
    # The driver matches the name the program gives its automation sessions.
    options.set_capability("browserName", "morvane-desktop")
    for argument in ["--automation", "--cartella", str(folder), "--servizio", url, "--ca", str(ca),
                     "--chiave-elenco", name_list_key(work)]:
        options.add_argument(argument)
    # The driver hands its environment to the program: downloads would land in this home.
    os.environ.update(HOME=str(home), XDG_DOWNLOAD_DIR=str(home / "scaricati"))
    driver = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options,
                                 service_log_path=str(work / "webdriver.log"))
    try:
        driver.set_script_timeout(30)
        code = wait_for("the device-link code", lambda: (driver.find_element(By.ID, "codice").text or None))
        assert code.startswith("qvlink2:"), code
        # The fresh folder got its wrapped store key, and the engine opened the archive under it.
        assert (folder / "chiave.avvolta").stat().st_size > 0
        assert (folder / "morvane.qvdb").stat().st_size > 0, sorted(p.name for p in folder.iterdir())
        # The page asks for the fingerprint after it shows the code: under load it comes later.
        fingerprint = wait_for("the code's fingerprint", lambda: (driver.find_element(By.ID, "impronta").text or None))
        assert re.fullmatch(r"\d{4} \d{4}", fingerprint), fingerprint
        wait_for("the QR code", lambda: driver.find_element(By.ID, "quadretto").is_displayed(), 20)

        # Shown is not yet painted: under load the first screenshots may come before the code's image.
        def qr_read_from_the_window():
            grab_driver_window(output / "primo-avvio.png", driver)
            read = subprocess.run(["zbarimg", "-q", "--raw", str(output / "primo-avvio.png")],
                                  capture_output=True, text=True)
            return read.stdout.strip() or None

        assert wait_for("the QR code read from the screen", qr_read_from_the_window, 30) == code.upper()

        control(url, ca, "collega?utente=anna&codice=" + urllib.parse.quote(code, safe=""))
        wait_for("the linked page", lambda: driver.find_element(By.ID, "chat").is_displayed())
        grab_driver_window(output / "collegato.png", driver)
        # The engine's events reach the window, and what an engine client writes shows live.
        wait_for("the connected window", lambda: driver.find_element(By.ID, "connessione").text == "Connesso", 60)
        phone.link(url, ca, "anna")
        bruno.link(url, ca, "bruno")
        start = len(phone.lines)
        anna = bruno.do("accetta " + phone.do("invito Anna"))

        # Bruno writes to all of Anna's devices, the window's among them.
        def engine_messages(text):
            bruno.do(f"scrivi {anna} {text} da Bruno")
            line = phone.wait_line(lambda l: l.startswith("evento ricevuto ") and f"corpo={text} da Bruno" in l, start)
            addresses.add(re.search(r"peer=(\S+)", line).group(1))
            return wait_for(f"the engine client's message {text!r}", lambda: [m for m in messages_shown(driver) if text in m], 60)

        # The two accounts' addresses, as their peers know them, must stay out of the log too.
        addresses = {anna}
        print("in the window:", engine_messages("ciao"))
        grab_driver_window(output / "messaggio-in-arrivo.png", driver)
        print(f"linked with the code its window showed, and a message arrived; screenshots in {output}")
        if only_link:
            return

        # A command answers under the callback ids its caller chose, far above the bridge's own.
        reply = driver.execute_async_script(RAW_POST + """
            const done = arguments[0];
            post({nome: "qv_client_is_registered", callback: 1000071, errore: 1000072, carico: "{}"}).then(done);
        """)
        assert reply == '1000071\n{"ok":true}', reply
        # Calls in flight together each resolve to their own callback, whichever ends first.
        outcome = driver.execute_async_script(RAW_POST + """
            const done = arguments[0], order = [];
            const call = (nome, callback, carico) => post({nome, callback, errore: callback + 1, carico})
                .then((testo) => { order.push(callback); return testo; });
            Promise.all([
                call("desktop_quadretto_del_collegamento", 1000101, JSON.stringify({codice: "qvlink2:abc"})),
                call("qv_client_is_registered", 1000201, "{}"),
                call("qv_device_link_fingerprint", 1000301, JSON.stringify({code: "qvlink2:x"})),
                call("qv_client_is_registered", 1000401, "{}"),
            ]).then((replies) => done({replies, order}), (e) => done(String(e)));
        """)
        replies = outcome["replies"]
        for callback, text in zip([1000101, 1000201, 1000301, 1000401], replies):
            assert text.partition("\n")[0] == str(callback), (callback, text)
        assert replies[1] == '1000201\n{"ok":true}' and replies[3] == '1000401\n{"ok":true}', replies
        print("calls in flight together resolved in the order", outcome["order"])
        # Two history pages of two chats asked together: each reaches its own callback, whichever
        # page is read first.
        chats = invoke(driver, "qv_client_conversations", {})["ok"]
        peer = next((c["peer"] for c in chats if "ciao da Bruno" in json.dumps(c, ensure_ascii=False)), None)
        assert peer, chats
        pages = driver.execute_async_script(RAW_POST + """
            const [peer, done] = arguments, order = [];
            const page = (chi, callback) => post({nome: "qv_client_messages_before", callback,
                    errore: callback + 1, carico: JSON.stringify({peer: chi, before_at_ms: 0, before_id: 0, limit: 50})})
                .then((testo) => { order.push(callback); return testo; });
            Promise.all([page(peer, 1000501), page("nessuno.qui", 1000601)])
                .then((replies) => done({replies, order}), (e) => done(String(e)));
        """, peer)
        bruno_page, other_page = pages["replies"]
        assert bruno_page.startswith('1000501\n{"ok":[') and "ciao da Bruno" in bruno_page, bruno_page
        assert other_page.startswith("1000601\n") and "ciao da Bruno" not in other_page, other_page
        print("two history pages asked together resolved in the order", pages["order"])

        # A frame of another origin in the page reaches no command, whichever way its script
        # tries; the page's own calls still answer.
        driver.execute_script("""
            const riquadro = document.createElement("iframe");
            riquadro.id = "riquadro-altrui";
            riquadro.sandbox = "allow-scripts";
            riquadro.srcdoc = "<p>altrui</p>";
            document.body.append(riquadro);
        """)
        driver.switch_to.frame(driver.find_element(By.ID, "riquadro-altrui"))
        assert driver.execute_script("return window.origin") == "null"
        ways = {
            "the frame's own message handler": """window.webkit.messageHandlers.morvane.postMessage(
                {nome, callback: 1000801, errore: 1000802, carico: "{}"})""",
            "the page's bridge": "top.morvane.invoca(nome, {})",
            "a request on the page's document": """new Promise((ok) => {
                top.document.addEventListener("morvane-risposta", (e) => ok(e.detail));
                top.document.dispatchEvent(new CustomEvent("morvane-invoca",
                    {detail: {nome, callback: 1000901, errore: 1000902, carico: "{}"}}));
            })""",
        }
        for way, attempt in ways.items():
            outcome = driver.execute_async_script(f"""
                const [nome, done] = arguments;
                try {{
                    Promise.resolve({attempt}).then((v) => done({{risposta: v}}), (e) => done({{rifiuto: String(e)}}));
                }} catch (e) {{
                    done({{rifiuto: String(e)}});
                }}
            """, "qv_client_is_registered")
            assert "rifiuto" in outcome, (way, outcome)
            print(f"a frame of another origin through {way}: {outcome['rifiuto']}")
        driver.switch_to.default_content()
        driver.execute_script("document.getElementById('riquadro-altrui').remove()")
        assert invoke(driver, "qv_client_is_registered", {}) == {"ok": True}

        # The media scheme serves the main window what the registry holds for the chat it shows:
        # here the photo wallpaper of no chat, while no chat is open.
        photo = jpeg_from_canvas(driver)
        other = invoke(driver, "qv_client_set_wallpaper", {"chi": "altra-chat", "tipo": "foto", "foto": photo})
        assert other.get("ok", {}).get("tipo") == "foto", other
        shown = invoke(driver, "qv_client_set_wallpaper", {"tipo": "foto", "foto": photo})["ok"]
        assert shown["tipo"] == "foto" and re.fullmatch(r"[0-9a-f]{32}", shown["id"]), shown
        assert invoke(driver, "qv_client_wallpaper", {})["ok"]["id"] == shown["id"]
        other = invoke(driver, "qv_client_wallpaper", {"chi": "altra-chat"})["ok"]["id"]
        assert load_media(driver, shown["id"]) == 40
        assert load_media(driver, shown["id"], "?dopo") == 40
        assert load_media(driver, shown["id"].upper()) is None
        assert load_media(driver, other) is None, "a picture of another chat was served"
        # Once that chat is open its picture is served, and the picture of no chat is not.
        opened = invoke(driver, "desktop_conversazione_aperta", {"peer": "altra-chat"})
        assert "giro" in opened.get("ok", {}), opened
        assert load_media(driver, other, "?aperta") == 40, "the open chat's picture was not served"
        assert load_media(driver, shown["id"], "?aperta") is None, "a picture of no chat was served with a chat open"
        # Leaving the chat drops its handles: the page asks for the picture of no chat again.
        invoke(driver, "desktop_conversazione_aperta", {})
        assert load_media(driver, other, "?chiusa") is None, "a closed chat's picture was served"
        shown = invoke(driver, "qv_client_wallpaper", {})["ok"]
        assert load_media(driver, shown["id"]) == 40
        driver.execute_script("""
            const img = document.createElement("img");
            img.id = "sfondo-servito"; img.width = 160; img.src = "morvane-media://localhost/" + arguments[0];
            document.body.prepend(img);
        """, shown["id"])
        wait_for("the served picture", lambda: driver.execute_script(
            "return document.getElementById('sfondo-servito').complete"), 20)
        grab_driver_window(output / "sfondo-dal-registro.png", driver)
        print("the media scheme served the wallpaper photo to the main window")

        # A call window may not listen, nor call a message command; the engine's events go to the
        # main window alone.
        listening = driver.execute_async_script("""
            const done = arguments[0];
            window.__nel_principale = 0;
            window.morvane.ascolta("nucleo-eventi", () => window.__nel_principale++).then(() => done("ascolta"), (e) => done(String(e)));
        """)
        assert listening == "ascolta", listening
        main_handle = driver.current_window_handle
        driver.switch_to.new_window("window")
        call_handle = driver.current_window_handle
        wait_for("the call window's bridge", lambda: driver.execute_script("return !!window.morvane"), 20)
        refused = driver.execute_async_script("""
            const done = arguments[0];
            window.__ricevuti = 0;
            window.morvane.ascolta("nucleo-eventi", () => window.__ricevuti++).then(() => done("ascolta"), (e) => done(String(e)));
        """)
        assert refused != "ascolta", refused
        send = driver.execute_async_script("""
            const done = arguments[0];
            window.morvane.invoca("qv_client_send", {peer: "x", body: "y"}).then((v) => done(JSON.stringify(v)), (e) => done(String(e)));
        """)
        assert re.fullmatch(r"Error: qv_client_send non e' permesso alla finestra chiamata-.+", send), send
        assert load_media(driver, shown["id"]) is None, "a call window was served the main window's picture"
        driver.switch_to.window(main_handle)
        start = len(phone.lines)
        engine_messages("di nuovo")
        # The page's own listener may show the message before the event reaches this one.
        wait_for("an engine event in the main window", lambda: driver.execute_script("return window.__nel_principale") > 0, 20)
        driver.switch_to.window(call_handle)
        assert driver.execute_script("return window.__ricevuti") == 0
        driver.close()
        driver.switch_to.window(main_handle)
        # A changed wallpaper is never served under the handle of the old one.
        assert load_media(driver, shown["id"]) == 40
        invoke(driver, "qv_client_set_wallpaper", {"tipo": "trama"})
        assert load_media(driver, shown["id"], "?cambiato") is None

        # A picture Bruno sends while his chat's messages last 30 seconds: its handle serves it in
        # the open chat until the message expires, and nothing after.
        bruno.do(f"timer {anna} 30")
        picture = work / "foto.jpg"
        picture.write_bytes(bytes(jpeg_from_canvas(driver)))
        bruno.do(f"allega {anna} {picture} una foto")
        chats = wait_for("Bruno's chat", lambda: invoke(driver, "qv_client_conversations", {}).get("ok"), 60)
        peer = chats[0]["peer"]
        assert "giro" in invoke(driver, "desktop_conversazione_aperta", {"peer": peer}).get("ok", {})

        def the_picture():
            page = invoke(driver, "qv_client_messages_before", {"peer": peer, "before_at_ms": 0, "before_id": 0, "limit": 0})
            return next((m for m in page.get("ok", []) if (m.get("allegato") or {}).get("media_id")), None)

        timed = wait_for("the picture's handle", the_picture, 60)
        assert timed["expires_at"], timed
        assert load_media(driver, timed["allegato"]["media_id"]) == 40, "the open chat's picture was not served"
        time.sleep(max(0.0, timed["expires_at"] / 1000 - time.time()) + 1)
        assert load_media(driver, timed["allegato"]["media_id"], "?scaduta") is None, "an expired picture was served"
        invoke(driver, "desktop_conversazione_aperta", {})
        print("the media scheme served Bruno's picture in the open chat until it expired")

        # The page's base prototype cannot be changed.
        assert driver.execute_script("return Object.isFrozen(Object.prototype)") is True
        # Every permission the page asks is denied.
        permission = driver.execute_async_script(
            "const done = arguments[0]; Notification.requestPermission().then(done, (e) => done(String(e)));")
        assert permission == "denied", permission
        # Scripts the page adds, inline or from elsewhere, do not run.
        driver.execute_script("""
            window.__violazioni = 0;
            document.addEventListener('securitypolicyviolation', () => window.__violazioni++);
            const inline = document.createElement('script');
            inline.textContent = 'window.__iniettato = 1';
            document.body.append(inline);
            const foreign = document.createElement('script');
            foreign.src = arguments[0] + '/x.js';
            document.body.append(foreign);
        """, url)
        wait_for("two policy violations", lambda: driver.execute_script("return window.__violazioni") >= 2, 20)
        assert driver.execute_script("return window.__iniettato === undefined") is True

        # A right click opens no menu of the webview's own (reload, inspect, save the page). The
        # driver's own clicks stay inside WebKit, so the X server is asked to click. The pointer
        # rests first: a tooltip its hover shows is the page's, not the click's.
        subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "morvane-desktop",
                        "mousemove", "--window", "%1", "200", "200"], check=True)
        time.sleep(1)
        before = set(popups_shown())
        subprocess.run(["xdotool", "click", "3"], check=True)
        time.sleep(1)
        opened = set(popups_shown()) - before
        assert not opened, (sorted(before), sorted(opened))

        page = driver.current_url
        # A foreign https address is not loaded; the user is asked about it.
        driver.execute_script("window.location.href = 'https://example.com/'")
        wait_for("the question about the link", lambda: "link esterno: si chiede" in log_text(folder), 20)
        # Other schemes open nothing and ask nothing.
        asked = log_text(folder).count("link esterno: si chiede")
        for address in ["http://example.com/", "mailto:chi@example.com", "file:///etc/passwd"]:
            driver.execute_script("window.location.href = arguments[0]", address)
            time.sleep(1)
            assert driver.current_url == page, (address, driver.current_url)
        assert log_text(folder).count("link esterno: si chiede") == asked
        assert driver.current_url == page, driver.current_url

        # A download started by the page is refused.
        driver.execute_script("""
            const a = document.createElement('a');
            a.href = URL.createObjectURL(new Blob(['x'], {type: 'application/octet-stream'}));
            a.download = 'x.bin';
            document.body.append(a);
            a.click();
        """)
        time.sleep(2)
        downloaded = [p for p in home.rglob("*") if p.is_file() and p.name.startswith("x")]
        assert not downloaded, downloaded
        assert driver.current_url == page, driver.current_url
        grab_driver_window(output / "dopo-i-controlli.png", driver)
    finally:
        driver.quit()
        print(desktop.error_file.read_text()[-4000:] if desktop.error_file.exists() else "", file=sys.stderr)

    # The webview's context is ephemeral: no storage, cache or cookies of it reach the disk.
    stored = [str(p) for root in (home, folder) for p in root.rglob("*") if "webkit" in p.name.lower()]
    assert not stored, stored
    log = log_text(folder)
    for secret in ["anna", "bruno", "Anna", "Bruno", "ciao da Bruno", code, url, *addresses]:
        assert secret not in log, f"the log holds {secret!r}"
    print("the window linked, refused what it must, and kept its log clean")


desktop = LaunchedByDriver("finestra", program, work)
passed = False
try:
    main()
    passed = True
finally:
    ended_well = close_stage(passed, processes, [desktop], work)
if not ended_well:
    sys.exit("a program the test started did not end well")

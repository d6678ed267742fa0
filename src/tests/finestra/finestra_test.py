#!/usr/bin/python3
"""The desktop program in its real window, driven through the WebDriver service.

A first start on a fresh folder shows the device-link code; the test service's primary device
links it; the page then refuses what it must refuse. Screenshots go to the output folder.

    finestra_test.py PROGRAM TEST_SERVICE OUTPUT_DIR [--solo-collega]

With --solo-collega it stops once the window is linked and its screenshots are kept.
"""
import os
import pathlib
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

if not os.environ.get("DISPLAY") and not os.environ.get("QV_SOTTO_XVFB"):
    os.environ["QV_SOTTO_XVFB"] = "1"
    os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", sys.executable, *sys.argv])

from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

program, service_program, output = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
only_link = "--solo-collega" in sys.argv[4:]
output.mkdir(parents=True, exist_ok=True)
work = pathlib.Path(tempfile.mkdtemp(prefix="morvane-finestra-"))
processes = []


def wait_for(what, check, seconds=120):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError(f"timed out waiting for {what}")


def start_service():
    out = open(work / "servizio.out", "w+")
    processes.append(subprocess.Popen([service_program, "--archivio", str(work / "servizio.db")], stdout=out,
                                      stderr=open(work / "servizio.err", "w")))
    text = wait_for("the test service", lambda: (work / "servizio.out").read_text() if "-----END" in
                    (work / "servizio.out").read_text() else None, 60)
    url = re.search(r"^indirizzo=(\S+)", text, re.M).group(1)
    ca = work / "ca.pem"
    ca.write_text(text[text.index("-----BEGIN"):])
    return url, ca


def control(url, ca, path):
    context = ssl.create_default_context(cafile=str(ca))
    with urllib.request.urlopen(urllib.request.Request(f"{url}/prova/{path}", method="POST"), context=context) as r:
        return r.read().decode()


def log_text(folder):
    log = folder / "registro.txt"
    return log.read_text() if log.exists() else ""


def main():
    url, ca = start_service()
    control(url, ca, "account?utente=anna")
    folder = work / "dati"
    home = work / "casa"
    home.mkdir()

    options = webdriver.WebKitGTKOptions()
    options.binary_location = program
    # The driver matches the name the program gives its automation sessions.
    options.set_capability("browserName", "morvane-desktop")
    for argument in ["--automation", "--cartella", str(folder), "--servizio", url, "--ca", str(ca)]:
        options.add_argument(argument)
    # The driver hands its environment to the program: downloads would land in this home.
    os.environ.update(HOME=str(home), XDG_DOWNLOAD_DIR=str(home / "scaricati"))
    driver = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options,
                                 service_log_path=str(work / "webdriver.log"))
    try:
        driver.set_script_timeout(30)
        code = wait_for("the device-link code", lambda: (driver.find_element(By.ID, "codice").text or None))
        assert code.startswith("qvlink2:"), code
        fingerprint = driver.find_element(By.ID, "impronta").text
        assert re.fullmatch(r"\d{4} \d{4}", fingerprint), fingerprint
        wait_for("the QR code", lambda: driver.find_element(By.ID, "quadretto").is_displayed(), 20)
        driver.save_screenshot(str(output / "primo-avvio.png"))
        read = subprocess.run(["zbarimg", "-q", "--raw", str(output / "primo-avvio.png")], capture_output=True, text=True)
        assert read.stdout.strip() == code.upper(), read.stdout

        control(url, ca, "collega?utente=anna&codice=" + urllib.parse.quote(code, safe=""))
        wait_for("the linked page", lambda: driver.find_element(By.ID, "chat").is_displayed())
        driver.save_screenshot(str(output / "collegato.png"))
        print(f"linked with the code its window showed; screenshots in {output}")
        if only_link:
            return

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
        driver.save_screenshot(str(output / "dopo-i-controlli.png"))
    finally:
        driver.quit()
        print((work / "webdriver.log").read_text()[-4000:], file=sys.stderr)

    log = log_text(folder)
    for secret in ["anna", code, url]:
        assert secret not in log, f"the log holds {secret!r}"
    print("the window linked, refused what it must, and kept its log clean")


try:
    main()
finally:
    for p in processes:
        p.terminate()
        p.wait()
    shutil.rmtree(work, ignore_errors=True)

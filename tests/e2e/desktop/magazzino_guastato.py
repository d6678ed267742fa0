"""What the stages that damage a running program's store share: the damaged-store text, the
service's count of this PC's frames, and what must hold once the damage is met."""
import json
import urllib.parse

from banco import refusal_at_start, stage_shots, wait_for
from selenium.webdriver.common.by import By
from servizio_di_prova import control

GUASTO = "il magazzino locale morvane.qvdb e' guasto ("
NON_SI_SCRIVE = "); Morvane non lo apre e non vi scrive niente"
TAGLIATO = GUASTO + "SQLite: disk I/O error" + NON_SI_SCRIVE


def frames(url, ca, kind, device):
    return json.loads(control(url, ca, f"{kind}?utente=anna&dispositivo=" + urllib.parse.quote(device)))


def this_pc(a):
    """The id the settings show for this PC."""
    a.click("apri-impostazioni")
    return wait_for("this PC's id", lambda: a.driver.find_element(By.CSS_SELECTOR, "#id-di-questo-pc code").text)


def quit_and_refused(a, url, ca, device, taken, wrong):
    """Quits Anna's damaged program and starts it again: the service still holds every frame for
    her PC taken after `taken`, none acknowledged, the quit leaves no clean-close mark and the
    start refuses the store with the damaged-store text. What does not hold goes into `wrong`."""
    a.stop()
    held = frames(url, ca, "in-casella", device)
    arrived = frames(url, ca, "messaggi-presi", device) - taken
    if held < arrived:
        wrong.append(f"{arrived} frames came after the cut, the service holds {held}")
    if (a.folder / "morvane.qvdb-chiuso").exists():
        wrong.append("the run that met the cut log left a mark of a clean close")

    a.start()
    said = refusal_at_start(a)
    stage_shots("3-rifiutato", a)
    if not (said and said.startswith(GUASTO) and said.endswith(NON_SI_SCRIVE)):
        wrong.append(f"the next start shows {said!r}")

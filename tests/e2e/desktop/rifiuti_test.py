#!/usr/bin/python3
"""Each refusal at start, as a person who started the program from a menu meets it: in a message
window of the program's own, with the words it writes to its error output, and the program ends
once the window is closed.

While Anna's program runs, a second one is started on her data folder with a runtime folder of its
own, where it finds no socket of the first: as the folder is, with its lock file deleted, and with
its lock file renamed over. Each says the folder is in use. Then, with Anna's program closed, a
start over a link at the lock's name, one over the folder mounted read-only, one whose runtime
folder others may write, and one given an option the program does not know. The windows are read
from the accessibility bus, as a screen reader reads them, and closed with Escape.

    rifiuti_test.py PROGRAM TEST_SERVICE ENGINE_CLIENT OUTPUT_DIR
"""
import os
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import banco  # noqa: E402
from banco import AccessibilityBus, Desktop, describe, refusal_at_start, stage_shots, wait_for  # noqa: E402
from esiti import fault  # noqa: E402
from servizio_di_prova import control, start_service  # noqa: E402

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
banco.prepare(program, engine_program, output, "morvane-desktop-rifiuti-")
work, processes = banco.work, banco.processes

for stage, what in (("1-in-uso", "a second program on the folder in use"),
                    ("1-serratura-tolta", "a second program on the folder in use, its lock file deleted"),
                    ("1-serratura-sostituita", "a second program on the folder in use, its lock file renamed over"),
                    ("2-collegamento", "a start over a link at the lock's name"),
                    ("2-sola-lettura", "a start over the data folder mounted read-only"),
                    ("2-sessione-aperta", "a start whose runtime folder others may write"),
                    ("2-opzione", "a start given an option the program does not know")):
    describe(stage, f"{what}: its refusal in a window")


def replace_lock_file(folder):
    other = folder / "altro.lock"
    other.write_text("")
    other.rename(folder / "istanza.lock")


def read_only(folder):
    """The command's prefix that runs it in a mount namespace of its own, where `folder` is read-only."""
    own = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-r", "-m"]
    return [*own, "sh", "-c", 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"', str(folder)]


def refused(access, a, stage, expected, status=1, prefix=(), runtime=None, extra=()):
    """Starts a program on `a`'s folder that must be refused: what is wrong with how it did."""
    runtime = runtime or work / "altra-sessione"
    runtime.mkdir(mode=0o700, exist_ok=True)
    environment = dict(access.environment(), **a.environment(), XDG_RUNTIME_DIR=str(runtime))
    error_file = work / f"{stage}.err"
    with open(error_file, "w") as written:
        started = subprocess.Popen([*prefix, program, *a.arguments(scripted=False), *extra], env=environment,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=written)
    wrong = []
    try:
        shown = wait_for(f"{stage}: the refusal's window", lambda: access.boxes(started.pid), 60)
        stage_shots(stage)
        texts = [t for box in shown for t in box["testi"]]
        words = expected.removeprefix("morvane: ")
        if words not in texts:
            wrong.append(f"{stage}: the window says {texts}, not {words!r}")
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(started.pid)],
                                 capture_output=True, text=True).stdout.split()
        subprocess.run(["xdotool", "windowfocus", "--sync", windows[-1]], check=True)
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        started.wait(60)
    finally:
        if started.poll() is None:
            started.kill()
            started.wait()
    if expected not in error_file.read_text(errors="replace").splitlines():
        wrong.append(f"{stage}: its error output does not say {expected!r}")
    if (told := fault(f"the start of {stage}", started.returncode, status, error_file)) is not None:
        wrong.append(told)
    return wrong


def main():
    url, ca = start_service(service_program, work, processes)
    control(url, ca, "account?utente=anna")
    a = Desktop("anna", url, ca)
    access = AccessibilityBus()
    data = a.folder
    in_use = f"morvane: la cartella dei dati {data} e' in uso da un altro Morvane: questo non parte e non vi tocca niente"
    wrong = []
    with banco.told_if_broken_off(a):
        a.start()
        assert refusal_at_start(a) is None, "Anna's first start refuses its store"
        wrong += refused(access, a, "1-in-uso", in_use)
        (data / "istanza.lock").unlink()
        wrong += refused(access, a, "1-serratura-tolta", in_use)
        replace_lock_file(data)
        wrong += refused(access, a, "1-serratura-sostituita", in_use)
        a.stop()

        (data / "istanza.lock").unlink()
        (data / "istanza.lock").symlink_to(work / "altrove.lock")
        wrong += refused(access, a, "2-collegamento", f"morvane: la cartella dei dati {data} ha un collegamento ad "
                                                      "altro file al posto del suo istanza.lock: Morvane non parte")
        (data / "istanza.lock").unlink()
        (data / "istanza.lock").write_text("")
        wrong += refused(access, a, "2-sola-lettura", f"morvane: la cartella dei dati {data} istanza.lock non si apre: "
                                                      "Read-only file system", prefix=read_only(data))
        open_to_all = work / "sessione-di-tutti"
        open_to_all.mkdir()
        open_to_all.chmod(0o777)
        wrong += refused(access, a, "2-sessione-aperta", "morvane: l'istanza di questa cartella non si prende: la "
                                                         "cartella di sessione non e' solo di questo utente",
                         runtime=open_to_all)
        wrong += refused(access, a, "2-opzione", "morvane: opzione sconosciuta: --sconosciuta", status=2,
                         extra=["--sconosciuta"])
        assert not wrong, "\n".join(wrong)


banco.run_stage(main)

#!/usr/bin/python3
"""The file dialogs of a linked program shown its own data folder, in GTK's chooser: one to send a
file, one to import an archive and the save dialog of an export.

Anna's window is linked to her account. Each dialog is opened from her page, typed the data folder's
path into its field and left to list it: the chooser opens and closes the store, its log and its
shared index to guess their type (inotify tells each close), and then the program still holds
SQLite's read lock on the shared index (/proc/locks). The dialog is closed with Escape and the
command answers that nothing was chosen. Once all three have closed, another process reads the
store and closes it, as a user's tool would: the log and the shared index are still the ones the
program had open, and its lock is still held. Each dialog is a process of its own, the program's
child.

    dialoghi_test.py PROGRAM TEST_SERVICE ENGINE_CLIENT OUTPUT_DIR
"""
import ctypes
import os
import pathlib
import select
import sqlite3
import struct
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import banco  # noqa: E402
from banco import Desktop, describe, holds_index_read_lock, link, stage_shots, wait_for  # noqa: E402
from servizio_di_prova import control, start_service  # noqa: E402

program, service_program, engine_program, output = sys.argv[1], sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
banco.prepare(program, engine_program, output, "morvane-desktop-dialoghi-")
work, processes = banco.work, banco.processes
PASSPHRASE = "cavallo batteria graffetta"
STORE_FILES = ("morvane.qvdb", "morvane.qvdb-wal", "morvane.qvdb-shm")

# Each dialog: its stage, the command that opens it and its arguments, the chooser's title, and the
# keys that put the chooser's path field in reach: the location field of an open dialog, the whole
# name in a save dialog's.
DIALOGS = (("2-invio", "desktop_scegli_file", {}, "Scegli un file", "ctrl+l"),
           ("3-importazione", "desktop_importa_archivio", {"passphrase": PASSPHRASE}, "Scegli un file", "ctrl+l"),
           ("4-esportazione", "desktop_esporta_archivio", {"scopo": "backup", "passphrase": PASSPHRASE}, "Salva",
            "ctrl+a"))

describe("1-collegamento-codice", "the device-link code and its QR code, as a new PC shows them")
describe("2-invio", "the dialog to send a file, listing the data folder")
describe("3-importazione", "the dialog to import an archive, listing the data folder")
describe("4-esportazione", "the save dialog of an export, listing the data folder")


class Closes:
    """The names of a folder's files closed after a read, by any process, as inotify tells them."""
    IN_CLOSE_NOWRITE = 0x10

    def __init__(self, folder):
        libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        assert self.fd >= 0 and libc.inotify_add_watch(self.fd, str(folder).encode(), self.IN_CLOSE_NOWRITE) >= 0, \
            f"no watch on the data folder: {os.strerror(ctypes.get_errno())}"
        self.seen = set()

    def take(self):
        """The names closed since the last `forget`."""
        while select.select([self.fd], [], [], 0)[0]:
            events = os.read(self.fd, 65536)
            at = 0
            while at < len(events):
                length = struct.unpack_from("iIII", events, at)[3]
                self.seen.add(events[at + 16:at + 16 + length].rstrip(b"\0").decode())
                at += 16 + length
        return self.seen

    def forget(self):
        self.take()
        self.seen = set()


def invoke(a, command, arguments):
    """Calls a command from the page without waiting for it: its answer is read by `answer`."""
    a.driver.execute_script("""
        window.__risposta = undefined;
        window.morvane.invoca(arguments[0], arguments[1]).then(
          (r) => { window.__risposta = JSON.stringify(r); }, (e) => { window.__risposta = String(e); });
    """, command, arguments)


def answer(a):
    return a.driver.execute_script("return window.__risposta === undefined ? null : window.__risposta")


def choosers(title):
    """The chooser windows shown with this title."""
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True,
                          text=True).stdout.split()


def escaped(window, title):
    """Whether the chooser has gone; while it shows, one more Escape, which a completion list
    open over its name field takes first."""
    if window not in choosers(title):
        return True
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    return False


def show_the_data_folder(a, closes, stage, command, arguments, title, keys):
    """Opens one dialog, shows it the data folder and closes it: what went wrong meanwhile."""
    store = a.folder / "morvane.qvdb"
    closes.forget()
    invoke(a, command, arguments)
    window = wait_for(f"the chooser {title!r}", lambda: choosers(title), 30)[-1]
    wrong = []
    if a.dialog_pid() is None:
        wrong.append(f"{stage}: the chooser is no process of its own")
    # Keys go to the focused window; the pauses let the chooser open its field and settle its completion.
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    time.sleep(0.5)
    subprocess.run(["xdotool", "key", "--delay", "100", keys], check=True)
    subprocess.run(["xdotool", "type", "--delay", "30", f"{a.folder}/"], check=True)
    time.sleep(0.5)
    subprocess.run(["xdotool", "key", "--delay", "300", "Return"], check=True)
    wait_for(f"{stage}: the chooser's reads of the store's files",
             lambda: set(STORE_FILES) <= closes.take(), 30)
    stage_shots(stage, a)
    if not holds_index_read_lock(store, a.pid()):
        wrong.append(f"{stage}: the program lost its lock on the store's shared index while the chooser listed it")
    wait_for(f"{stage}: the chooser closed", lambda: escaped(window, title), 30, every=0.5)
    told = wait_for(f"{stage}: the command's answer", lambda: answer(a), 30)
    if told != '{"ok":null}':
        wrong.append(f"{stage}: the dialog closed without a file answers {told}")
    return wrong


def main():
    url, ca = start_service(service_program, work, processes)
    control(url, ca, "account?utente=anna")
    a = Desktop("anna", url, ca)
    store = a.folder / "morvane.qvdb"
    with banco.told_if_broken_off(a):
        a.start(scripted=False)
        link(a, url, ca, "anna")
        held = {name: os.stat(a.folder / name).st_ino for name in STORE_FILES}
        assert holds_index_read_lock(store, a.pid()), "the program holds no lock on its store's shared index"
        closes = Closes(a.folder)
        wrong = [w for dialog in DIALOGS for w in show_the_data_folder(a, closes, *dialog)]

        # A user's tool reads the store and closes it: were the program's lock gone, the close would
        # checkpoint the log and delete it and the shared index under the running program.
        db = sqlite3.connect(store)
        db.execute("SELECT count(*) FROM sqlite_master").fetchone()
        db.close()
        for name, inode in held.items():
            path = a.folder / name
            if not path.exists() or os.stat(path).st_ino != inode:
                wrong.append(f"after another process's read, {name} is not the file the program holds")
        if not holds_index_read_lock(store, a.pid()):
            wrong.append("after another process's read, the program holds no lock on the store's shared index")
        assert not wrong, "\n".join(wrong)


banco.run_stage(main)

# Starts a desktop entry as the session's launcher would, and waits for the program to end.
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

voce = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
if voce is None:
    sys.exit("la voce non si carica")
avviati = []
voce.launch_uris_as_manager([], None, GLib.SpawnFlags.DO_NOT_REAP_CHILD | GLib.SpawnFlags.SEARCH_PATH,
                            None, None, lambda _info, pid, _dati: avviati.append(pid), None)
for pid in avviati:
    os.waitpid(pid, 0)
sys.exit(0 if len(avviati) == 1 else 1)

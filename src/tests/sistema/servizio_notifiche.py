# A freedesktop notification service that records what it is given, for the toast tests.
# Run under dbus-run-session: once it owns the name it prints the bus address, and it ends
# when its standard input closes. Tests read the notifications with org.morvane.Prova.Ricevute
# and click one with Invoca.
import json
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NOME = "org.freedesktop.Notifications"


def plain(valore):
    if isinstance(valore, dbus.Boolean):
        return bool(valore)
    if isinstance(valore, (dbus.Byte, dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64)):
        return int(valore)
    return str(valore)


class Servizio(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.ricevute = []
        self.chiuse = []

    @dbus.service.method(NOME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, sostituisce, icona, titolo, corpo, azioni, suggerimenti, durata):
        numero = len(self.ricevute) + 1
        self.ricevute.append({"id": numero, "app": str(app), "titolo": str(titolo), "corpo": str(corpo),
                              "azioni": [str(a) for a in azioni],
                              "suggerimenti": {str(k): plain(v) for k, v in suggerimenti.items()}})
        return numero

    @dbus.service.method(NOME, in_signature="u")
    def CloseNotification(self, numero):
        self.chiuse.append(int(numero))
        self.NotificationClosed(numero, 3)

    @dbus.service.method(NOME, out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body", "body-markup"]

    @dbus.service.method(NOME, out_signature="ssss")
    def GetServerInformation(self):
        return ("prova", "morvane", "1", "1.2")

    @dbus.service.signal(NOME, signature="us")
    def ActionInvoked(self, numero, chiave):
        pass

    @dbus.service.signal(NOME, signature="uu")
    def NotificationClosed(self, numero, motivo):
        pass

    @dbus.service.method("org.morvane.Prova", out_signature="s")
    def Ricevute(self):
        return json.dumps({"ricevute": self.ricevute, "chiuse": self.chiuse})

    @dbus.service.method("org.morvane.Prova", in_signature="us")
    def Invoca(self, numero, chiave):
        self.ActionInvoked(numero, chiave)


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
nome = dbus.service.BusName(NOME, bus, do_not_queue=True)
servizio = Servizio(bus)
ciclo = GLib.MainLoop()
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN, lambda *_: ciclo.quit())
print(os.environ["DBUS_SESSION_BUS_ADDRESS"], flush=True)
ciclo.run()

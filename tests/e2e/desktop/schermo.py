"""The X server's side of the window tests: each window's content kept apart, and read back as a
picture, whatever lies over it."""
import os
import subprocess


def keep_windows_apart(display):
    """Has the X server of `display` keep each window's content in a picture of its own, as a
    compositing desktop does, until the run stops: a window another lies over still holds all it
    drew, for `grab`. The screen shows the windows as before."""
    holder = subprocess.Popen(["/usr/bin/python3", "-c", """
import ctypes, sys
x, composite = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXcomposite.so.1")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
composite.XCompositeRedirectSubwindows.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
d = x.XOpenDisplay(sys.argv[1].encode())
assert d, "no display"
# Automatic: the server itself still draws the windows on the screen.
composite.XCompositeRedirectSubwindows(d, x.XDefaultRootWindow(d), 0)
x.XSync(d, 0)
print("pronto", flush=True)
# The redirection lasts as long as this connection.
sys.stdin.read()
""", display], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert holder.stdout.readline().strip() == "pronto", f"the windows of {display} are not kept apart"
    return holder


def grab(path, window=None, display=None):
    """An X window's content as PNG, read from the X server, or the whole screen without a window.
    Not the WebDriver's screenshot: that waits for a frame of the page's compositor, and a page
    drawn without one never gives it."""
    subprocess.run(["/usr/bin/python3", "-c", """
import sys, gi
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11
shown = Gdk.get_default_root_window() if sys.argv[2] == "schermo" else \\
    GdkX11.X11Window.foreign_new_for_display(Gdk.Display.get_default(), int(sys.argv[2]))
Gdk.pixbuf_get_from_window(shown, 0, 0, shown.get_width(), shown.get_height()).savev(sys.argv[1], "png", [], [])
""", str(path), window or "schermo"], check=True, env=dict(os.environ, DISPLAY=display or os.environ["DISPLAY"]))


def window_of(pid, display=None, rect=None):
    """The X window a program (any, with no `pid`) shows at `rect` (a WebDriver window's x, y,
    width and height), or without one its last mapped, which is its main window."""
    environment = dict(os.environ, DISPLAY=display or os.environ["DISPLAY"])
    whose = ["--pid", str(pid)] if pid is not None else ["--name", "."]
    found = subprocess.run(["xdotool", "search", "--onlyvisible", *whose], capture_output=True, text=True,
                           env=environment).stdout.split()
    if rect is not None:
        found = [w for w in found if geometry(w, environment) == tuple(rect[k] for k in ("x", "y", "width", "height"))]
    assert found, f"the program {pid} shows no window" + (f" at {rect}" if rect else "")
    return found[-1]


def geometry(window, environment):
    told = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
                          env=environment).stdout
    values = dict(line.split("=", 1) for line in told.split() if "=" in line)
    return tuple(int(values.get(k, -1)) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def grab_driver_window(path, driver, pid=None, display=None):
    """The window a WebDriver session is on, as its own screenshot would show it."""
    grab(path, window_of(pid, display, driver.get_window_rect()), display)


def ask_to_close(window, display=None):
    """Asks an X window to close as a window manager's close button does: WM_DELETE_WINDOW, which
    the program may answer as it likes, unlike a window destroyed or a process killed."""
    subprocess.run(["/usr/bin/python3", "-c", """
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
class Messaggio(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]
class Evento(ctypes.Union):
    _fields_ = [("xclient", Messaggio), ("pad", ctypes.c_long * 24)]
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Evento)]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(None)
assert d, "no display"
e = Evento()
e.xclient.type, e.xclient.format, e.xclient.window = 33, 32, int(sys.argv[1])  # ClientMessage
e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.xclient.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
assert x.XSendEvent(d, int(sys.argv[1]), 0, 0, ctypes.byref(e)), "the close request was not sent"
x.XSync(d, 0)
""", str(window)], check=True, env=dict(os.environ, DISPLAY=display or os.environ["DISPLAY"]))

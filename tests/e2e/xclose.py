"""Asks a top-level X window, found by its title, to close, as a window manager does when the
user clicks its close button: a WM_DELETE_WINDOW client message. Run with the session's DISPLAY:

    python3 xclose.py TITLE

Exits 0 when the message was sent, 1 when no window has that title."""

import ctypes
import sys

X11 = ctypes.CDLL("libX11.so.6")
Window = ctypes.c_ulong
Atom = ctypes.c_ulong
CLIENT_MESSAGE = 33
NO_EVENT_MASK = 0


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


X11.XOpenDisplay.restype = ctypes.c_void_p
X11.XOpenDisplay.argtypes = [ctypes.c_char_p]
X11.XDefaultRootWindow.restype = Window
X11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X11.XInternAtom.restype = Atom
X11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
X11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
X11.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
X11.XFree.argtypes = [ctypes.c_void_p]
X11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long,
                           ctypes.POINTER(Event)]
X11.XFlush.argtypes = [ctypes.c_void_p]
X11.XCloseDisplay.argtypes = [ctypes.c_void_p]


def children(display, window):
    root, parent = Window(), Window()
    found = ctypes.POINTER(Window)()
    count = ctypes.c_uint()
    if not X11.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent),
                          ctypes.byref(found), ctypes.byref(count)):
        return []
    result = [found[i] for i in range(count.value)]
    if found:
        X11.XFree(found)
    return result


def title(display, window):
    name = ctypes.c_char_p()
    if not X11.XFetchName(display, window, ctypes.byref(name)) or not name.value:
        return None
    text = name.value.decode(errors="replace")
    X11.XFree(name)
    return text


def find(display, window, wanted):
    for child in children(display, window):
        if title(display, child) == wanted:
            return child
        inner = find(display, child, wanted)
        if inner:
            return inner
    return None


def main():
    display = X11.XOpenDisplay(None)
    if not display:
        print("no display", file=sys.stderr)
        return 2
    try:
        target = find(display, X11.XDefaultRootWindow(display), sys.argv[1])
        if not target:
            return 1
        event = Event()
        event.client.type = CLIENT_MESSAGE
        event.client.window = target
        event.client.message_type = X11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = X11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        X11.XSendEvent(display, target, 0, NO_EVENT_MASK, ctypes.byref(event))
        X11.XFlush(display)
        return 0
    finally:
        X11.XCloseDisplay(display)


if __name__ == "__main__":
    sys.exit(main())

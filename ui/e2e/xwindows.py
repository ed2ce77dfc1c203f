"""What the end-to-end tests need of the X display beyond xdotool.

  xwindows.py find NAME   prints the ids of the shown top-level windows named NAME
  xwindows.py close ID    asks window ID to close, as a window manager's close button does

A window can go away while it is being looked at (a dialog just answered);
`find` passes over it instead of failing the way xdotool's search does.
"""
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
Display = ctypes.c_void_p
Window = Atom = ctypes.c_ulong

x11.XOpenDisplay.restype = Display
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XCloseDisplay.argtypes = [Display]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [Display]
x11.XInternAtom.restype = Atom
x11.XInternAtom.argtypes = [Display, ctypes.c_char_p, ctypes.c_int]
x11.XQueryTree.argtypes = [Display, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x11.XGetWindowProperty.argtypes = [Display, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int,
                                   Atom, ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_void_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [Display, ctypes.c_int]

IS_VIEWABLE = 2
CLIENT_MESSAGE = 33


class XWindowAttributes(ctypes.Structure):
    # Only map_state is read; the rest is laid out to reach it.
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", Window), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
                ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("screen", ctypes.c_void_p)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", Display), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


x11.XGetWindowAttributes.argtypes = [Display, Window, ctypes.POINTER(XWindowAttributes)]
x11.XSendEvent.argtypes = [Display, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]

# A window gone meanwhile makes the next call about it fail; that is an answer, not an error.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, Display, ctypes.c_void_p)(lambda display, event: 0)
x11.XSetErrorHandler(ERROR_HANDLER)


def name_of(display, window):
    """The window's UTF-8 name, or None when it has none or is gone."""
    kind, size, remaining = Atom(), ctypes.c_int(), ctypes.c_ulong()
    count, data = ctypes.c_ulong(), ctypes.c_void_p()
    status = x11.XGetWindowProperty(display, window, x11.XInternAtom(display, b"_NET_WM_NAME", 0), 0, 1024, 0,
                                    x11.XInternAtom(display, b"UTF8_STRING", 0), ctypes.byref(kind),
                                    ctypes.byref(size), ctypes.byref(count), ctypes.byref(remaining),
                                    ctypes.byref(data))
    if status != 0 or not data.value:
        return None
    name = ctypes.string_at(data.value, count.value).decode("utf-8", "replace")
    x11.XFree(data)
    return name


def find(display, wanted):
    root, parent = Window(), Window()
    children, count = ctypes.POINTER(Window)(), ctypes.c_uint()
    if not x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(parent),
                          ctypes.byref(children), ctypes.byref(count)):
        return []
    windows = [children[i] for i in range(count.value)]
    if children:
        x11.XFree(children)
    found = []
    for window in windows:
        attributes = XWindowAttributes()
        if not x11.XGetWindowAttributes(display, window, ctypes.byref(attributes)):
            continue
        if attributes.map_state == IS_VIEWABLE and name_of(display, window) == wanted:
            found.append(window)
    return found


def close(display, window):
    event = XEvent()
    event.xclient.type = CLIENT_MESSAGE
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XSync(display, 0)


def main():
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    command, argument = sys.argv[1], sys.argv[2]
    if command == "find":
        for window in find(display, argument):
            print(window)
    elif command == "close":
        close(display, int(argument))
    else:
        sys.exit(f"unknown command {command}")
    x11.XCloseDisplay(display)


main()

# Another program on the desktop for the desktop program's tests, dragging an
# address onto a window as a browser's address bar would, over the X drag
# and drop protocol (XDND) the window system's programs speak to each other:
#
#   xdnd.py drag ADDRESS WINDOW X Y
#       offers ADDRESS (text/uri-list, text/plain) to the top-level WINDOW
#       (an X window id) at the screen point (X, Y), and drops it there if
#       the window says it takes it. Prints "status take" or "status
#       refuse" with the window's answer, then "dropped" once the window has
#       taken the drop (it asked for the address: "asked TYPE") or "left"
#       when it refused. The pointer plays no part: a window learns where a
#       drag is from the protocol's messages alone.
#   xdnd.py sink GEOMETRY
#       a GTK window (WxH+X+Y) that takes such drops: prints "ready" once
#       shown and "dropped ADDRESS" for each drop, to show that the drag
#       above works on the display at all.
import ctypes
import ctypes.util
import sys

XDND_VERSION = 5
CLIENT_MESSAGE, SELECTION_REQUEST = 33, 30
NO_EVENT_MASK = 0


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XSelectionRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class XSelectionNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", XClientMessage), ("request", XSelectionRequest),
                ("notify", XSelectionNotify), ("pad", ctypes.c_long * 24)]


def say(text):
    print(text, flush=True)


def drag(address, target, x, y):
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
    xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                         ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    xlib.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                     ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    xlib.XFlush.argtypes = [ctypes.c_void_p]

    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    atom = {name: xlib.XInternAtom(display, name.encode(), 0)
            for name in ("XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop", "XdndFinished",
                         "XdndSelection", "XdndActionCopy", "text/uri-list", "text/plain", "UTF8_STRING")}
    source = xlib.XCreateSimpleWindow(display, xlib.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
    xlib.XSetSelectionOwner(display, atom["XdndSelection"], source, 0)

    def send(message, *values):
        event = XEvent()
        event.client.type = CLIENT_MESSAGE
        event.client.window = target
        event.client.message_type = atom[message]
        event.client.format = 32
        event.client.l[0] = source
        for i, value in enumerate(values, start=1):
            event.client.l[i] = value
        xlib.XSendEvent(display, target, 0, NO_EVENT_MASK, ctypes.byref(event))
        xlib.XFlush(display)

    def next_message():
        event = XEvent()
        while True:
            xlib.XNextEvent(display, ctypes.byref(event))
            if event.type == CLIENT_MESSAGE:
                return event.client
            if event.type == SELECTION_REQUEST:
                give(event.request)

    def give(request):
        names = {atom["text/uri-list"]: "asked text/uri-list", atom["text/plain"]: "asked text/plain",
                 atom["UTF8_STRING"]: "asked UTF8_STRING"}
        reply = XEvent()
        reply.notify.type = 31  # SelectionNotify
        reply.notify.requestor = request.requestor
        reply.notify.selection = request.selection
        reply.notify.target = request.target
        reply.notify.time = request.time
        reply.notify.property = 0
        if request.target in names:
            say(names[request.target])
            data = (address + "\r\n" if request.target == atom["text/uri-list"] else address).encode()
            xlib.XChangeProperty(display, request.requestor, request.property, request.target, 8, 0, data, len(data))
            reply.notify.property = request.property
        xlib.XSendEvent(display, request.requestor, 0, NO_EVENT_MASK, ctypes.byref(reply))
        xlib.XFlush(display)

    types = [atom["text/uri-list"], atom["text/plain"], atom["UTF8_STRING"]]
    send("XdndEnter", XDND_VERSION << 24, *types)
    send("XdndPosition", 0, (x << 16) | y, 0, atom["XdndActionCopy"])
    while True:
        message = next_message()
        if message.message_type == atom["XdndStatus"] and message.l[0] == target:
            break
    takes = bool(message.l[1] & 1)
    say("status take" if takes else "status refuse")
    if not takes:
        send("XdndLeave")
        say("left")
        return
    send("XdndDrop", 0, 0)
    while True:
        message = next_message()
        if message.message_type == atom["XdndFinished"] and message.l[0] == target:
            break
    say("dropped")


def sink(geometry):
    import re

    import gi

    gi.require_version("Gdk", "3.0")
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gdk, Gtk

    width, height, x, y = (int(n) for n in re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", geometry).groups())
    window = Gtk.Window(title="Drop here")
    window.set_default_size(width, height)
    window.move(x, y)
    target = Gtk.EventBox()
    target.add(Gtk.Label(label="drop here"))
    window.add(target)
    target.drag_dest_set(Gtk.DestDefaults.ALL, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                         Gdk.DragAction.COPY | Gdk.DragAction.LINK)
    target.connect("drag-data-received",
                   lambda _w, _c, _x, _y, data, _i, _t: say("dropped " + " ".join(data.get_uris())))
    window.connect("map-event", lambda *_: say("ready") and False)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    if sys.argv[1:2] == ["drag"]:
        drag(sys.argv[2], int(sys.argv[3], 0), int(sys.argv[4]), int(sys.argv[5]))
    elif sys.argv[1:2] == ["sink"]:
        sink(sys.argv[2])
    else:
        sys.exit("usage: xdnd.py drag ADDRESS WINDOW X Y | xdnd.py sink GEOMETRY")

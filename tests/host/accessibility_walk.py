#!/usr/bin/env python3
"""Walks the running tarvik window by keyboard and reads it through AT-SPI, as a screen reader
does. From the home screen it opens every tool by its tile, Tabs through each screen and goes back
with Esc, and fails on what a person who cannot see the screen could not use:

- a focusable object without a name, or with a description that only repeats the name;
- the FOCUSED state anywhere but on the object the focus event named (not on a wrapper);
- an option group without a name, or without exactly one checked member;
- a chart without a name and a summary; a progress indicator that offers Increase/Decrease;
- a screen change that names the screen neither in the window title nor in the focused object;
- Esc that does not bring the focus back to the tile that opened the screen.

On the ping monitor it watches 127.0.0.1 (the namespace's loopback) for a few seconds and reads
the charts and figures while they change. Argument: the pid of the tarvik process.
"""
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

PID = int(sys.argv[1])
APP_TITLE = "Tarvik"
failures = []
last_focus = [None]


def fail(where, what):
    failures.append(f"{where}: {what}")


def on_focus(event):
    if event.detail1:
        last_focus[0] = event.source


def pump(seconds):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def press(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)
    pump(0.35)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)
    pump(0.3)


def find_app():
    for _ in range(150):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == PID:
                    return app
            except Exception:
                pass
        time.sleep(0.1)
    raise SystemExit(f"no accessible application for pid {PID}")


def frame_of(app):
    for _ in range(100):
        for child in app:
            if child is not None and child.getRole() == pyatspi.ROLE_FRAME:
                return child
        time.sleep(0.1)
    raise SystemExit("the application has no frame")


def has(obj, state):
    return obj.getState().contains(state)


def identity(obj):
    path = []
    node = obj
    while node is not None and node.getRole() != pyatspi.ROLE_APPLICATION:
        path.append(node.getIndexInParent())
        node = node.parent
    return (obj.getRoleName(), obj.name, tuple(reversed(path)))


def describe(obj):
    return f"{obj.getRoleName()} {obj.name!r}"


def actions(obj):
    try:
        action = obj.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def labels_of(obj):
    """The names of the objects that label obj (a combo box's name is its value)."""
    names = []
    for relation in obj.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return [n for n in names if n.strip()]


def check_focused(where, obj):
    """The object the focus event named, as a reader would announce it."""
    if not obj.name.strip():
        fail(where, f"focus on an unnamed {obj.getRoleName()}")
    if not has(obj, pyatspi.STATE_FOCUSED):
        fail(where, f"{describe(obj)} got the focus event but does not say FOCUSED")
    if obj.getRole() == pyatspi.ROLE_COMBO_BOX and not labels_of(obj):
        fail(where, f"{describe(obj)} names only its value; no label says what it chooses")
    if obj.description and obj.description.strip() == obj.name.strip():
        fail(where, f"{describe(obj)}: the description repeats the name")
    node = obj.parent
    while node is not None and node.getRole() != pyatspi.ROLE_APPLICATION:
        if has(node, pyatspi.STATE_FOCUSED):
            fail(where, f"{describe(node)} above {describe(obj)} also says FOCUSED")
        node = node.parent


def walk_tree(root):
    """Every showing object below root, with its nearest named ancestor."""
    stack = [(root, None)]
    while stack:
        obj, named = stack.pop()
        if obj is None:
            continue
        yield obj, named
        if not has(obj, pyatspi.STATE_SHOWING) and obj is not root:
            continue
        here = obj if obj.name.strip() else named
        for child in reversed(list(obj)):
            stack.append((child, here))


def check_tree(where, frame, attempts=5):
    """check_tree_once, read again when the screen rebuilt itself under the reading (the ping
    monitor does, once a second): an object that went away mid-walk answers with an error or an
    empty name, which says nothing about the window. A fault counts when every reading finds it."""
    found = None
    for attempt in range(attempts):
        mark = len(failures)
        try:
            found = check_tree_once(where, frame)
        except GLib.Error as gone:
            del failures[mark:]
            print(f"  ({where}: read again, {gone.message})")
            pump(0.3)
            continue
        if len(failures) == mark or attempt == attempts - 1:
            return found
        print(f"  ({where}: read again after {len(failures) - mark} findings)")
        del failures[mark:]
        pump(0.3)
    raise SystemExit(f"{where}: the tree kept changing under every reading")


def check_tree_once(where, frame):
    """Names, option groups, charts and indicators of what the window shows now."""
    groups = {}
    found = {"charts": [], "links": [], "names": []}
    for obj, named in walk_tree(frame):
        role = obj.getRole()
        showing = has(obj, pyatspi.STATE_SHOWING)
        if not showing:
            continue
        found["names"].append(obj.name)
        if has(obj, pyatspi.STATE_FOCUSABLE) and not obj.name.strip():
            fail(where, f"focusable {obj.getRoleName()} without a name")
        if role == pyatspi.ROLE_RADIO_BUTTON:
            key = identity(named) if named is not None else None
            groups.setdefault(key, (named, []))[1].append(obj)
        elif role == pyatspi.ROLE_CHART:
            found["charts"].append(obj)
            if not obj.name.strip() or not obj.description.strip():
                fail(where, f"chart {obj.name!r} without a name and a summary "
                            f"({obj.description!r})")
        elif role == pyatspi.ROLE_LINK:
            found["links"].append(obj)
        if role in (pyatspi.ROLE_PROGRESS_BAR, pyatspi.ROLE_STATUS_BAR, pyatspi.ROLE_LEVEL_BAR):
            offered = [a for a in actions(obj) if a.lower() in ("increase", "decrease")]
            if offered:
                fail(where, f"{describe(obj)} offers {offered}")
    for key, (group, members) in groups.items():
        names = [m.name for m in members]
        if group is None or not group.name.strip():
            fail(where, f"options {names} are in no named group")
            continue
        checked = [m.name for m in members if has(m, pyatspi.STATE_CHECKED)]
        if len(checked) != 1:
            fail(where, f"group {group.name!r} {names} has {len(checked)} checked: {checked}")
        else:
            print(f"  group {group.name!r}: {names}, checked {checked[0]!r}")
    return found


def focus_now():
    return last_focus[0]


def walk_by_tab(where, limit=90):
    """Tab from where the focus is until it comes round again; what it stopped at, in order."""
    seen = []
    first = None
    for _ in range(limit):
        press("Tab")
        obj = focus_now()
        if obj is None:
            fail(where, "Tab gave no focus event")
            return seen
        try:
            key = identity(obj)
            if first is None:
                first = key
            elif key == first:
                return seen
            check_focused(where, obj)
        except GLib.Error:
            continue  # the screen rebuilt itself since the focus event: the next Tab tells
        seen.append(obj)
    fail(where, f"Tab did not come round within {limit} presses")
    return seen


def tab_to(where, name, limit=90, role=None):
    for _ in range(limit):
        press("Tab")
        obj = focus_now()
        if obj is not None and obj.name == name and (role is None or obj.getRole() == role):
            return obj
    fail(where, f"Tab never reached {name!r}")
    return None


def window_title(frame):
    return frame.name


def open_tile(frame, tile):
    """Opens a screen from the home screen by keyboard; its title, or None."""
    if tab_to("home", tile) is None:
        return None
    press("Return")
    pump(0.8)
    title = window_title(frame)
    obj = focus_now()
    suffix = f" \u2014 {APP_TITLE}"
    if not title.endswith(suffix) or title == APP_TITLE:
        fail(tile, f"the window title {title!r} does not name the screen")
        screen = tile
    else:
        screen = title[: -len(suffix)]
    if obj is None or not obj.name.strip():
        fail(screen, "opening the screen put the focus on nothing named")
    else:
        print(f"[{screen}] opened: title {title!r}, focus on {describe(obj)}", flush=True)
    return screen


def go_back(frame, screen, tile):
    press("Escape")
    pump(0.5)
    if window_title(frame) != APP_TITLE:  # a dialog or a nested screen: once more
        press("Escape")
        pump(0.5)
    if window_title(frame) != APP_TITLE:
        fail(screen, f"Esc left the title at {window_title(frame)!r}")
    obj = focus_now()
    if obj is None or obj.name != tile:
        fail(screen, f"back on the home screen the focus is on "
                     f"{describe(obj) if obj else None}, not the tile {tile!r}")


def walk_screen(frame, screen):
    stops = walk_by_tab(screen)
    print(f"  Tab: {[describe(o) for o in stops]}")
    return check_tree(screen, frame)


def ping_monitor(frame, screen):
    if tab_to(screen, "Host", role=pyatspi.ROLE_TEXT) is None:
        return
    press("ctrl+a")
    type_text("127.0.0.1")
    press("Return")  # starts watching
    pump(4.5)
    found = check_tree(screen + " (running)", frame)
    charts = found["charts"]
    print(f"  charts: {[(c.name, c.description) for c in charts]}")
    if len(charts) < 2:
        fail(screen, f"{len(charts)} charts while running, expected the line and the strip")
    if not any("probe" in c.description for c in charts):
        fail(screen, "no chart summary speaks of the probes")
    for prefix in ("Packet loss ", "Minimum ", "Average ", "Maximum ", "Jitter "):
        named = [n for n in found["names"] if n.startswith(prefix)]
        if not named:
            fail(screen, f"no figure named {prefix.strip()!r} ...")
        else:
            print(f"  figure: {named[0]!r}")
    for legend in ("answered", "no answer (loss)", "could not be sent"):
        if not any(n.startswith(legend) for n in found["names"]):
            fail(screen, f"the legend mark {legend!r} has no name")
    # Starting from the field locks it: the focus goes to the screen, not to the next control.
    obj = focus_now()
    if obj is None or obj.getRole() != pyatspi.ROLE_PANEL or obj.name != screen:
        fail(screen, f"after starting from the field the focus is on "
                     f"{describe(obj) if obj else None}, not the screen")
    # Tab round the running screen, which rebuilds itself once a second.
    stops = walk_by_tab(screen + " (running)")
    print(f"  Tab while running: {len(stops)} stops")
    # A second read a few seconds on: the summary follows what the chart shows.
    before = {c.name: c.description for c in charts}
    pump(2.5)
    after = {c.name: c.description for c in check_tree(screen + " (later)", frame)["charts"]}
    if before == after:
        fail(screen, f"the chart summaries did not change while probes came in: {after}")
    stop = tab_to(screen, "Stop ping")
    if stop is not None:
        press("Return")
        pump(0.5)


def settings(frame, screen, found):
    links = found["links"]
    privacy = [link for link in links if link.name == "Privacy policy"]
    if not privacy:
        fail(screen, f"no link named 'Privacy policy' (links: {[describe(x) for x in links]})")
        return
    link = privacy[0]
    if "https://" not in link.description:
        fail(screen, f"the privacy link's description {link.description!r} has no address")
    if not has(link, pyatspi.STATE_FOCUSABLE):
        fail(screen, "the privacy link cannot take the focus")
    if "jump" not in [a.lower() for a in actions(link)] and not actions(link):
        fail(screen, "the privacy link offers no action to open it")


TILES = [
    "Start Test", "Start Server", "Internet Speed", "Devices", "Ping Monitor", "Monitoring",
    "History", "Settings",
]


def main():
    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    app = find_app()
    frame = frame_of(app)
    pump(1.5)
    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(PID)],
                            capture_output=True, text=True).stdout.split()
    if window:
        subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], check=False)
    pump(0.5)
    if window_title(frame) != APP_TITLE:
        fail("home", f"window title {window_title(frame)!r}")
    print("[home]", flush=True)
    walk_screen(frame, "home")
    opened = 0
    for tile in TILES:
        screen = open_tile(frame, tile)
        if screen is None:
            continue
        opened += 1
        found = walk_screen(frame, screen)
        if tile == "Ping Monitor":
            ping_monitor(frame, screen)
        if tile == "Settings":
            settings(frame, screen, found)
        go_back(frame, screen, tile)
    if opened != len(TILES):
        fail("home", f"opened {opened} of {len(TILES)} screens")
    if failures:
        for failure in failures:
            print(f"FAIL {failure}")
        print(f"\n{len(failures)} failures")
        return 1
    print(f"\nall {opened} screens walked; nothing missing")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Reads the main window over AT-SPI as a screen reader does, started by ui_accessible_window (the
parent process, whose window has just run over IMG_0001.CRW, written, and f0013665.crw, which has
no file tail): the list's name and rows, the status bar's name, then Decode and Clear pressed, heard
as the rows' new names and the rows going. Exit status 77 when there is no AT-SPI bus to ask."""
import os
import sys
import time

SKIP = 77

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Gio, GLib
    import pyatspi
except (ImportError, ValueError) as error:
    print(f"skipped: {error}")
    sys.exit(SKIP)


def a11y_bus_starts():
    try:
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                      GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000, None)
        return True
    except GLib.Error as error:
        print(f"skipped: no accessibility bus: {error.message}")
        return False


def pump(seconds, until=lambda: False):
    """Lets events in for up to `seconds`, or until `until()` holds."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not until():
        while context.iteration(False):
            pass
        time.sleep(0.02)


def window_application():
    window_pid = os.getppid()
    found = []

    def look():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == window_pid and app.childCount > 0:
                found.append(app)
                return True
        return False

    pump(30, look)
    return found[0] if found else None


failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAILED: {what}")


def find(root, role, name=None):
    return pyatspi.findDescendant(
        root, lambda o: o.getRole() == role and (name is None or o.name == name))


def main():
    if not a11y_bus_starts():
        return SKIP
    app = window_application()
    if app is None:
        print("FAILED: the window never appeared on the accessibility bus")
        return 1

    queue = find(app, pyatspi.ROLE_LIST)
    if queue is None:
        print("FAILED: no list in the window")
        return 1
    check(queue.name == "Files to decode", f"the list's name: {queue.name!r}")
    rows = [queue.getChildAtIndex(i) for i in range(queue.childCount)]
    names = [row.name for row in rows]
    check(names == ["IMG_0001.CRW, written", "f0013665.crw, not written: no file tail found"],
          f"the rows' names: {names!r}")
    for index, row in enumerate(rows):
        check(row.getRole() == pyatspi.ROLE_LIST_ITEM, f"row {index}'s role: {row.getRoleName()}")
        check(row.getIndexInParent() == index, f"row {index}'s index: {row.getIndexInParent()}")
        check(row.parent.getRole() == pyatspi.ROLE_LIST, f"row {index}'s parent")
        states = row.getState()
        for state in (pyatspi.STATE_SELECTABLE, pyatspi.STATE_VISIBLE, pyatspi.STATE_SHOWING):
            check(states.contains(state), f"row {index} is not {state}")
    if len(rows) == 2:
        # The run leaves the last file selected.
        check(not rows[0].getState().contains(pyatspi.STATE_SELECTED), "row 0 is selected")
        check(rows[1].getState().contains(pyatspi.STATE_SELECTED), "row 1 is not selected")
        details = rows[1].description
        check(details.endswith(
            "f0013665.crw\nNot written: Failed to post-process - no file tail found."),
            f"row 1's description: {details!r}")
        # The rows lie one under the other inside the list.
        inside = queue.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        first, second = (row.queryComponent().getExtents(pyatspi.DESKTOP_COORDS) for row in rows)
        check(first.height > 0 and second.y == first.y + first.height, "the rows' places")
        check(inside.x <= first.x and first.y >= inside.y and
              second.y + second.height <= inside.y + inside.height, "the rows lie in the list")

    bar = find(app, pyatspi.ROLE_STATUS_BAR)
    check(bar is not None, "no status bar")
    if bar is not None:
        panels = bar.name.split(", ")
        check(panels[:2] == ["2 / 2", "Ready."] and panels[-1].startswith("Web "),
              f"the status bar's name: {bar.name!r}")

    # Pressed as a screen reader's user would: Decode, heard as each row losing its mark when the
    # run starts and taking its new one; then Clear, heard as each row going.
    removed = []
    renamed = []
    rows_renamed = {}

    def heard(event):
        if event.type.startswith("object:children-changed:remove") and event.source == queue:
            removed.append(event.detail1)
        elif event.type.startswith("object:property-change:accessible-name"):
            if event.source == bar:
                renamed.append(event.any_data)
            elif event.source.getRole() == pyatspi.ROLE_LIST_ITEM:
                rows_renamed.setdefault(event.source.getIndexInParent(), []).append(event.any_data)

    events = ("object:children-changed", "object:property-change:accessible-name")
    pyatspi.Registry.registerEventListener(heard, *events)
    # The window learns of the listener through the registry before it sends such events.
    pump(1)
    find(app, pyatspi.ROLE_PUSH_BUTTON, "Decode").queryAction().doAction(0)
    pump(20, lambda: renamed and renamed[-1].startswith("2 / 2, Ready."))
    check(rows_renamed.get(1) == ["f0013665.crw", "f0013665.crw, not written: no file tail found"],
          f"row 1's names heard during the run: {rows_renamed.get(1)!r}")
    check(rows_renamed.get(0) == ["IMG_0001.CRW", "IMG_0001.CRW, written"],
          f"row 0's names heard during the run: {rows_renamed.get(0)!r}")

    renamed.clear()
    find(app, pyatspi.ROLE_PUSH_BUTTON, "Clear").queryAction().doAction(0)
    pump(10, lambda: len(removed) >= 2 and renamed)
    check(queue.childCount == 0, f"rows after Clear: {queue.childCount}")
    check(sorted(removed) == [0, 1], f"rows heard going: {removed!r}")
    if bar is not None:
        check(not bar.name.startswith("2 / 2"), f"the status bar after Clear: {bar.name!r}")
        check(renamed and renamed[-1] == bar.name, f"the status bar's names heard: {renamed!r}")
    pyatspi.Registry.deregisterEventListener(heard, *events)
    return 1 if failures else 0


sys.exit(main())

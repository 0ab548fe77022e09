#!/usr/bin/env python3
"""A drawing application's window for the tool-switching tests.

A "Home" and a "Draw" tab; on "Draw" a pen toggle that is on and "Eraser" and "Lasso Select"
buttons that take over from the pen, as a drawing program's tools do. With --controls N the Home
page also holds N plain buttons, for a tree of realistic size. Everything that happens to the window
is printed on standard output, one line each: "ready", "tab Draw", "pen on", "clicked Eraser",
"key Alt+x", "key Escape".
"""
import argparse
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(text):
    print(text, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("title")
    parser.add_argument("--controls", type=int, default=0)
    args = parser.parse_args()

    win = Gtk.Window(title=args.title)
    win.connect("destroy", Gtk.main_quit)
    notebook = Gtk.Notebook()
    win.add(notebook)

    home = Gtk.FlowBox()
    for i in range(args.controls):
        home.add(Gtk.Button(label="Control %d" % i))
    notebook.append_page(home, Gtk.Label(label="Home"))

    draw = Gtk.Box(spacing=4)
    pen = Gtk.ToggleButton(label="Pen: Red, 0.25 mm")
    pen.set_active(True)
    eraser = Gtk.Button(label="Eraser")
    lasso = Gtk.Button(label="Lasso Select")
    for w in (pen, eraser, lasso):
        draw.pack_start(w, False, False, 0)
    notebook.append_page(draw, Gtk.Label(label="Draw"))

    def on_tool(button):
        pen.set_active(False)
        say("clicked " + button.get_label())

    eraser.connect("clicked", on_tool)
    lasso.connect("clicked", on_tool)
    pen.connect("toggled", lambda b: say("pen " + ("on" if b.get_active() else "off")))
    notebook.connect("switch-page", lambda nb, page, n: say("tab " + nb.get_tab_label_text(page)))

    def on_key(_w, event):
        name = Gdk.keyval_name(event.keyval) or "?"
        if name.startswith("Alt"):
            return False
        alt = "Alt+" if event.state & Gdk.ModifierType.MOD1_MASK else ""
        say("key " + alt + name)
        return False

    win.connect("key-press-event", on_key)

    def on_map(_w, _e):
        # No window manager: take the keyboard focus ourselves, as a window in front has it.
        win.get_window().focus(Gdk.CURRENT_TIME)
        GLib.timeout_add(50, lambda: say("ready") or False)
        return False

    win.connect("map-event", on_map)
    win.show_all()
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())

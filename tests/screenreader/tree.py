# What a client of the accessibility bus sees of the running game, without a
# screen reader: run by tree.sh with the game started in a play folder whose
# task is КОЛБА and whose dictionary is КОЛ, ЛОБ and many words that the
# task cannot make.
# - The main window's tree is small: the hidden pool, which holds the whole
#   dictionary, is not in it.
# - A turn played through the buttons' actions (К, О, Л, Ok) reaches the
#   bus as two new rows of the named-words list, КОЛ and the computer's ЛОБ.
# - The dictionary window's list gives its row count and any row by its
#   index at once, without a child per row made up front.
#   /usr/bin/python3 tree.py WORD-COUNT LAST-WORD
import warnings
import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The interface getters are deprecated in favour of casts PyGObject lacks.
warnings.filterwarnings("ignore", category=DeprecationWarning)

words, last_word = int(sys.argv[1]), sys.argv[2]
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        failures.append(what)


def pump(seconds):
    """Dispatches the bus's messages for a while."""
    context = GLib.MainContext.default()
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def wait_for(find, seconds=60):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        found = find()
        if found:
            return found
        pump(0.2)
    return None


def children(obj):
    try:
        return [c for c in (obj.get_child_at_index(i) for i in range(obj.get_child_count())) if c]
    except GLib.Error:
        return []


def is_table(obj):
    return obj.get_role() in (Atspi.Role.TABLE, Atspi.Role.TREE_TABLE, Atspi.Role.LIST, Atspi.Role.LIST_BOX)


def walk(obj, visit):
    """Every object below obj; a table's rows are not walked into."""
    for c in children(obj):
        visit(c)
        if not is_table(c):
            walk(c, visit)


def named(root, name, roles=None):
    found = []
    walk(root, lambda o: found.append(o) if o.get_name() == name and (not roles or o.get_role() in roles) else None)
    return found[0] if found else None


def rows(table):
    t = table.get_table_iface()
    return t.get_n_rows() if t else table.get_child_count()


def row_name(table, row):
    t = table.get_table_iface()
    cell = t.get_accessible_at(row, 0) if t else table.get_child_at_index(row)
    return cell.get_name() if cell else None


def press(obj):
    obj.get_action_iface().do_action(0)


desktop = Atspi.get_desktop(0)
app = wait_for(lambda: next((a for a in children(desktop) if a.get_name() == "kalmor"), None))
if not app:
    print("FAIL: the game is not on the accessibility bus")
    sys.exit(1)
main = wait_for(lambda: next((w for w in children(app) if w.get_name() == "Kalmor"), None))
if not main:
    print("FAIL: no main window on the bus")
    sys.exit(1)

# ---- the main window: small, and no list as long as the dictionary
objects, longest = [0], [0]
def count(o):
    objects[0] += 1
    if is_table(o):
        longest[0] = max(longest[0], rows(o))
walk(main, count)
check(objects[0] < 200, "the main window shows %d objects (its controls, no pool)" % objects[0])
check(longest[0] < words, "its longest list has %d rows, fewer than the dictionary's %d" % (longest[0], words))

# ---- a turn: two new rows on the bus
entered = wait_for(lambda: named(main, "Названные слова"))
check(entered is not None, "the named-words list is on the bus")
events = []
# TREE_DEBUG=1 prints every event from the game.
def on_event(event):
    if os.environ.get("TREE_DEBUG"):
        print("event", event.type, event.source.get_role_name() if event.source else None, event.source.get_name() if event.source else None, event.detail1, event.detail2, flush=True)
    if event.source and event.source.get_name() == "Названные слова":
        events.append(event.type)
listener = Atspi.EventListener.new(on_event)
for kind in ("object:row-inserted", "object:children-changed", "object:"):  # "object:" for TREE_DEBUG
    listener.register(kind)
pump(0.5)
for letter in ("К", "О", "Л", "Ok"):
    button = named(main, letter, (Atspi.Role.PUSH_BUTTON,))
    check(button is not None, "the button %s is on the bus" % letter)
    if button:
        press(button)
        pump(0.5)
got = wait_for(lambda: rows(entered) == 2 and len(events) >= 2 and events, 30) or events
check(rows(entered) == 2, "the named-words list has %d rows after a turn (2: КОЛ, ЛОБ)" % rows(entered))
check(row_name(entered, 0) == "КОЛ" and row_name(entered, 1) == "ЛОБ",
      "its rows are %s, %s" % (row_name(entered, 0), row_name(entered, 1)))
inserted = [e for e in got if e.startswith("object:row-inserted") or e.startswith("object:children-changed:add")]
check(len(inserted) >= 2, "the bus told of the new rows: %s" % (got,))

# ---- the dictionary window
press(named(main, "Словарь", (Atspi.Role.PUSH_BUTTON,)))
dialog = wait_for(lambda: next((w for w in children(app) if w.get_name() == "Словарь"), None))
check(dialog is not None, "the dictionary window is on the bus")
if dialog:
    table = wait_for(lambda: named(dialog, "Словарь"))
    check(table is not None and is_table(table), "its list is a table or list on the bus")
    if table:
        start = time.monotonic()
        n, last = rows(table), row_name(table, words - 1)
        check(n == words, "it has %d rows (the dictionary: %d)" % (n, words))
        check(last == last_word, "its last row, asked by index, is %s (%s)" % (last, last_word))
        print("asked in %.0f ms" % ((time.monotonic() - start) * 1000))
sys.exit(1 if failures else 0)

#!/usr/bin/env bash
# The window program on small and scaled screens (Xvfb), read back over X:
#   - every window (main, note, read-in chooser, rename, search, a message box) opens inside the
#     screen, with its button band drawn and every button in it;
#   - the main and note windows tell the window manager they can be resized, and a larger
#     window shows a larger teal list (main) or a larger note (note window);
#   - the message box is wide enough for its caption;
#   - every button of every window lies inside the window and the screen, as a screen reader
#     reads it (AT-SPI); on a screen smaller than a window's smallest size, inside once the
#     window's scroll bars are moved;
#   - the main and note windows' sizes the user gave come back at the next start, kept in the user's
#     config folder and not in the collection; a kept size larger than the screen is fitted.
# With KORVANI_SHOTS set to a folder and ImageMagick's import at hand, each case is saved there.
#
# usage: windows-fit-screens.sh KORVANI-WINDOW
set -euo pipefail
export LC_ALL=C

program=$(realpath "$1")
# The system's own, which has the AT-SPI bindings.
py=/usr/bin/python3
[[ -x $py ]] || py=python3
for tool in Xvfb xdotool xwininfo xprop xwd "$py" dbus-run-session gdbus; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is needed (make test installs it)"
        exit 77
    fi
done
if ! "$py" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null; then
    echo "SKIP: the AT-SPI bindings (gir1.2-atspi-2.0) are needed (make test installs them)"
    exit 77
fi
# A session bus of our own, which the accessibility bus starts on and ends with.
if [[ -z ${KORVANI_FIT_OWN_BUS:-} ]]; then
    KORVANI_FIT_OWN_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
make_scratch

# What the screen shows of one window, from a dump of the whole screen: where its dark teal
# band lies, how many controls stand in the band, and the box around its teal fields and lists
# or (with "white") around its white note.
cat >"$scratch/look.py" <<'EOF'
import struct, sys
path, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:6])
fill = sys.argv[6] if len(sys.argv) > 6 else "teal"
data = open(path, "rb").read()
f = struct.unpack(">25I", data[:100])
size, width, height, order, bpp, stride, ncolors = f[0], f[4], f[5], f[7], f[11], f[12], f[19]
step = bpp // 8
assert step in (3, 4), f
pixels = data[size + 12 * ncolors:]
def at(px, py):
    i = py * stride + px * step
    v = int.from_bytes(pixels[i:i + step], "little" if order == 0 else "big")
    return (v >> 16 & 255, v >> 8 & 255, v & 255)
x1, y1 = min(x + w, width), min(y + h, height)
band = [py for py in range(y, y1) if at(x + 8, py) == (0, 64, 64)]
if not band:
    print("no-band 0 0 0 0 0 0")
    sys.exit()
# A row through the buttons' faces above their images, which may hold the band's colour.
mid = band[0] + int((band[-1] - band[0]) * 0.32)
row = [at(px, mid) for px in range(x, x1)]
last = max(i for i, c in enumerate(row) if c == (0, 64, 64))
# Buttons stand well apart and are wide; a gap of a few pixels is a button's image showing the
# band's colour, a narrow run its outline.
runs, gap = [], 99
for c in row[3:last + 1]:
    if c == (0, 64, 64):
        gap += 1
        continue
    if gap >= 12:
        runs.append(0)
    runs[-1] += gap + 1 if gap < 12 else 1
    gap = 0
buttons = sum(1 for r in runs if r >= 40)
colour = (0, 128, 128) if fill == "teal" else (255, 255, 255)
xs, ys = [], []
for py in range(y, band[0], 2):
    for px in range(x, x1, 2):
        if at(px, py) == colour:
            xs.append(px)
            ys.append(py)
box = (max(xs) - min(xs), max(ys) - min(ys)) if xs else (0, 0)
print("band", band[0], band[-1], buttons, box[0], box[1])
EOF

cat >"$scratch/buttons.py" <<'EOF'
# Where a window's buttons lie on the screen, as an assistive technology reads them (AT-SPI).
#   probe.py PID TITLE X Y W H SCREEN_W SCREEN_H [--scroll] NAME...
# X Y W H: the window's area on the screen, read over X. Each named button must be shown,
# wholly inside that area and the screen; with --scroll, a button out of sight may be
# brought into it with the window's scroll bars. Prints one line per button; exits 1 on a fault.
import sys, time
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

pid, title = int(sys.argv[1]), sys.argv[2]
wx, wy, ww, wh, sw, sh = map(int, sys.argv[3:9])
rest = sys.argv[9:]
scroll = rest[:1] == ["--scroll"]
names = rest[1:] if scroll else rest

def window():
    desk = Atspi.get_desktop(0)
    for i in range(desk.get_child_count()):
        app = desk.get_child_at_index(i)
        if app is None or app.get_process_id() != pid:
            continue
        for j in range(app.get_child_count()):
            w = app.get_child_at_index(j)
            if w is not None and w.get_name() == title:
                return w
    return None

def descendants(a):
    for i in range(a.get_child_count()):
        c = a.get_child_at_index(i)
        if c is not None:
            yield c
            yield from descendants(c)

def showing(a):
    return a.get_state_set().contains(Atspi.StateType.SHOWING)

for _ in range(100):
    win = window()
    if win is not None:
        break
    time.sleep(0.1)
else:
    print(f"FAIL: no window {title!r} of process {pid} over AT-SPI")
    sys.exit(1)

frame = win.get_extents(Atspi.CoordType.SCREEN)
ratio = ww / frame.width if frame.width > 0 else 1.0

def places():
    out = {}
    for a in descendants(win):
        if a.get_role() == Atspi.Role.PUSH_BUTTON and showing(a):
            e = a.get_extents(Atspi.CoordType.SCREEN)
            out[a.get_name()] = (round(wx + (e.x - frame.x) * ratio),
                                 round(wy + (e.y - frame.y) * ratio),
                                 round(e.width * ratio), round(e.height * ratio))
    return out

def inside(p):
    x, y, w, h = p
    return (w > 0 and h > 0 and x >= max(wx, 0) and y >= max(wy, 0)
            and x + w <= min(wx + ww, sw) and y + h <= min(wy + wh, sh))

seen = places()
reached = {n for n, p in seen.items() if inside(p)}
# The window's own scroll bars: those nearest it, not those of a list or the note inside.
def bars_of(a, depth):
    for i in range(a.get_child_count()):
        c = a.get_child_at_index(i)
        if c is None:
            continue
        if c.get_role() == Atspi.Role.SCROLL_BAR and showing(c):
            yield depth, c
        yield from bars_of(c, depth + 1)
found = list(bars_of(win, 0))
bars = [b for d, b in found if d == min(d for d, _ in found)] if found else []
if scroll and bars:
    for ends in ((min, max), (max, min), (min, min), (max, max)):  # ends at the bottom right
        for bar, end in zip(bars, ends):
            v = bar.get_value_iface()
            v.set_current_value(end(v.get_minimum_value(), v.get_maximum_value()))
        time.sleep(0.3)
        for n, p in places().items():
            if inside(p):
                reached.add(n)
faults = 0
for n in names:
    where = seen.get(n)
    print(f"{title}: {n!r} at {where}" + ("" if n in reached else " OUT OF REACH"))
    if n not in reached:
        faults += 1
extra = sorted(set(seen) - set(names))
if extra:
    print(f"{title}: buttons not expected: {extra}")
    faults += 1
print(f"{title}: {len(bars)} scroll bars")
sys.exit(1 if faults else 0)
EOF

# Waits, at most 10 seconds, until no window has the title $1.
gone() {
    local _
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || { sleep 0.3; return 0; }
        sleep 0.1
    done
    fail "$case: $1 stayed open"
}
# x y width height of a window, on the screen.
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print x, y, w, h}'
}
shot() {
    if [[ -n ${KORVANI_SHOTS:-} ]] && command -v import >/dev/null; then
        import -window root "$KORVANI_SHOTS/$1.png"
    fi
}

# Checks that window $2 (named $1) lies within the screen and shows $3 controls in its band;
# prints its look.
check_window() {
    local name=$1 id=$2 buttons=$3 fill=${4:-teal}
    sleep 1  # painted
    read -r x y w h < <(geometry "$id")
    ((x >= 0 && y >= 0 && x + w <= screen_w && y + h <= screen_h)) ||
        fail "$case: $name at $x,$y ${w}x$h is not inside the ${screen_w}x$screen_h screen"
    [[ $buttons == - ]] && { echo "0 0"; return 0; }  # its place alone
    xwd -root -silent >"$scratch/screen.xwd"
    read -r kind top bottom shown bw bh < <(python3 "$scratch/look.py" "$scratch/screen.xwd" \
        "$x" "$y" "$w" "$h" "$fill")
    [[ $kind == band ]] || fail "$case: $name at $x,$y ${w}x$h shows no button band"
    ((shown == buttons)) || fail "$case: $name shows $shown controls in its band, not $buttons"
    ((bottom < y + h)) || fail "$case: $name's band runs off the window"
    echo "$bw $bh"
}

# Checks over AT-SPI that window $2 (titled $1) shows exactly the buttons named after it, each
# inside the window and the screen; with "--scroll" first, once its scroll bars are moved.
check_buttons() {
    local title=$1 id=$2
    shift 2
    read -r x y w h < <(geometry "$id")
    "$py" "$scratch/buttons.py" "${pids[-1]}" "$title" "$x" "$y" "$w" "$h" "$screen_w" \
        "$screen_h" "$@" >"$scratch/buttons.out" 2>"$scratch/buttons.err" ||
        fail "$case: $(cat "$scratch/buttons.out" "$scratch/buttons.err")"
}

# Checks that the window manager may resize window $2 (named $1): its size hints give a
# minimum below any maximum.
check_resizable() {
    local hints
    hints=$(xprop -id "$2" WM_NORMAL_HINTS)
    read -r minw minh < <(sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p' \
        <<<"$hints") || true
    read -r maxw maxh < <(sed -n 's/.*maximum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p' \
        <<<"$hints") || true
    [[ -n $minw ]] || fail "$case: $1 gives no minimum size: $hints"
    if [[ -n ${maxw:-} ]]; then
        ((minw < maxw && minh < maxh)) || fail "$case: $1 cannot be resized: $hints"
    fi
}


desktop_home
export XDG_CONFIG_HOME=$scratch/config QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# The session bus starts its services in the environment the test began with: without this the
# accessibility bus puts its socket in the real user's ~/.cache, where every run meets it.
gvariant() { local s=${1//\\/\\\\}; printf "'%s'" "${s//\'/\\\'}"; }
gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.UpdateActivationEnvironment \
    "{'HOME': $(gvariant "$HOME"), 'XDG_RUNTIME_DIR': $(gvariant "$XDG_RUNTIME_DIR")}" \
    >/dev/null || fail "the session bus did not take the test's own home"

# The last case's screen is smaller than the smallest main, note and search windows: they fit
# it, and what they cannot show is scrolled to.
for case in 1600x1000@2 1024x600@1 1024x600@2; do
    size=${case%@*} scale=${case#*@}
    screen_w=${size%x*} screen_h=${size#*x}
    cramped=$([[ $case == 1024x600@2 ]] && echo 1 || true)
    scroll=(${cramped:+--scroll})
    start_display "$size"
    notes=$scratch/notes-$size-$scale
    mkdir -p "$notes"
    # A user of its own: no window size kept by an earlier case.
    export XDG_CONFIG_HOME=$scratch/config-$size-$scale
    # The accessibility bus, up before the program looks for it.
    address=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
        --method org.a11y.Bus.GetAddress) || fail "no accessibility bus"
    [[ $address == *"path=$XDG_RUNTIME_DIR/"* ]] ||
        fail "the accessibility bus is not in the test's own runtime folder: $address"
    # A first start makes the collection.
    (cd "$notes" && QT_SCALE_FACTOR=$scale exec "$program") >"$logs/first.log" 2>&1 &
    pids+=($!)
    window 'Korvani 1\.1' >/dev/null || fail "$case: no first start"
    kill -KILL "${pids[-1]}"
    wait "${pids[-1]}" 2>/dev/null || true
    unset 'pids[-1]'
    record 1 phone >>"$notes/dbase.dat"
    printf 'John 555-0142\r\n' >"$notes/1.dbs"
    sed -i 's/^filecount=.*/filecount=1\r/' "$notes/korvani.ini"

    (cd "$notes" && QT_SCALE_FACTOR=$scale exec "$program") >"$logs/run.log" 2>&1 &
    pids+=($!)
    main=$(window 'Korvani 1\.1') || fail "$case: no main window"
    check_resizable "the main window" "$main"
    check_buttons 'Korvani 1.1' "$main" "${scroll[@]}" 'Create New' 'Delete' 'Rename' \
        'Global Search' 'Quit'
    if [[ -n $cramped ]]; then
        check_window "main window" "$main" - >/dev/null
        shot "main-$size-scale$scale"
    else
        read -r lw lh < <(check_window "main window" "$main" 2)
        shot "main-$size-scale$scale"
        read -r x y w h < <(geometry "$main")
        xdotool windowsize --sync "$main" $((w + 100 * scale)) $((h - 40 * scale)) ||
            fail "$case: the main window was not resized"
        read -r lw2 lh2 < <(check_window "main window, resized" "$main" 2)
        ((lw2 >= lw + 90 * scale && lh2 <= lh - 30 * scale)) ||
            fail "$case: the lists of the resized main window are ${lw2}x$lh2, were ${lw}x$lh"
        check_buttons 'Korvani 1.1' "$main" 'Create New' 'Delete' 'Rename' 'Global Search' 'Quit'
        shot "main-$size-scale$scale-resized"
    fi

    keys "$main" alt+r
    rename=$(window 'Rename Keyword') || fail "$case: no rename dialog"
    sleep 0.6
    shot "rename-$size-scale$scale"
    check_window "rename dialog" "$rename" 2 >/dev/null
    check_buttons 'Rename Keyword' "$rename" 'OK' 'Quit'
    keys "$rename" alt+q
    gone 'Rename Keyword'

    keys "$main" alt+g
    search=$(window 'Search Results') || fail "$case: no search window"
    check_window "search window" "$search" "$([[ -n $cramped ]] && echo - || echo 1)" >/dev/null
    shot "search-$size-scale$scale"
    check_buttons 'Search Results' "$search" "${scroll[@]}" 'GO!' 'Quit'
    keys "$search" alt+q
    gone 'Search Results'

    sleep 0.5
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    xdotool type --delay 60 phone
    keys "$main" Return
    note=$(window 'View Note') || fail "$case: no note window"
    check_resizable "the note window" "$note"
    if [[ -n $cramped ]]; then
        shot "note-$size-scale$scale"
        check_window "note window" "$note" - >/dev/null
        check_buttons 'View Note' "$note" --scroll 'Find Text' 'Read in a File' 'Save' \
            'Print / FAX' 'Quit'
        shot "note-$size-scale$scale-scrolled"
    else
        check_buttons 'View Note' "$note" 'Find Text' 'Read in a File' 'Save' 'Print / FAX' 'Quit'
        read -r nw nh < <(check_window "note window" "$note" 5 white)
        shot "note-$size-scale$scale"
        read -r x y w h < <(geometry "$note")
        xdotool windowsize --sync "$note" $((w - 60 * scale)) $((h - 80 * scale)) ||
            fail "$case: the note window was not resized"
        read -r nw2 nh2 < <(check_window "note window, resized" "$note" 5 white)
        ((nw2 <= nw - 50 * scale && nh2 <= nh - 70 * scale)) ||
            fail "$case: the note of the resized note window is ${nw2}x$nh2, was ${nw}x$nh"
        check_buttons 'View Note' "$note" 'Find Text' 'Read in a File' 'Save' 'Print / FAX' 'Quit'
        shot "note-$size-scale$scale-smaller"
    fi

    keys "$note" alt+r
    chooser=$(window 'Read in Text File') || fail "$case: no read-in chooser"
    sleep 1
    shot "readin-$size-scale$scale"
    check_window "read-in chooser" "$chooser" - >/dev/null
    check_buttons 'Read in Text File' "$chooser" "${scroll[@]}" 'Read In' 'Quit'
    keys "$chooser" alt+q
    gone 'Read in Text File'

    keys "$note" alt+s
    box=$(window 'Information') || fail "$case: no box after Save"
    sleep 0.5
    read -r x y w h < <(geometry "$box")
    ((x >= 0 && y >= 0 && x + w <= screen_w && y + h <= screen_h)) ||
        fail "$case: the box at $x,$y ${w}x$h is not inside the screen"
    ((w >= 220 * scale)) || fail "$case: the box is $w pixels wide, too narrow for its caption"
    check_buttons 'Information' "$box" 'OK'
    shot "box-$size-scale$scale"
    keys "$box" Return

    stop_last TERM
    stop_display
    echo "ok: $case"
done
# Across starts: the size the user gives the main window comes back, from the config folder.
case=kept-size screen_w=1024 screen_h=600
start_display 1024x600
notes=$scratch/notes-1024x600-1
export XDG_CONFIG_HOME=$scratch/config-kept
sizes=$XDG_CONFIG_HOME/korvani/window-sizes
rm -f "$sizes"
listing() { find "$notes" -mindepth 1 -printf '%P %s %T@\n' | sort; }
listing >"$scratch/collection.before"
start() {
    (cd "$notes" && exec "$program") >"$logs/run.log" 2>&1 &
    pids+=($!)
    main=$(window 'Korvani 1\.1') || fail "$case: no main window"
    sleep 0.5
}
quit() {
    keys "$main" alt+q
    wait "${pids[-1]}" 2>/dev/null || true
    unset 'pids[-1]'
}
open_note() {
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    xdotool type --delay 60 phone
    keys "$main" Return
    note=$(window 'View Note') || fail "$case: no note window"
    sleep 0.5
}
start
read -r x y w h < <(geometry "$main")
xdotool windowsize --sync "$main" $((w + 70)) $((h - 50)) || fail "$case: no resize"
open_note
read -r _ _ nw nh < <(geometry "$note")
xdotool windowsize --sync "$note" $((nw + 40)) $((nh - 60)) || fail "$case: no note resize"
sleep 0.3
keys "$note" alt+q
gone 'View Note'
quit
[[ $(head -1 "$sizes") == '# Korvani window sizes' ]] || fail "$case: no sizes kept in $sizes"
listing | diff "$scratch/collection.before" - || fail "$case: the collection changed"
start
read -r _ _ w2 h2 < <(geometry "$main")
((w2 == w + 70 && h2 == h - 50)) || fail "$case: opened at ${w2}x$h2, not $((w + 70))x$((h - 50))"
open_note
read -r _ _ nw2 nh2 < <(geometry "$note")
((nw2 == nw + 40 && nh2 == nh - 60)) ||
    fail "$case: the note opened at ${nw2}x$nh2, not $((nw + 40))x$((nh - 60))"
keys "$note" alt+q
gone 'View Note'
quit
printf '# Korvani window sizes\nmain 3000x2000\n' >"$sizes"
start
check_buttons 'Korvani 1.1' "$main" 'Create New' 'Delete' 'Rename' 'Global Search' 'Quit'
read -r x y w h < <(geometry "$main")
((x >= 0 && y >= 0 && x + w <= screen_w && y + h <= screen_h)) ||
    fail "$case: a kept 3000 x 2000 opened at $x,$y ${w}x$h, not inside the screen"
shot "main-kept-size-larger-than-1024x600"
quit
# Closed at the size it opened at: the kept size stays as it was.
grep -qx 'main 3000x2000' "$sizes" || fail "$case: the kept size was rewritten: $(cat "$sizes")"
echo "ok: $case"
echo "PASS"

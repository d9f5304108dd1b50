#!/usr/bin/env python3
"""The browser game as a phone plays it: a real tracker (its own authority, its own SQLite
database) serves the web build at /play/, and Debian's Chromium, headless with SwiftShader's
WebGL at a phone's size with touch, opens it over its DevTools pipe. Checks that the farm is
drawn, that a touch drag moves the farmer, that the install registers and its session entries
reach the database, that a reload keeps coins and plots, that hiding the page sends a session
report, and that the deterministic autoplay ends as the native headless run does.

usage: web_game_test.py --tracker BIN --game BIN --play-dir DIR --make-cert SCRIPT --out DIR
Exit status 0 when every check holds, 1 when one fails, 77 when the web build or Chromium is
missing.
"""

import argparse
import base64
import json
import os
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from devtools_browser import Browser, spki_of  # noqa: E402  (the shared DevTools driver)

SECRET = "web-test-game-secret"
WIDTH, HEIGHT = 390, 844
# SwiftShader draws on the processor: a loaded two-core machine needs its time.
SLOW = 240
# What the browser's state may show other than the native headless run's, field by field.
DIFFERENT_BY_DESIGN = {
    "render": "the browser draws the farm; a headless run draws nothing, so only the browser's "
              "state has the renderer's figures",
    "sound": "the browser plays the game's sounds; a headless run plays nothing, so only the "
             "browser's state lists what was played",
}
# The browser's C library rounds sin, cos, atan2 and the like differently from the desktop's
# in the last bit, and the crowd's steering and the farmer's turns make that a different walk
# within the minute: these fields follow the walk. Frames, time, levels, the services and the
# settings must still agree.
DRIFT = "the browser's maths functions round differently in the last bit; the walk drifts"
for _field in ("coins", "carried", "harvests", "plotsBought", "objects", "slimes",
               "desktop.notice", "desktop.farmer"):
    DIFFERENT_BY_DESIGN[_field] = DRIFT
FAILURES = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        FAILURES.append(what)
    return condition


# Chromium's flags for the game: the new headless mode with WebGL 2 from SwiftShader.
GAME_FLAGS = ["--headless=new", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
              "--window-size=%d,%d" % (WIDTH, HEIGHT), "--hide-scrollbars",
              "--autoplay-policy=no-user-gesture-required"]


class Tracker:
    def __init__(self, binary, make_cert, play_dir, folder):
        pki = os.path.join(folder, "pki")
        subprocess.run([make_cert, pki], check=True, stdout=subprocess.DEVNULL)
        config = os.path.join(folder, "tracker.json")
        with open(config, "w") as file:
            json.dump({"games": [{"gameId": 42, "secretKey": SECRET}]}, file)
        self.db = os.path.join(folder, "tracker.sqlite3")
        self.stderr = open(os.path.join(folder, "tracker.err"), "w")
        self.process = subprocess.Popen(
            [binary, "--port", "0", "--cert", os.path.join(pki, "server.pem"), "--key",
             os.path.join(pki, "server.key"), "--config", config, "--db", self.db,
             "--play-dir", play_dir], stdout=subprocess.PIPE, stderr=self.stderr, text=True)
        line = self.process.stdout.readline().strip()
        if not line.startswith("listening on https://127.0.0.1:"):
            raise RuntimeError("the tracker did not start: " + line)
        self.base = line[len("listening on "):-len("/tracker")]
        self.spki = spki_of(os.path.join(pki, "server.pem"))

    def count(self, sql):
        """One figure of the tracker's database, read while it writes (WAL)."""
        connection = sqlite3.connect("file:%s?mode=ro" % self.db, uri=True, timeout=30)
        try:
            return connection.execute(sql).fetchone()[0]
        finally:
            connection.close()

    def wait_count(self, sql, at_least, timeout=60):
        deadline = time.time() + timeout
        value = 0
        while time.time() < deadline:
            value = self.count(sql)
            if value >= at_least:
                break
            time.sleep(0.5)
        return value

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)
        self.stderr.close()


def decode_png(data):
    """(width, height, rows of RGB tuples) of an 8-bit RGB or RGBA PNG, as Chromium writes it."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    position, chunks, header = 8, [], None
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        position += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("unexpected PNG layout")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[x] = (line[x] + predictor) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        previous = line
    return width, height, rows


def pixels(rows, test, top=0.0, bottom=1.0):
    """How many pixels between two heights (as shares of the picture) pass test."""
    picked = rows[int(len(rows) * top):int(len(rows) * bottom)]
    return sum(1 for r in picked for p in r if test(p))


def share(rows, test, top=0.0, bottom=1.0):
    """The share of the pixels between two heights that pass test."""
    picked = rows[int(len(rows) * top):int(len(rows) * bottom)]
    return pixels(rows, test, top, bottom) / max(sum(len(r) for r in picked), 1)


# The farm's ground is grass green; the first mountain is cyan (as its slimes).
def ground(p):
    r, g, b = p
    return g > 90 and g > r + 20 and g > b + 25


def cyan(p):
    r, g, b = p
    return r < 140 and g > 150 and b > 150


def shot(browser, path):
    data = base64.b64decode(browser.call("Page.captureScreenshot", {"format": "png"})["data"])
    with open(path, "wb") as file:
        file.write(data)
    return decode_png(data)


def open_phone(binary, spki, profile):
    os.makedirs(profile, exist_ok=True)
    browser = Browser(binary, spki, profile, GAME_FLAGS)
    browser.call("Emulation.setDeviceMetricsOverride",
                 {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": True})
    browser.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
    return browser


def state(browser):
    text = browser.evaluate("window.slimefarmTest ? window.slimefarmTest.state() : null")
    return text, (json.loads(text) if text else None)


def ready(browser, what, timeout=SLOW):
    return check(browser.wait_for("!!(window.slimefarmTest && window.slimefarmTest.ready)",
                                  timeout), what)


def finished(browser, timeout):
    return browser.wait_for("!!(window.slimefarmTest && window.slimefarmTest.finished)", timeout)


def drag(browser, start, end, steps=20, seconds=1.5):
    """One finger pressed at start, moved to end and held there, then lifted."""
    x, y = start
    browser.call("Input.dispatchTouchEvent",
                 {"type": "touchStart", "touchPoints": [{"x": x, "y": y, "id": 1}]})
    for i in range(1, steps + 1):
        px = start[0] + (end[0] - start[0]) * i / steps
        py = start[1] + (end[1] - start[1]) * i / steps
        browser.call("Input.dispatchTouchEvent",
                     {"type": "touchMove", "touchPoints": [{"x": px, "y": py, "id": 1}]})
        time.sleep(seconds / steps)
    time.sleep(seconds)
    browser.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})


def farmer_position(data):
    """Where the farmer is, when the state names it (the desktop's "farmer", [x, y, z])."""
    value = ((data or {}).get("desktop") or {}).get("farmer")
    return value if isinstance(value, list) and len(value) == 3 else None


def middle_difference(before, after):
    """The share of the picture's middle that changed: the camera follows the farmer."""
    _, height, rows_a = before
    _, _, rows_b = after
    changed = total = 0
    for y in range(height // 3, 2 * height // 3):
        for a, b in zip(rows_a[y], rows_b[y]):
            total += 1
            changed += sum(abs(i - j) for i, j in zip(a, b)) > 60
    return changed / max(total, 1)


def hide(browser):
    """The page hidden as a phone hides it (another tab in front); where the headless browser
    keeps it visible, the page is told so through the event a phone sends."""
    other = browser.call("Target.createTarget", {"url": "about:blank", "background": False})
    browser.call("Target.activateTarget", {"targetId": other["targetId"]})
    if browser.wait_for("document.visibilityState === 'hidden'", 5):
        print("note  the page is hidden behind another tab")
        return other["targetId"]
    print("note  the browser keeps the page visible; it is told it is hidden by its event")
    browser.evaluate("Object.defineProperty(document, 'visibilityState', {value: 'hidden', "
                     "configurable: true}); Object.defineProperty(document, 'hidden', {value: "
                     "true, configurable: true}); document.dispatchEvent(new Event("
                     "'visibilitychange')); true")
    return other["targetId"]


def native_state(game, folder):
    path = os.path.join(folder, "native-state.json")
    subprocess.run([game, "--headless", "--autoplay", "--seconds", "60", "--threads", "1",
                    "--seed", "1", "--offline", "--prefs", os.path.join(folder, "native.sqlite3"),
                    "--state-out", path], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=600)
    with open(path) as file:
        return file.read()


def flatten(value, prefix=""):
    """Every field of a state by its dotted path; lists are compared whole."""
    if isinstance(value, dict) and value:
        fields = {}
        for key, inner in value.items():
            fields.update(flatten(inner, prefix + key + "."))
        return fields
    return {prefix[:-1]: value}


def documented(path):
    return next((DIFFERENT_BY_DESIGN[p] for p in DIFFERENT_BY_DESIGN
                 if path == p or path.startswith(p + ".")), None)


def compare_states(browser_text, native_text):
    if browser_text.strip() == native_text.strip():
        check(True, "the browser's autoplay state is the native run's, byte for byte")
        return
    browser_fields = flatten(json.loads(browser_text))
    native_fields = flatten(json.loads(native_text))
    undocumented = 0
    for path in sorted(set(browser_fields) | set(native_fields)):
        here, there = browser_fields.get(path), native_fields.get(path)
        if here == there:
            continue
        reason = documented(path)
        if reason:
            print("note  %s differs (%s): browser %s, native %s" % (
                path, reason, json.dumps(here)[:120], json.dumps(there)[:120]))
        else:
            undocumented += 1
            check(False, "the autoplay state's %s is the native run's: browser %s, native %s"
                  % (path, json.dumps(here), json.dumps(there)))
    agreed = [p for p in native_fields if not documented(p)]
    check(undocumented == 0 and len(agreed) > 0,
          "the browser's autoplay state is the native run's in every field but those "
          "documented to differ (%d agree)" % len(agreed))


def run(args, folder):
    tracker = Tracker(args.tracker, args.make_cert, args.play_dir, folder)
    browser = None
    try:
        page = tracker.base + "/play/"
        # A minute of the built-in player online: the install registers, the run ends as a
        # closed app ends and its session entries reach the tracker.
        browser = open_phone(args.chromium, tracker.spki, os.path.join(folder, "phone"))
        browser.open(page + "?autoplay=1&seed=1&fps=60&fixedstep=1&seconds=60")
        ready(browser, "the page starts the game")
        # A new install's first frames: the farmer below the first (cyan) mountain, which a
        # phone's narrow picture shows at its left edge. The HUD's cyan counter is above 12 %
        # of the height, so only cyan below that is the mountain's.
        first = shot(browser, os.path.join(args.out, "first-frame.png"))
        check(share(first[2], ground, 0.12) > 0.1, "the farm's ground is drawn")
        check(pixels(first[2], cyan, 0.12) >= 100, "a slime mountain's cyan is drawn")
        check(finished(browser, 600), "a minute of autoplay runs to its end")
        _, played = state(browser)
        check(played is not None and played.get("coins", 0) > 0,
              "the built-in player earned coins: %s" % (played or {}).get("coins"))
        player = str(((played or {}).get("services") or {}).get("playerId") or "")
        check(player not in ("", "0", "None"), "the install got a player id: " + player)
        check(tracker.wait_count("SELECT COUNT(*) FROM players", 1) >= 1,
              "the install is registered in the tracker's database")
        check(tracker.wait_count("SELECT COUNT(*) FROM session_entries", 1) >= 1,
              "its session entries reach the tracker's database")

        # The same phone opens the page again: the save (IndexedDB) keeps coins and plots.
        browser.open(page)
        ready(browser, "the page starts again after a reload")
        _, again = state(browser)
        # Coins stay as they were; every plot bought stays bought (a start may open the next
        # plot of a finished row, natively too).
        had, has = (played or {}), (again or {})
        check(again is not None and has.get("coins") == had.get("coins"),
              "a reload keeps the coins: %s, then %s" % (had.get("coins"), has.get("coins")))
        check(again is not None and set(had.get("plotsBought") or []) <=
              set(has.get("plotsBought") or []) and had.get("plotsBought"),
              "a reload keeps the plots bought: %s, then %s" % (had.get("plotsBought"),
                                                               has.get("plotsBought")))
        time.sleep(2)
        before = shot(browser, os.path.join(args.out, "farm.png"))

        # A finger drags from the lower middle upwards: the joystick walks the farmer.
        _, standing = state(browser)
        drag(browser, (WIDTH / 2, HEIGHT * 0.7), (WIDTH / 2, HEIGHT * 0.45))
        time.sleep(1)
        after = shot(browser, os.path.join(args.out, "after-drag.png"))
        _, walked = state(browser)
        here, there = farmer_position(standing), farmer_position(walked)
        if here is not None and there is not None:
            check(here != there, "the touch drag moved the farmer: %s -> %s" % (here, there))
        else:
            check(middle_difference(before, after) > 0.05,
                  "the touch drag moved the farmer (the camera follows: the middle changed)")

        # Hiding the page is a phone's app going to the background: a session report.
        reports = "SELECT COUNT(*) FROM requests WHERE endpoint IN " \
                  "('updateSessionData', 'updateSession') AND status = 200"
        sent = tracker.count(reports)
        other = hide(browser)
        check(tracker.wait_count(reports, sent + 1) > sent, "hiding the page sends a session report")
        browser.call("Target.closeTarget", {"targetId": other})
        browser.close()
        browser = None

        # The deterministic run: a fresh phone, offline, one thread, fixed steps.
        browser = open_phone(args.chromium, tracker.spki, os.path.join(folder, "fresh-phone"))
        browser.open(page + "?autoplay=1&seed=1&fps=60&fixedstep=1&seconds=60&offline=1&threads=1")
        ready(browser, "the offline autoplay page starts")
        check(finished(browser, 600), "the offline autoplay runs its minute")
        shot(browser, os.path.join(args.out, "autoplay-end.png"))
        text, _ = state(browser)
        native = native_state(args.game, folder)
        with open(os.path.join(args.out, "autoplay-browser.json"), "w") as file:
            file.write(text or "")
        with open(os.path.join(args.out, "autoplay-native.json"), "w") as file:
            file.write(native)
        if check(text is not None, "the offline autoplay gives its state"):
            compare_states(text, native)
    finally:
        if browser:
            browser.close()
        tracker.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tracker", required=True)
    parser.add_argument("--game", required=True)
    parser.add_argument("--play-dir", required=True)
    parser.add_argument("--make-cert", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "")
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.play_dir, "index.html")):
        print("skipped: no web build in " + args.play_dir)
        return 77
    if not args.chromium:
        print("skipped: no chromium installed")
        return 77
    os.makedirs(args.out, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="web-game-")
    try:
        run(args, folder)
    except Exception as error:  # the test's own failure, reported with what was kept
        check(False, "the run ended early: %s" % error)
        for log in ["tracker.err", "chromium.log"]:
            path = os.path.join(folder, log)
            if os.path.exists(path):
                print("--- " + log + "\n" + open(path).read()[-3000:])
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("screenshots in " + args.out)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())

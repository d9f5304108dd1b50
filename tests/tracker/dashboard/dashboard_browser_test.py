#!/usr/bin/env python3
"""The dashboard as a person sees it: a real tracker seeded through its endpoints, Debian's
Chromium in headless mode driven over its DevTools pipe, every page opened, its charts and
tables checked and a screenshot of it kept.

usage: dashboard_browser_test.py --tracker BIN --make-cert SCRIPT --out DIR
Exit status 0 when every check holds, 1 when one fails, 77 when no Chromium is installed.
"""

import argparse
import base64
import datetime
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from devtools_browser import Browser  # noqa: E402  (the shared DevTools driver)

SECRET = "browser-test-game-secret"
PASSWORD = "browser test password"
FAILURES = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        FAILURES.append(what)
    return condition


class Tracker:
    def __init__(self, binary, make_cert, folder):
        self.folder = folder
        pki = os.path.join(folder, "pki")
        subprocess.run([make_cert, pki], check=True, stdout=subprocess.DEVNULL)
        hashed = subprocess.run([binary, "hash-password"], input=PASSWORD + "\n", text=True,
                                capture_output=True, check=True).stdout.strip()
        config = {"dashboardPasswordHash": hashed,
                  "games": [{"gameId": 42, "secretKey": SECRET,
                             "abTests": [{"id": 5, "groups": [{"id": 0, "weight": 1},
                                                              {"id": 1, "weight": 1}]}]}]}
        with open(os.path.join(folder, "config.json"), "w") as file:
            json.dump(config, file)
        self.stderr = open(os.path.join(folder, "tracker.err"), "w")
        self.process = subprocess.Popen(
            [binary, "--port", "0", "--cert", os.path.join(pki, "server.pem"),
             "--key", os.path.join(pki, "server.key"), "--config",
             os.path.join(folder, "config.json"), "--db", os.path.join(folder, "db.sqlite3")],
            stdout=subprocess.PIPE, stderr=self.stderr, text=True)
        line = self.process.stdout.readline().strip()
        if not line.startswith("listening on https://127.0.0.1:"):
            raise RuntimeError("the tracker did not start: " + line)
        self.port = int(line.rsplit(":", 1)[1].split("/")[0])
        self.base = "https://127.0.0.1:%d" % self.port
        self.context = ssl.create_default_context(cafile=os.path.join(pki, "ca.pem"))
        self.spki = self._spki(os.path.join(pki, "server.pem"))

    @staticmethod
    def _spki(certificate):
        # Chromium trusts this one server key and nothing else it would not trust anyway.
        key = subprocess.run(["openssl", "x509", "-in", certificate, "-pubkey", "-noout"],
                             capture_output=True, check=True).stdout
        der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key,
                             capture_output=True, check=True).stdout
        digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der,
                                capture_output=True, check=True).stdout
        return base64.b64encode(digest).decode()

    def report(self, endpoint, fields):
        form = [("clientApiVersion", "1.2"), ("secretKey", SECRET), ("gameId", "42")] + fields
        request = urllib.request.Request(self.base + "/tracker/" + endpoint,
                                         data=urllib.parse.urlencode(form).encode(),
                                         headers={"Content-Type":
                                                  "application/x-www-form-urlencoded"})
        with urllib.request.urlopen(request, context=self.context, timeout=30) as answer:
            return json.loads(answer.read())

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)
        self.stderr.close()


def seed(tracker):
    players = {}
    for device, model in [("device-a", "Phone A"), ("device-b", "Phone A"), ("device-c", "Phone B")]:
        # A right-to-left override in player text would show what follows it backwards.
        system = "Linux\u202eexe.txt" if device == "device-b" else "Linux"
        answer = tracker.report("initialize", [("deviceId", device), ("platform", "11"),
                                               ("deviceModel", model), ("deviceOs", system),
                                               ("lang", "English"), ("clientVersion", "1.4")])
        players[device] = str(answer["playerId"])
    for device, entries in [("device-a", [("a1", 30), ("a2", 90)]), ("device-b", [("b1", 60)]),
                            ("device-c", [("c1", 10)])]:
        data = {"impressionDataList": [{"k": k, "d": d, "i": "[]"} for k, d in entries]}
        tracker.report("updateSessionData", [("playerId", players[device]),
                                             ("sessionData", json.dumps(data))])
    for device in players:
        tracker.report("updatePlayerProgress", [("playerId", players[device]), ("progress", json.dumps(
            [{"stepName": "GameStart", "stepCount": 1, "stepDuration": 40, "status": 1}]))])
    tracker.report("updatePlayerProgress", [("playerId", players["device-a"]), ("progress", json.dumps(
        [{"stepName": "L001", "stepCount": 1, "stepDuration": 300, "status": 1}]))])
    for device, subscription, price, receipt in [("device-a", "0", "0.99", "FULLRECEIPT-A-7f3e"),
                                                 ("device-b", "1", "4.99", "FULLRECEIPT-B-9c2d")]:
        tracker.report("payment", [("playerId", players[device]), ("isSubscription", subscription),
                                   ("receipt", receipt), ("price", price), ("currency", "EUR"),
                                   ("userInitiated", "1")])
    # A game that sends a wrong secret: refused, and shown on the real-time page.
    form = [("clientApiVersion", "1.2"), ("secretKey", "not-the-secret"), ("gameId", "42"),
            ("playerId", players["device-a"]), ("sessionData", "{}")]
    request = urllib.request.Request(tracker.base + "/tracker/updateSessionData",
                                     data=urllib.parse.urlencode(form).encode(),
                                     headers={"Content-Type": "application/x-www-form-urlencoded"})
    try:
        urllib.request.urlopen(request, context=tracker.context, timeout=30)
    except urllib.error.HTTPError as refused:
        check(refused.code == 403, "a wrong secret is refused with 403")
    for model, initial, final in [("Phone A", "24", "58"), ("Phone B", "30", "50")]:
        tracker.report("performance", [("deviceModel", model), ("deviceOs", "Linux"),
                                       ("qualitySetting", "3"), ("initialFps", initial),
                                       ("finalFps", final)])
    return players


# Whether every canvas of the page has a drawn pixel: a chart that failed leaves it blank.
CANVASES_DRAWN = """(() => {
  const canvases = [...document.querySelectorAll('canvas')];
  return canvases.length > 0 && canvases.every(c => {
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) return true;
    return false;
  });
})()"""
TABLE_ROWS = "[...document.querySelectorAll('tr')].map(r => [...r.cells].map(c => c.textContent).join('|'))"


def wait_for_file(folder, prefix, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        done = [n for n in os.listdir(folder) if n.startswith(prefix) and not n.endswith(".crdownload")]
        if done:
            return True
        time.sleep(0.1)
    return False


def read_file(folder, prefix):
    name = next(n for n in os.listdir(folder) if n.startswith(prefix) and not n.endswith(".crdownload"))
    with open(os.path.join(folder, name), encoding="utf-8") as file:
        return file.read()


def sign_in(browser, base, password):
    browser.open(base + "/dashboard/login")
    browser.evaluate("document.querySelector('input[name=password]').value = %s;"
                     "document.querySelector('form.login').submit(); true" % json.dumps(password))
    time.sleep(0.3)
    browser.wait_for("document.readyState === 'complete'")
    return browser.evaluate("location.pathname")


def run(args, folder):
    tracker = Tracker(args.tracker, args.make_cert, folder)
    browser = None
    try:
        players = seed(tracker)
        today = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d")
        profile = os.path.join(folder, "profile")
        os.mkdir(profile)
        browser = Browser(args.chromium, tracker.spki, profile)
        base = tracker.base

        browser.open(base + "/dashboard/overview")
        check(browser.evaluate("location.pathname") == "/dashboard/login",
              "without a cookie the overview sends to the login page")
        for wrong in ["wrong password", SECRET]:
            check(sign_in(browser, base, wrong) == "/dashboard/login" and
                  "Wrong password" in browser.evaluate("document.body.textContent"),
                  "signing in with %s is refused" % ("the game secret" if wrong == SECRET else "a wrong password"))
        browser.call("Network.setCookie", {"name": "__Host-slimefarm_dashboard", "value": "0" * 64,
                                           "url": base + "/", "secure": True, "httpOnly": True})
        browser.open(base + "/dashboard/overview")
        check(browser.evaluate("location.pathname") == "/dashboard/login", "a forged cookie is refused")

        check(sign_in(browser, base, PASSWORD) == "/dashboard/overview", "the password signs in")
        expected = {
            # a's two pieces arrived together: one sitting, so three sessions and 190 s of play.
            "overview": [today + "|3|3|3|3|100.0 %|3|190"],
            "progress": ["GameStart|3|3|2", "L001|1|1|1"],
            "revenue": ["EUR|2|0.99|4.99|5.98", today + "|2|1|1|0|5.98 EUR", "EUR|5.98|3|2|1.99|2.99"],
            "quality": ["Phone A|1|24|58|0 / 0|3 (1)", "Phone B|1|30|50|0 / 0|3 (1)", "3|2"],
            "abtests": [],
            "retention": [today + "|3|\u2013|\u2013|\u2013|\u2013|\u2013|\u2013"],
            "realtime": ["403 code 3|1"],
            "export": ["session_entries|csv|jsonl", "requests|csv|jsonl"],
        }
        for page, rows in expected.items():
            browser.open(base + "/dashboard/" + page)
            check(browser.ready(), page + ": the figures loaded")
            if page != "export":  # a list of downloads, nothing to draw
                check(browser.evaluate(CANVASES_DRAWN), page + ": every chart drew")
            shown = browser.evaluate(TABLE_ROWS)
            for row in rows:
                check(row in shown, "%s: the table shows %s" % (page, row))
            if page in ("overview", "revenue"):
                first = browser.evaluate("document.querySelector('tbody tr').cells[0].textContent")
                check(first == today, "%s: the daily table starts with the newest day" % page)
            if page == "abtests":
                grouped = sum(int(r.split("|")[2]) for r in shown if r.startswith("5|"))
                check(grouped == 3, "abtests: the groups hold the three players")
                check(any(r.endswith("|too few players") for r in shown),
                      "abtests: a decision with three players is marked too few players")
            browser.screenshot(os.path.join(args.out, page + ".png"))

        # A filter narrows the figures to the players it names.
        group = browser.evaluate("fetch('/api/abtests').then(r => r.json()).then(d => d.groups[0])")
        browser.open(base + "/dashboard/retention")
        browser.ready()  # the filter's choices are filled in with the figures
        browser.evaluate("{ const f = document.getElementById('range'); f.elements.group.value = '5:%d';"
                         "f.submit(); } true" % group["abTestGroup"])
        # The old page stays ready until the filtered one replaces it.
        check(browser.wait_for("location.search.includes('group=5')") and browser.ready(),
              "retention: the filtered figures loaded")
        check("group=5%%3A%d" % group["abTestGroup"] in browser.evaluate("location.search") and
              browser.evaluate("document.getElementById('range').elements.group.value") ==
              "5:%d" % group["abTestGroup"], "retention: the filter is chosen in the form")
        shown = browser.evaluate(TABLE_ROWS)
        check(any(r.startswith("%s|%d|" % (today, group["players"])) for r in shown),
              "retention: the filtered install day holds the group's %d players" % group["players"])
        browser.screenshot(os.path.join(args.out, "retention-filtered.png"))
        browser.open(base + "/dashboard/retention?platform=99")
        check(browser.ready() and any(r.startswith(today + "|0|") for r in browser.evaluate(TABLE_ROWS)),
              "retention: a platform nobody plays on leaves the install day empty")

        # Any table saves as CSV; the export page streams the stored reports.
        downloads = os.path.join(folder, "downloads")
        os.mkdir(downloads)
        browser.allow_downloads(downloads)
        browser.evaluate("document.querySelector('a.csv').click(); true")
        check(wait_for_file(downloads, "retention.csv"), "retention: a table downloads as CSV")
        saved = read_file(downloads, "retention.csv")
        check(saved.startswith("Day,Installs counted,Returned,Rate"), "retention: the CSV holds the table")
        browser.open(base + "/dashboard/export")
        check(browser.ready(), "export: the page loaded")
        export_button = ("[...document.querySelectorAll('form.download')].find(f => f.action.includes("
                         "'table=session_entries') && f.action.includes('format=csv')).querySelector('button')"
                         ".click(); true")
        browser.evaluate(export_button)
        time.sleep(1)
        name = "session_entries-"
        check(not any(n.startswith(name) for n in os.listdir(downloads)),
              "export: nothing downloads before the confirmation")
        browser.evaluate("document.querySelector('input[name=agree]').checked = true; true")
        browser.evaluate(export_button)
        check(wait_for_file(downloads, name), "export: the stored session entries download")
        saved = read_file(downloads, name)
        check(saved.startswith("id,player_id,entry_key") and saved.count("\n") == 5,
              "export: the CSV holds a header and the four entries")

        browser.open(base + "/dashboard/players?q=device-b")
        check(browser.ready(), "players: the search answered")
        check(any(r.startswith(players["device-b"] + "|device-b|") for r in browser.evaluate(TABLE_ROWS)),
              "players: the search finds the device")
        browser.open(base + "/dashboard/players?id=" + players["device-b"])
        check(browser.ready(), "players: the player page loaded")
        text = browser.evaluate("document.body.textContent")
        check("4.99" in text and "9c2d" in text and "FULLRECEIPT" not in text,
              "players: the payment shows with its receipt masked")
        check("Linux[U+202E]exe.txt" in text and "\u202e" not in text,
              "players: a bidirectional control in player text is shown as its code")
        browser.screenshot(os.path.join(args.out, "players.png"))

        # Erasing one player, confirmed by typing its id.
        erased = players["device-c"]
        browser.open(base + "/dashboard/players?id=" + erased)
        check(browser.ready(), "players: the timeline loaded")
        check(any("|session|" in r for r in browser.evaluate(TABLE_ROWS)), "players: the timeline shows the session")
        browser.evaluate("{ const f = document.querySelector('form.erase'); f.elements.confirm.value = %s;"
                         "f.querySelector('button').click(); } true" % json.dumps(erased))
        check(browser.wait_for("document.body.dataset.exported === 'yes'") and
              wait_for_file(downloads, "player-" + erased + ".json"), "players: the player exports as JSON")
        copy = json.loads(read_file(downloads, "player-" + erased + ".json"))
        check(copy["players"][0]["device_id"] == "device-c" and len(copy["session_entries"]) == 1,
              "players: the export holds the player's rows")
        browser.evaluate("{ const f = document.querySelector('form.erase'); f.elements.confirm.value = '1';"
                         "f.querySelector('button.erase').click(); } true")
        check(browser.wait_for("document.body.dataset.erased === 'no'"), "players: a wrong confirmation erases nothing")
        browser.evaluate("{ const f = document.querySelector('form.erase'); f.elements.confirm.value = %s;"
                         "f.querySelector('button.erase').click(); } true" % json.dumps(erased))
        check(browser.wait_for("document.body.dataset.erased === 'yes'"), "players: the player is erased")
        browser.screenshot(os.path.join(args.out, "players-erased.png"))
        status = browser.evaluate("fetch('/api/timeline?id=%s').then(r => r.status)" % erased)
        check(status == 404, "players: nothing is left of the erased player")
        found = browser.evaluate("fetch('/api/search?q=device-').then(r => r.json()).then(d => d.players.length)")
        check(found == 2, "players: the other players stay")

        browser.call("Emulation.setDeviceMetricsOverride",
                     {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True})
        browser.open(base + "/dashboard/overview")
        check(browser.ready() and browser.evaluate(CANVASES_DRAWN), "phone width: the charts drew")
        check(browser.evaluate("document.documentElement.scrollWidth") <= 390,
              "phone width: nothing runs off the side of the page")
        browser.screenshot(os.path.join(args.out, "overview-phone.png"))
        browser.call("Emulation.clearDeviceMetricsOverride")

        browser.evaluate("document.querySelector('form.logout').submit(); true")
        time.sleep(0.3)
        browser.wait_for("document.readyState === 'complete'")
        check(browser.evaluate("location.pathname") == "/dashboard/login", "logging out ends on the login page")
        browser.open(base + "/dashboard/revenue")
        check(browser.evaluate("location.pathname") == "/dashboard/login", "after logout the pages are refused")
        status = browser.evaluate("fetch('/api/overview').then(r => r.status)")
        check(status == 401, "after logout the API is refused")
    finally:
        if browser:
            browser.close()
        tracker.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tracker", required=True)
    parser.add_argument("--make-cert", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "")
    args = parser.parse_args()
    if not args.chromium:
        print("skipped: no chromium installed")
        return 77
    os.makedirs(args.out, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="dashboard-browser-")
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

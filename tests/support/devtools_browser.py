"""Debian's Chromium driven over its DevTools pipe (--remote-debugging-pipe: JSON messages
ended by NUL on file descriptors 3 and 4), with nothing beyond Python's own library. The
browser tests of the dashboard and of the browser game share it.
"""

import base64
import json
import os
import subprocess
import time

def spki_of(certificate):
    """The base64 SHA-256 of a certificate's public key, for
    --ignore-certificate-errors-spki-list: Chromium then trusts that one server key."""
    key = subprocess.run(["openssl", "x509", "-in", certificate, "-pubkey", "-noout"],
                         capture_output=True, check=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key,
                         capture_output=True, check=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der,
                            capture_output=True, check=True).stdout
    return base64.b64encode(digest).decode()


# The dashboard's pages need no GPU; the game's canvas gets SwiftShader's WebGL instead.
PAGE_FLAGS = ["--headless", "--disable-gpu", "--window-size=1280,1800", "--hide-scrollbars"]
# Flags every run gets: a fresh profile, nothing fetched in the background.
COMMON_FLAGS = ["--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--remote-debugging-pipe"]


class Browser:
    """Chromium over --remote-debugging-pipe: JSON messages ended by NUL on fds 3 and 4."""

    def __init__(self, binary, spki, profile, flags=None):
        """`spki`: the one server key trusted beyond the system's; `profile`: a fresh folder;
        `flags`: how to run it (PAGE_FLAGS unless given)."""
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()
        flags = list(PAGE_FLAGS if flags is None else flags) + COMMON_FLAGS + [
            "--user-data-dir=" + profile, "--ignore-certificate-errors-spki-list=" + spki]
        # Chromium's sandbox cannot run as root; anyone else keeps it.
        if os.geteuid() == 0:
            flags.append("--no-sandbox")

        def wire():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        self.log = open(os.path.join(profile, "..", "chromium.log"), "w")
        self.process = subprocess.Popen([binary] + flags + ["about:blank"], pass_fds=(3, 4),
                                        preexec_fn=wire, stdout=self.log, stderr=self.log)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.buffer = b""
        self.next_id = 0
        self.session = None
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")
        self.call("Network.enable")

    def call(self, method, params=None, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.time() + timeout
        while time.time() < deadline:
            while b"\0" not in self.buffer:
                chunk = os.read(self.from_browser, 1 << 16)
                if not chunk:
                    raise RuntimeError("Chromium closed its pipe")
                self.buffer += chunk
            raw, self.buffer = self.buffer.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(method + ": " + json.dumps(answer["error"]))
                return answer.get("result", {})
        raise RuntimeError(method + " got no answer")

    def allow_downloads(self, folder):
        session, self.session = self.session, None
        try:
            self.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
        finally:
            self.session = session

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            raise RuntimeError("script failed: " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                if self.evaluate(expression):
                    return True
            except RuntimeError:
                pass  # the page is being replaced
            time.sleep(0.1)
        return False

    def open(self, url):
        self.call("Page.navigate", {"url": url})
        self.wait_for("document.readyState === 'complete'")

    def ready(self):
        # The page's script marks the body once every figure is drawn (or failed).
        return self.wait_for("document.readyState === 'complete' && "
                             "document.body && document.body.dataset.ready") and \
            self.evaluate("document.body.dataset.ready") == "yes"

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True})
        with open(path, "wb") as file:
            file.write(base64.b64decode(data["data"]))

    def close(self):
        try:
            self.call("Browser.close", timeout=5)
        except RuntimeError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.log.close()

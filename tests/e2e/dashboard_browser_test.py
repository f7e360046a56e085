#!/usr/bin/env python3
"""The dashboard in a real browser: lanbeam-server started on loopback with
a few hosts (one of them stale, one with a hostile version text), then
Debian's chromium, headless and at a phone's width, reads the page, filters,
sorts, opens a host's history, once with scripts disabled, and leaves a
screenshot beside the build.

    dashboard_browser_test.py LANBEAM_SERVER SCREENSHOT_DIR
"""
import os
import re
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

server_binary, screenshot_dir = sys.argv[1], sys.argv[2]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, file=sys.stderr)


class Server:
    def __init__(self, folder):
        self.folder = folder
        self.config = os.path.join(folder, "lanbeam-server.ini")
        with open(self.config, "w") as f:
            f.write("[Server]\nListen = 127.0.0.1:0\nDashboard = 127.0.0.1:0\nAuth = none\n"
                    f"Database = {folder}/lanbeam.db\nCredentials = {folder}/credentials\nStaleAfter = 3600\n")
        self.log = open(os.path.join(folder, "server.log"), "w+")

    def start(self):
        self.log.seek(0, os.SEEK_END)
        begin = self.log.tell()
        self.process = subprocess.Popen([server_binary, "--config", self.config], stderr=self.log,
                                        env={"PATH": os.environ.get("PATH", ""), "NO_COLOR": "1"})
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            self.log.seek(begin)
            found = re.search(r"taking reports on [^ ]*:(\d+)/\S*, dashboard on [^ ]*:(\d+)/", self.log.read())
            if found:
                self.intake, self.dashboard = int(found[1]), int(found[2])
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        self.log.seek(0)
        sys.exit("lanbeam-server did not start:\n" + self.log.read())

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=20)

    def report(self, query):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.intake}/update?{query}", timeout=10) as answer:
            return answer.read().decode()


def browser(scripts):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=390,844", "--no-first-run", "--disable-extensions"):
        options.add_argument(argument)
    if not scripts:
        options.add_experimental_option("prefs", {"profile.managed_default_content_settings.javascript": 2})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def host_names(driver):
    return [a.text for a in driver.find_elements(By.CSS_SELECTOR, "tbody td:first-child a")]


with tempfile.TemporaryDirectory() as folder:
    server = Server(folder)
    server.start()
    try:
        for query in ("host=alpha&version=11.0.0&inet=10.0.0.1&ether=00:1a:2b:3c:4d:5e",
                      "host=beta&version=11.10.0&inet6=2001:db8::2",
                      "host=gamma&version=11.9.0&inet=192.0.2.7",
                      "host=old&version=%3Cb%3Ex%3C%2Fb%3E&inet=10.9.9.9",
                      "host=a-rather-long-host-name-for-a-narrow-screen.example.net&version=11.0.0"
                      "&inet6=2001:db8:aaaa:bbbb:cccc:dddd:eeee:ffff&inet6=fd00:1234:5678:9abc:def0:1234:5678:9abc"):
            check(server.report(query) == "ok", f"report {query}")
        # "old" last reported a day ago: written into the database while the
        # server is stopped, as the server itself would have kept it.
        server.stop()
        with sqlite3.connect(os.path.join(folder, "lanbeam.db")) as db:
            db.execute("UPDATE hosts SET last_seen = last_seen - 86400 WHERE name = 'old'")
        server.start()
        base = f"http://127.0.0.1:{server.dashboard}"

        driver = browser(scripts=True)
        try:
            driver.get(base + "/")
            names = host_names(driver)
            check(sorted(names) == names and len(names) == 5, f"five hosts by name: {names}")
            check(driver.find_element(By.ID, "count-stale").text == "1", "one stale host counted")
            stale_rows = driver.find_elements(By.CSS_SELECTOR, "tr.stale")
            check(len(stale_rows) == 1 and "old" in stale_rows[0].text and "stale" in stale_rows[0].text,
                  "the stale host is marked")
            check("<b>x</b>" in driver.find_element(By.TAG_NAME, "tbody").text,
                  "a hostile version is shown as text, not markup")
            check(not driver.find_elements(By.CSS_SELECTOR, "tbody b"), "no element made from a report")
            # A phone's width: nothing wider than the screen.
            overflow = driver.execute_script(
                "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
            check(overflow <= 0, f"no sideways scrolling at 390 px (overflow {overflow} px)")
            os.makedirs(screenshot_dir, exist_ok=True)
            shot = os.path.join(screenshot_dir, "dashboard-phone.png")
            driver.save_screenshot(shot)
            with open(shot, "rb") as f:
                check(f.read(8) == b"\x89PNG\r\n\x1a\n", "a screenshot was taken")

            driver.find_element(By.CSS_SELECTOR, "thead a[href*=\"sort=version\"]").click()
            names = host_names(driver)
            check(names.index("gamma") < names.index("beta"), f"11.9.0 sorts before 11.10.0: {names}")
            driver.find_element(By.CSS_SELECTOR, "thead a[href*=\"sort=version\"]").click()
            names = host_names(driver)
            check(names.index("beta") < names.index("gamma"), f"a second click turns the order round: {names}")

            driver.get(base + "/")
            driver.find_element(By.LINK_TEXT, "alpha").click()
            page = driver.find_element(By.TAG_NAME, "body").text
            check("first seen" in page and "10.0.0.1" in page, "the host page shows its history")
        finally:
            driver.quit()

        # Without scripts the form still filters: it is a plain GET.
        driver = browser(scripts=False)
        try:
            driver.get(base + "/")
            field = driver.find_element(By.ID, "q")
            field.send_keys("2001:DB8::2")
            field.send_keys(Keys.ENTER)
            deadline = time.monotonic() + 10
            while "q=" not in driver.current_url and time.monotonic() < deadline:
                time.sleep(0.05)
            check(host_names(driver) == ["beta"], f"filtering by an address finds its host: {host_names(driver)}")
            check(driver.find_element(By.ID, "q").get_attribute("value") == "2001:DB8::2", "the filter stays in the form")
        finally:
            driver.quit()
    finally:
        server.stop()

if failures:
    sys.exit(f"{len(failures)} check(s) failed")
print("dashboard checks passed; screenshot in", screenshot_dir)

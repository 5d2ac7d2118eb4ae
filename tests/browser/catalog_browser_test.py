#!/usr/bin/env python3
"""A collected catalog served by lighttpd and browsed in headless Chromium.

A fixture folder of 120 pictures (three folders, one holding a folder of a
long name, one photograph carrying a camera model in its EXIF data, one file
name holding markup) is collected by the built collector; scripts/serve
serves the catalog; Selenium drives the browser through the pages a visitor sees: the first visit, paging, grouping,
item pages and their navigation, the help and search forms, a WebM shot from
the video program, word and label searches, the taxonomy page, facet labels
and kept lists, request parameters carrying
script probes, a crawl of the first page's links three levels deep, and the
visual searches ("find similar" from the marks of a selection page, a cell's
feature button, relevance feedback). The command-line collector selects no
descriptors, so the fixture adds one colour feature table to the catalog,
computed with OpenCV. Screenshots go to the artefacts folder.

    catalog_browser_test.py --bin BUILD/bin --serve scripts/serve --artifacts DIR

Exits 77 (a skip for CTest) when Chromium, its driver or Selenium is missing.
"""

import argparse
import contextlib
import fcntl
import http.client
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
from concurrent.futures import ThreadPoolExecutor

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
# Seconds a test waits for the browser, the server or a page before it fails
# as hung: a bound on hanging, never a figure a loaded 2-core machine under
# the sanitizers can miss. What a page must do is checked by what it shows.
HANG_BOUND = 300
# The only fonts the browser lays the pages out with: the faces of the
# fonts-dejavu-core package that scripts/setup installs. Any other font a
# machine happens to have would wrap the lines differently, and the layout
# checks would pass or fail by the machine.
DEJAVU = "/usr/share/fonts/truetype/dejavu"
DEJAVU_FACES = ["DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf",
                "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"]
# Every family a page names (Verdana, Arial, ...) falls back to the
# generic families, which these faces stand for.
GENERIC_FAMILIES = {"sans-serif": "DejaVu Sans", "sans": "DejaVu Sans", "serif": "DejaVu Serif",
                    "monospace": "DejaVu Sans Mono"}

try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException, UnexpectedAlertPresentException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:  # reported in main()
    webdriver = None

ARGS = None
PHOTO_COUNT = 120
CAMERA_MODEL = "OrlixCam 3000"
MARKUP_NAME = "odd<b>name.jpg"
# A folder inside the harbour folder whose name, a label of the Folders
# facet, has no place to break a line (short enough for its pictures' paths
# to fit the 127 characters of the catalog's file label table).
LONG_FOLDER = "Evening_light_on_the_old_harbour_walls_from_the_pier"
# A folder inside the city folder whose name of 120 characters is longer
# than a phone's screen is wide; its pictures' paths do not fit the file
# label table, which keeps their last components after "...".
LONGEST_FOLDER = "Rain_over_the_city_roofs_seen_from_the_tower_of_the_old_library_and_the_wharves_cranes_beyond_the_river_at_dusk_in_May_2"
# Its label: a label keeps 127 characters.
LONGEST_LABEL = ("Folders@" + LONGEST_FOLDER)[:127]
# OPs the crawl follows: every operation of the program.
CRAWLED_OPS = {"2", "3", "4", "8", "9", "10", "15", "19", "20", "21", "24", "30", "31", "32", "35", "39", "42", "43", "47", "48", "50", "51", "53", "54", "55"}
# Requests the crawl and the bad-number checks send at once, and the most
# pages the crawl fetches.
FETCHERS = 6
MAX_CRAWLED = 400
PROBES = {
    "text": '"><img src=x onerror=alert(1)>',
    "tag": "x');alert(1);('",
    "textarea": "</textarea><script>alert(1)</script>",
    "label": "<script>alert(1)</script>",
    "tree": "It's <img src=x onerror=alert(1)>",
}


def nbsp_normalised(text):
    return re.sub(r"\s+", " ", text.replace("\xa0", " ")).strip()


def served_paths(catalog):
    """The documents and CGI paths under which the catalog's skelda.txt says it is served."""
    with open(os.path.join(catalog, "cgi-bin", "skelda.txt")) as f:
        lines = [line.rstrip("\r\n") for line in f]
    paths = [line for line in lines[2:] if line]
    return paths[0], paths[1]


def serve_catalog(catalog, serve):
    """Serves catalog.catalog with the serve script on a free port (catalog.port, catalog.server)
    and waits until its documents answer through catalog.fetch."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        catalog.port = s.getsockname()[1]
    catalog.server = subprocess.Popen([serve, catalog.catalog, str(catalog.port)],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + HANG_BOUND
    while time.time() < deadline:
        try:
            if catalog.fetch(catalog.docs_path)[0] == 200:
                return
        except OSError:
            pass
        time.sleep(0.2)
    raise RuntimeError("the server of %s did not answer" % catalog.catalog)


class ServedCatalog:
    """A catalog served on this machine: its port once serve_catalog has started it."""

    def fetch(self, path, method="GET", body=None):
        """(status, headers, body bytes) of a request to the server."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=HANG_BOUND)
        try:
            headers = {"Content-Type": "application/x-www-form-urlencoded"} if body is not None else {}
            connection.request(method, path, body=body, headers=headers)
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)


class Fixture(ServedCatalog):
    """The fixture folder, its catalog, the server and the browser."""

    def __init__(self, bin_dir, serve, artifacts):
        self.bin_dir = bin_dir
        self.serve_script = serve
        self.artifacts = artifacts
        self.work = tempfile.mkdtemp(prefix="orlix-browser-")
        self.photos = os.path.join(self.work, "photos")
        self.catalog = os.path.join(self.work, "catalog")
        self.server = None
        self.driver = None
        self.port = None

    # ---- the catalog ----

    def make_photos(self):
        import cv2
        import numpy as np

        rng = np.random.default_rng(20)
        folders = ["harbour", "forest", "city"]
        names = []
        for i in range(PHOTO_COUNT - 2):
            folder = folders[i % len(folders)]
            if folder == "harbour" and i % 9 == 0:
                folder = os.path.join(folder, LONG_FOLDER)
            elif folder == "city" and i % 27 == 17:
                folder = os.path.join(folder, LONGEST_FOLDER)
            os.makedirs(os.path.join(self.photos, folder), exist_ok=True)
            # A coarse random grid blown up: every picture differs, none is blank.
            grid = rng.integers(0, 256, size=(6, 8, 3), dtype=np.uint8)
            picture = cv2.resize(grid, (320, 240), interpolation=cv2.INTER_CUBIC)
            path = os.path.join(self.photos, folder, "picture%03d.jpg" % i)
            cv2.imwrite(path, picture)
            names.append(path)
        os.makedirs(os.path.join(self.photos, "camera"), exist_ok=True)
        exif_photo = os.path.join(self.photos, "camera", "exif_photo.jpg")
        cv2.imwrite(exif_photo, cv2.resize(rng.integers(0, 256, size=(6, 8, 3), dtype=np.uint8), (400, 300)))
        subprocess.run(["exiftool", "-q", "-overwrite_original", "-Make=Orlix", "-Model=" + CAMERA_MODEL,
                        "-DateTimeOriginal=2024:05:06 07:08:09", exif_photo], check=True)
        odd = os.path.join(self.photos, "camera", MARKUP_NAME)
        cv2.imwrite(odd, cv2.resize(rng.integers(0, 256, size=(6, 8, 3), dtype=np.uint8), (300, 300)))

    def collect(self):
        result = subprocess.run([os.path.join(self.bin_dir, "orlix-collect"), self.catalog, "-1", "1", "1", "0",
                                 self.photos, "jpg"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            raise RuntimeError("collection failed:\n" + result.stdout[-4000:])
        self.docs_path, self.cgi_path = served_paths(self.catalog)

    def item_count(self):
        with open(os.path.join(self.catalog, "cgi-bin", "db", "icon.bdb"), "rb") as f:
            header = f.read(56)
        return struct.unpack_from("<i", header, 48)[0]

    def file_paths(self):
        """Item id to file path, from the catalog's file label table (a
        label cut to "..." and its last components is found in the tree)."""
        files = [os.path.join(top, name) for top, _, names in os.walk(self.photos) for name in names]
        paths = {}
        with open(os.path.join(self.catalog, "cgi-bin", "db", "files_2.bdb"), "rb") as f:
            data = f.read()
        count = struct.unpack_from("<i", data, 48)[0]
        for k in range(count):
            at = 56 + k * 136
            text = data[at + 4:at + 132].split(b"\0", 1)[0].decode("utf-8", "replace")
            if text.startswith("..."):
                whole = [path for path in files if path.endswith(text[3:])]
                if len(whole) != 1:
                    raise RuntimeError("the label %s names %d files" % (text, len(whole)))
                text = whole[0]
            paths[k] = text
        return paths

    def add_colour_features(self):
        """A global colour histogram of every item (4 x 4 x 4 bins of its
        picture, summing to 1) as the catalog's one searchable feature."""
        import cv2
        import numpy as np

        bins = 64
        name = ("FlexVectorTable<%d>" % bins).encode() + b"\0"
        header = b"_QORCBR2001_\0" + name + b" " * (32 - len(name)) + b"\0\0\0"
        records = []
        paths = self.file_paths()
        for k in range(len(paths)):
            picture = cv2.imread(paths[k])
            histogram = cv2.calcHist([picture], [0, 1, 2], None, [4, 4, 4], [0, 256, 0, 256, 0, 256]).flatten()
            histogram = histogram / max(float(histogram.sum()), 1.0)
            records.append(struct.pack("<ii", k, bins) + np.asarray(histogram, dtype="<f4").tobytes())
        db = os.path.join(self.catalog, "cgi-bin", "db")
        with open(os.path.join(db, "color_histogram_global.bdb"), "wb") as f:
            f.write(header + struct.pack("<ii", len(records), 0) + b"".join(records))
        with open(os.path.join(db, "featurelist.txt"), "w") as f:
            f.write("# Lists the features\n#ID\tBUTTON\tVECTORFILE\t\tTYPE\tDESCRIPTION#\t\tICONS\n"
                    "0 1 color_histogram_global.bdb color_histogram_global color histogram global# i5.gif\n")

    def add_webm_shot(self):
        """A two-second WebM clip as shot 0 of the catalog's shot table."""
        clip = os.path.join(self.work, "clip.webm")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=size=160x120:rate=10", "-t", "2", "-c:v", "libvpx", "-b:v", "200k", clip],
                       check=True)

        def media_time(seconds):
            return struct.pack("<5id", 0, 0, seconds, 0, seconds * 10, 10.0)

        path = clip.encode()
        record = struct.pack("<i", 0) + path + b"\0" * (768 - len(path))
        record += media_time(0) + media_time(2) + media_time(0) + struct.pack("<fii", 0.5, 0, 0)
        name = b" " * 32
        name = b"SegmentTable\0" + name[13:]
        header = b"_QORCBR2001_\0" + name + b"\0\0\0" + struct.pack("<ii", 1, 0)
        with open(os.path.join(self.catalog, "cgi-bin", "db", "shots.bdb"), "wb") as f:
            f.write(header + record)

    # ---- the server ----

    def start_server(self):
        serve_catalog(self, self.serve_script)


    def program(self):
        return self.cgi_path + "Skelda06.exe"

    # ---- the browser ----

    def font_config(self):
        """A fontconfig file that offers the browser the DejaVu faces alone,
        rendered with fixed hinting: text measures the same on every
        machine that scripts/setup prepared."""
        fonts = os.path.join(self.work, "fonts")
        os.makedirs(fonts, exist_ok=True)
        for face in DEJAVU_FACES:
            path = os.path.join(DEJAVU, face)
            if not os.path.isfile(path):
                raise RuntimeError("%s is missing: scripts/setup installs fonts-dejavu-core" % path)
            os.symlink(path, os.path.join(fonts, face))
        aliases = "".join('  <alias binding="same"><family>%s</family><prefer><family>%s</family></prefer></alias>\n'
                          % pair for pair in GENERIC_FAMILIES.items())
        config = os.path.join(self.work, "fonts.conf")
        with open(config, "w") as f:
            f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n'
                    '  <dir>%s</dir>\n  <cachedir>%s</cachedir>\n%s'
                    '  <match target="font">\n'
                    '    <edit name="antialias" mode="assign"><bool>true</bool></edit>\n'
                    '    <edit name="hinting" mode="assign"><bool>true</bool></edit>\n'
                    '    <edit name="hintstyle" mode="assign"><const>hintslight</const></edit>\n'
                    '    <edit name="rgba" mode="assign"><const>none</const></edit>\n'
                    '  </match>\n</fontconfig>\n' % (fonts, os.path.join(self.work, "font-cache"), aliases))
        return config

    def start_browser(self):
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-first-run",
                     "--autoplay-policy=no-user-gesture-required", "--window-size=1366,900",
                     "--user-data-dir=" + os.path.join(self.work, "profile")]:
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        options.set_capability("unhandledPromptBehavior", "ignore")
        service = Service(CHROMEDRIVER, env=dict(os.environ, FONTCONFIG_FILE=self.font_config()))
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.set_page_load_timeout(HANG_BOUND)

    def stop(self):
        if self.driver is not None:
            try:
                self.driver.quit()
            except Exception:  # the browser may be gone already
                pass
        if self.server is not None:
            self.server.send_signal(signal.SIGTERM)
            try:
                self.server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.server.kill()
        shutil.rmtree(self.work, ignore_errors=True)


F = None


def setUpModule():
    global F
    F = Fixture(ARGS.bin, ARGS.serve, ARGS.artifacts)
    os.makedirs(F.artifacts, exist_ok=True)
    F.make_photos()
    F.collect()
    F.add_colour_features()
    F.add_webm_shot()
    F.start_server()
    F.start_browser()


def tearDownModule():
    if F is not None:
        F.stop()


class PageReading:
    """What the page tests share to open, read and measure a catalog's pages
    in the browser; a test class provides self.driver."""

    def assert_no_alert(self):
        try:
            text = self.driver.switch_to.alert.text
            self.driver.switch_to.alert.dismiss()
            self.fail("a script probe ran: alert(%r)" % text)
        except NoAlertPresentException:
            pass

    def open(self, path):
        self.driver.get(F.url(path))
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: d.execute_script("return document.readyState") == "complete")
        # The handler of a picture that failed runs when it fails, which may
        # be after the load: every picture has loaded or failed first.
        try:
            WebDriverWait(self.driver, HANG_BOUND).until(
                lambda d: d.execute_script("return Array.from(document.images).every(i => i.complete)"))
        except UnexpectedAlertPresentException:
            pass
        self.assert_no_alert()

    def first_visit(self):
        self.open(F.program())
        return self.session_id()

    def session_id(self):
        ids = set()
        for href in self.links():
            query = urllib.parse.urlparse(href).query
            ids.update(urllib.parse.parse_qs(query).get("SessID", []))
        self.assertEqual(len(ids), 1, "one session on the page: %s" % ids)
        return ids.pop()

    def properties(self, selector, name):
        """The named property of every element the selector finds (a
        link's or a form's whole address, an id), read by one script:
        get_attribute sends the browser a script of its own for each
        element, which on pages of many links took much of these tests'
        time."""
        return self.driver.execute_script(
            "var name = arguments[1];"
            "return Array.from(document.querySelectorAll(arguments[0])).map(function (e) { return e[name]; });",
            selector, name)

    def links(self):
        return [href for href in self.properties("a[href]", "href") if "Skelda06.exe" in (href or "")]

    def icon_ids(self):
        """The ids of the page's thumbnails, in page order."""
        return self.properties("img.icon", "id")

    def cells(self):
        return self.driver.find_elements(
            By.CSS_SELECTOR, "div.resultItemUNK, div.resultItemPOS, div.resultItemNEG, div.resultItemIGN")

    def wait_pictures(self, selector):
        script = ("return Array.from(document.querySelectorAll(arguments[0]))"
                  ".every(function (i) { return i.complete; });")
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: d.execute_script(script, selector))
        return self.driver.execute_script(
            "return Array.from(document.querySelectorAll(arguments[0])).map(function (i) {"
            " return [i.getAttribute('src'), i.naturalWidth]; });", selector)

    def page_text(self):
        return nbsp_normalised(self.driver.find_element(By.TAG_NAME, "body").text)

    def screenshot(self, name):
        self.driver.save_screenshot(os.path.join(F.artifacts, name))

    def request(self, sid, params, program=None):
        return (program or F.program()) + "?SessID=" + sid + "".join(
            "&%s=%s" % (k, urllib.parse.quote(str(v), safe="")) for k, v in params)

    def sideways_scroll(self):
        """None when the page does not scroll sideways, else what sticks out."""
        return self.driver.execute_script(
            "var root = document.documentElement, width = root.clientWidth;"
            "if (root.scrollWidth <= width + 1) return null;"
            "var out = [];"
            "document.querySelectorAll('body *').forEach(function (e) {"
            "  var box = e.getBoundingClientRect();"
            "  if (box.right > width + 1 && out.length < 4) out.push(e.tagName.toLowerCase() +"
            "    (e.id ? '#' + e.id : '') + (e.className ? '.' + e.className : '') + ' to ' + Math.round(box.right));"
            "});"
            "return root.scrollWidth + ' px wide: ' + out.join(', ');")

    def narrow_screen_problems(self, sid, pages, program=None):
        """pages maps a name to (request parameters, selector, text). Each
        page of the session sid, at a phone's width (390 x 844) and a
        tablet's (768 x 1024), must show the text in an element of the
        selector, keep those elements and their links on the screen and not
        scroll sideways. Returns what fails."""
        script = (
            "var width = document.documentElement.clientWidth, text = arguments[1];"
            "var found = Array.from(document.querySelectorAll(arguments[0])).filter(function (e) {"
            "  return e.textContent.indexOf(text) >= 0; });"
            "var off = [];"
            "found.forEach(function (e) { [e].concat(Array.from(e.querySelectorAll('a'))).forEach(function (x) {"
            "  var box = x.getBoundingClientRect();"
            "  if (box.width && (box.left < -1 || box.right > width + 1))"
            "    off.push(x.textContent.replace(/\\s+/g, ' ').trim().slice(0, 40) +"
            "             ' from ' + Math.round(box.left) + ' to ' + Math.round(box.right)); }); });"
            "return [found.length, off.slice(0, 4)];")
        problems = []
        for width, height in ((390, 844), (768, 1024)):
            self.driver.set_window_size(width, height)
            for name, (params, selector, text) in pages.items():
                self.open(self.request(sid, params, program))
                self.screenshot("narrow_%s_%d.png" % (name, width))
                found, off = self.driver.execute_script(script, selector, text)
                scroll = self.sideways_scroll()
                if not found:
                    problems.append("%s at %d px: no %s showing %r" % (name, width, selector, text))
                if off or scroll:
                    problems.append("%s at %d px: %s" % (name, width, "; ".join(off + [scroll or ""])))
        return problems


class CatalogPages(PageReading, unittest.TestCase):
    """The pages of the collected catalog in the browser."""

    maxDiff = None

    def setUp(self):
        self.driver = F.driver
        self.driver.set_window_size(1366, 900)
        self.driver.get_log("browser")  # what earlier tests left

    def tearDown(self):
        self.assert_no_alert()
        errors = [e for e in self.driver.get_log("browser")
                  if e.get("level") == "SEVERE" and "favicon.ico" not in e.get("message", "")]
        self.assertEqual(errors, [], "console errors")

    # ---- checks ----

    def test_catalog_has_the_fixture_items(self):
        self.assertEqual(F.item_count(), PHOTO_COUNT)

    def test_first_visit_shows_a_page_of_loaded_thumbnails(self):
        self.first_visit()
        cells = self.cells()
        self.assertEqual(len(cells), min(50, F.item_count()))
        pictures = self.wait_pictures("img.icon")
        self.assertEqual(len(pictures), len(cells))
        self.assertEqual([p for p in pictures if not p[1]], [], "thumbnails that did not load")
        # The style sheet and the page script came through.
        self.assertTrue(self.driver.execute_script("return typeof appendWord === 'function'"))
        self.assertNotEqual(self.driver.execute_script(
            "return getComputedStyle(document.body).fontFamily"), "")
        # Five cells a row on a laptop screen.
        tops = [c.location["y"] for c in cells[:10]]
        self.assertEqual(tops.count(tops[0]), 5, tops)
        self.screenshot("first_page.png")

    def test_the_first_page_fits_a_phone(self):
        self.driver.set_window_size(390, 844)
        self.first_visit()
        width = self.driver.execute_script("return document.documentElement.clientWidth")
        scroll = self.driver.execute_script("return document.documentElement.scrollWidth")
        self.assertLessEqual(scroll, width + 1, "the page scrolls sideways on a phone")
        cells = self.cells()
        self.assertGreater(len(cells), 0)
        self.assertGreaterEqual(cells[0].size["width"], width * 0.4)
        self.screenshot("first_page_phone.png")

    def test_every_link_of_the_results_page_keeps_the_session(self):
        sid = self.first_visit()
        forms = [action for action in self.properties("form", "action") if "Skelda06.exe" in (action or "")]
        for target in self.links() + forms:
            query = urllib.parse.parse_qs(urllib.parse.urlparse(target).query)
            self.assertEqual(query.get("SessID"), [sid], target)

    def test_second_page_pager(self):
        self.first_visit()
        next_link = self.driver.find_element(By.CSS_SELECTOR, "a img[title='Next page']").find_element(By.XPATH, "..")
        next_link.click()
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "S=50" in d.current_url)
        self.assertIn("Results 51 to 100 of %d" % F.item_count(), self.page_text())
        self.assertEqual(len(self.cells()), 50)

    def test_grouping_collapses_and_expands(self):
        self.first_visit()
        box = Select(self.driver.find_element(By.CSS_SELECTOR, "select[name='groupBox']"))
        choice = [o.text for o in box.options if "Folders" in o.text]
        self.assertTrue(choice, [o.text for o in box.options])
        box.select_by_visible_text(choice[0])
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: d.find_elements(By.CSS_SELECTOR, "div.groupBody"))
        bodies = self.driver.find_elements(By.CSS_SELECTOR, "div.groupBody")
        self.assertGreaterEqual(len(bodies), 2)
        self.screenshot("grouped_page.png")

        def shown():
            return [b.is_displayed() for b in self.driver.find_elements(By.CSS_SELECTOR, "div.groupBody")]

        self.driver.find_element(By.LINK_TEXT, "Collapse all").click()
        self.assertEqual(shown(), [False] * len(bodies))
        self.driver.find_element(By.LINK_TEXT, "Expand all").click()
        self.assertEqual(shown(), [True] * len(bodies))
        toggle = self.driver.find_element(By.ID, "grpToggle0")
        toggle.click()
        self.assertEqual(shown(), [False] + [True] * (len(bodies) - 1))
        self.driver.find_element(By.ID, "grpToggle0").click()
        self.assertEqual(shown(), [True] * len(bodies))
        pictures = self.wait_pictures("#grpToggle0 img")
        self.assertEqual([p for p in pictures if not p[1]], [])

    def write_taxonomy(self):
        """A relation table under "Top" (a node text holding a quote and
        markup among them) and the result list of its classifier node."""
        relations = [("Top", "Top/Animals", "parent"), ("Top/Animals", "Top/Animals/Dogs", "parent"),
                     ("Top/Animals/Dogs", "Classifiers@Dogs", "parent"), ("Top", "Top/Plants", "parent"),
                     ("Top", "Top/" + PROBES["tree"], "parent"), ("Top/Animals/Dogs", "Top/Plants", "related")]
        db = os.path.join(F.catalog, "cgi-bin", "db")
        with open(os.path.join(db, "relations.tdb"), "w") as f:
            f.write("_QORCBR2001_ RelationTable\n  1 %10d\n" % len(relations))
            for i, (name, relation, kind) in enumerate(relations):
                f.write("%d %s# %s# %s#\n" % (i + 1, name, relation, kind))
        folder = os.path.join(db, "labels", "Classifiers", "D")
        os.makedirs(folder, exist_ok=True)
        ids = list(range(min(6, F.item_count())))
        with open(os.path.join(folder, "Classifiers@Dogs.bdb"), "wb") as f:
            f.write(b"_QORCBR2001_\0" + b"DistTable\0".ljust(32, b" ") + b"\0\0\0" + struct.pack("<ii", len(ids), 1))
            for k in ids:
                f.write(struct.pack("<if", k, k / 10.0))
        return len(ids)

    def test_taxonomy_tree_expands_collapses_and_opens_a_nodes_pictures(self):
        pictures = self.write_taxonomy()
        sid = self.first_visit()
        self.open(self.request(sid, [("OP", 54)]))
        tree = self.driver.find_element(By.ID, "taxonomyTree")
        self.assertIn("Animals", tree.text)
        self.assertIn(PROBES["tree"], tree.text)  # shown as text, never run
        children = self.driver.find_element(By.ID, "subAnimals0")
        self.assertFalse(children.is_displayed())

        def visible(element_id):
            def shown(d):
                found = d.find_elements(By.ID, element_id)
                return found[0] if found and found[0].is_displayed() else False
            return WebDriverWait(self.driver, HANG_BOUND).until(shown)

        self.driver.find_element(By.ID, "Animals0icon").click()
        visible("Animals/Dogs1")
        self.assertTrue(children.is_displayed())
        self.assertEqual(self.driver.find_element(By.ID, "Animals0icon").get_attribute("class"), "collapseTree")
        self.driver.find_element(By.ID, "Animals/Dogs1icon").click()
        visible("Classifiers@Dogs2").find_element(By.LINK_TEXT, "Dogs").click()
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#images img.icon")) > 0)
        shown = self.wait_pictures("#images img.icon")
        self.assertEqual(len(shown), pictures)
        self.assertEqual([p for p in shown if not p[1]], [], "pictures that did not load")
        self.screenshot("taxonomy_page.png")
        # Collapsing hides the children again.
        self.driver.find_element(By.ID, "Animals0icon").click()
        self.assertFalse(children.is_displayed())
        self.assertEqual(self.driver.find_element(By.ID, "Animals0icon").get_attribute("class"), "expandTree")
        # A node whose text climbs out of the list folder answers the empty fragment.
        for root in ("../../../icon", "Classifiers@D/../../../../icon", "/etc/passwd"):
            status, _, body = F.fetch(F.program(), "POST", ("SessID=%s&OP=54&action=1&page=1&root=%s" % (
                sid, urllib.parse.quote(root, safe=""))).encode())
            self.assertEqual(status, 200, root)
            self.assertIn(b"No images in category", body, root)

    def test_facet_chart_page_answers(self):
        sid = self.first_visit()
        self.open(self.request(sid, [("OP", 55), ("VIS1", 0), ("VIS2", 1), ("VISTYPE", 1)]))
        self.assertIn("Primary Facet", self.page_text())

    def test_thumbnail_opens_the_item_page_and_next_previous_walk(self):
        self.first_visit()
        thumb = self.driver.find_element(By.CSS_SELECTOR, "img.icon")
        item = thumb.get_attribute("id")[3:]
        thumb.click()
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "OP=50" in d.current_url)
        self.assertIn("ID=" + item, self.driver.current_url)
        pictures = self.wait_pictures("img[src*='/images/']")
        self.assertTrue(pictures, "no main picture")
        self.assertEqual([p for p in pictures if not p[1]], [])
        self.screenshot("item_page.png")

        start = int(item)
        step = "Next>>" if start < F.item_count() - 1 else "<<Previous"
        self.driver.find_element(By.LINK_TEXT, step).click()
        moved = start + 1 if step == "Next>>" else start - 1
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "ID=%d" % moved in d.current_url)
        back = "<<Previous" if step == "Next>>" else "Next>>"
        self.driver.find_element(By.LINK_TEXT, back).click()
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: re.search(r"ID=%d(\D|$)" % start, d.current_url))

    def test_item_page_labels_show_the_camera_model(self):
        sid = self.first_visit()
        ids = [k for k, path in F.file_paths().items() if path.endswith("exif_photo.jpg")]
        self.assertEqual(len(ids), 1)
        self.open(self.request(sid, [("OP", 50), ("ID", ids[0])]))
        # Label values keep their blanks as underscores.
        self.assertIn(CAMERA_MODEL.replace(" ", "_"), self.page_text().replace(" ", "_"))

    def test_search_box_completes_catalog_labels(self):
        self.first_visit()
        box = self.driver.find_element(By.ID, "searchbox")
        box.send_keys("fold")
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: d.find_elements(By.CSS_SELECTOR, "ul.completion li"))
        words = [li.text for li in self.driver.find_elements(By.CSS_SELECTOR, "ul.completion li")]
        self.assertTrue(words and all("fold" in w.lower() for w in words), words)
        box.send_keys(Keys.ARROW_DOWN, Keys.ENTER)  # Enter on a chosen word does not send the form
        self.assertEqual(box.get_attribute("value"), words[0])
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "ul.completion"), [])

    def test_full_text_command_of_the_catalog_finds_labels_and_file_names(self):
        cgi = os.path.join(F.catalog, "cgi-bin")
        out = os.path.join("lists", "browser-test.bdb")
        result = subprocess.run(["./textsearch", '"orlixcam exif"', out], cwd=cgi,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        with open(os.path.join(cgi, out), "rb") as f:
            data = f.read()
        os.remove(os.path.join(cgi, out))
        count = struct.unpack_from("<i", data, 48)[0]
        entries = [struct.unpack_from("<if", data, 56 + 8 * k) for k in range(count)]
        exif = [k for k, path in F.file_paths().items() if path.endswith("exif_photo.jpg")]
        # The camera model is a label, "exif" a word of the file name: only
        # that photograph holds both.
        self.assertEqual(entries[0], (exif[0], 0.0))
        self.assertTrue(all(d > 0.0 for _, d in entries[1:]), entries)

    def test_illustration_shows_a_picture_per_sentence_from_the_full_text_command(self):
        sid = self.first_visit()
        # The first two characters stand for the "I:" that routes a query here.
        self.open(self.request(sid, [("OP", 52), ("TEXT", "I:harbour pictures. The forest. no full stop")]))
        pictures = self.wait_pictures("#icontable img.icon")
        self.assertEqual(len(pictures), 2, pictures)
        self.assertEqual([p for p in pictures if not p[1]], [])
        text = self.page_text()
        self.assertIn("harbour pictures.", text)
        self.assertIn("The forest.", text)
        self.screenshot("illustration_page.png")

    def shown_item_ids(self):
        self.wait_pictures("img.icon")
        return {int(image[3:]) for image in self.icon_ids()}

    def test_word_search_from_the_search_box_finds_the_folders_pictures(self):
        self.first_visit()
        box = self.driver.find_element(By.ID, "searchbox")
        box.clear()
        box.send_keys("harbour")
        # The completion list may cover the button; the form goes as Enter
        # sends it when no word is chosen.
        box.submit()
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "OP=47" in d.current_url)
        harbour = {k for k, path in F.file_paths().items() if "/harbour/" in path}
        shown = self.shown_item_ids()
        self.assertEqual(len(shown), min(50, len(harbour)))
        self.assertLessEqual(shown, harbour)
        self.assertIn("Text search", self.page_text())
        self.screenshot("word_search.png")

    def test_keyword_search_lists_the_camera_label_and_its_link_shows_exactly_its_photos(self):
        listing = subprocess.run(["exiftool", "-q", "-r", "-json", "-Model", "-ext", "jpg", F.photos],
                                 stdout=subprocess.PIPE, check=True, text=True).stdout
        named = {os.path.realpath(e["SourceFile"]) for e in json.loads(listing) if e.get("Model") == CAMERA_MODEL}
        expected = {k for k, path in F.file_paths().items() if os.path.realpath(path) in named}
        self.assertEqual(len(expected), len(named))
        sid = self.first_visit()
        self.open(self.request(sid, [("OP", 42), ("SS", 2), ("TEXT", CAMERA_MODEL.split()[0])]))
        links = [a for a in self.driver.find_elements(By.CSS_SELECTOR, "a[href*='OP=8']") if a.text]
        model = [a for a in links if CAMERA_MODEL.replace(" ", "_") in a.text.replace(" ", "_")]
        self.assertEqual(len(model), 1, [a.text for a in links])
        model[0].click()
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "OP=8" in d.current_url)
        self.assertEqual(self.shown_item_ids(), expected)

    def test_help_page_and_search_forms_render(self):
        sid = self.first_visit()
        for op, needs_form in (("39", False), ("24", True), ("20", True)):
            self.open(self.request(sid, [("OP", op)]))
            self.assertGreater(len(self.page_text()), 40, "OP " + op)
            if op == "39":
                self.assertIn("Help with the catalog", self.page_text())
            if needs_form:
                # Fields that a form sends to the search program (a form
                # inside a table row owns its fields without holding them).
                fields = self.driver.execute_script(
                    "return Array.from(document.querySelectorAll('input, textarea')).filter(function (e) {"
                    " return e.type !== 'hidden' && e.form && e.form.action.indexOf('Skelda06.exe') >= 0;"
                    " }).length;")
                self.assertGreater(fields, 0, "OP %s has no form" % op)

    def test_webm_shot_plays(self):
        status, headers, body = F.fetch(F.cgi_path + "ShotServe.exe?SHOTID=0&LINKTYPE=1")
        self.assertEqual(status, 200)
        self.assertEqual(headers.get("Content-Type", headers.get("Content-type")), "video/webm")
        self.assertGreater(len(body), 1000)
        self.first_visit()
        videos = self.driver.find_elements(By.TAG_NAME, "video")
        if not videos:
            # No item of this catalog is a shot: the player's element, as the
            # item page writes it, on a page of the catalog.
            self.driver.execute_script(
                "var v = document.createElement('video'); v.muted = true; v.controls = true;"
                "v.src = arguments[0]; document.body.appendChild(v); v.play().catch(function () {});",
                F.cgi_path + "ShotServe.exe?SHOTID=0&LINKTYPE=1")
        WebDriverWait(self.driver, HANG_BOUND).until(
            lambda d: d.execute_script("return document.querySelector('video').readyState >= 2"))

    def test_script_probes_never_run(self):
        sid = self.first_visit()
        # Tag the first item with the two tag probes, so that its item page
        # shows them in its tag list and remove links.
        item = self.driver.find_element(By.CSS_SELECTOR, "img.icon").get_attribute("id")[3:]
        for probe in (PROBES["tag"], PROBES["label"]):
            self.open(self.request(sid, [("OP", 50), ("ID", item), ("TA", 1), ("TAG", probe), ("tagids", item)]))
        pages = [
            [("OP", 3), ("TEXT", PROBES["text"])],
            [("OP", 3), ("H", 200), ("TEXT", PROBES["textarea"])],
            [("OP", 4), ("TEXT", PROBES["text"])],
            [("OP", 50), ("ID", item), ("TEXT", PROBES["text"])],
            [("OP", 24), ("TEXT", PROBES["textarea"])],
            [("OP", 20), ("TEXT", PROBES["textarea"])],
            [("OP", 39), ("TEXT", PROBES["text"])],
            [("OP", 47), ("TEXT", PROBES["text"])],
            [("OP", 47), ("TEXT", PROBES["textarea"] + "?")],
            [("OP", 42), ("SS", 4), ("TEXT", PROBES["label"])],
            [("OP", 8), ("TEXT", PROBES["label"])],
            [("OP", 2), ("ID", item), ("TEXT", PROBES["text"])],
            [("OP", 30), ("RF", 1), ("SID0", item + "-p"), ("TEXT", PROBES["textarea"])],
            [("OP", 35), ("RF", 1), ("SID0", item + "-p"), ("TEXT", PROBES["text"])],
        ]
        markup = MARKUP_NAME
        for params in pages:
            path = self.request(sid, params)
            self.open(path)  # fails on an alert
            status, _, body = F.fetch(path)
            self.assertEqual(status, 200, path)
            text = body.decode("utf-8", "replace")
            for probe in PROBES.values():
                if probe in (PROBES["tag"],):
                    continue  # holds no markup; checked by the alert
                self.assertNotIn(probe, text, path)
            self.assertNotIn(markup, text, path)

    def test_find_similar_ranks_the_marked_item_first(self):
        sid = self.first_visit()
        # A selection page: every cell offers the marks +, - and o.
        self.open(self.request(sid, [("OP", 4), ("SEL", 1)]))
        plus = self.driver.find_elements(By.CSS_SELECTOR, "input[type='radio'][value$='-p']")
        self.assertGreater(len(plus), 2)
        marked = plus[1].get_attribute("value")[:-2]
        plus[1].click()
        self.driver.find_elements(By.CSS_SELECTOR, "input[type='radio'][value$='-n']")[2].click()
        self.driver.find_element(By.CSS_SELECTOR, "input[type='submit'][value='Find similar']").click()
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "OP=31" in d.current_url)
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: d.execute_script("return document.readyState") == "complete")
        icons = self.driver.find_elements(By.CSS_SELECTOR, "img.icon")
        self.assertEqual(len(icons), min(50, F.item_count()))
        self.assertEqual(icons[0].get_attribute("id"), "img" + marked)
        self.screenshot("find_similar_page.png")
        self.open(self.request(sid, [("SEL", 0), ("OP", 3)]))

    def test_feature_button_of_a_cell_searches_by_example(self):
        self.first_visit()
        button = self.driver.find_elements(By.CSS_SELECTOR, "a[href*='OP=2&'] img.button")[3]
        link = button.find_element(By.XPATH, "..").get_attribute("href")
        item = urllib.parse.parse_qs(urllib.parse.urlparse(link).query)["ID"][0]
        button.click()
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "OP=2&" in d.current_url)
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: d.find_elements(By.CSS_SELECTOR, "img.icon"))
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "img.icon")[0].get_attribute("id"), "img" + item)
        self.assertEqual(self.driver.find_element(By.ID, "searchbox").get_attribute("value"), "LIKE@" + item)

    def test_relevance_feedback_ranks_by_the_catalogs_ranker(self):
        sid = self.first_visit()
        paths = F.file_paths()
        positive, negative = 5, 6
        self.open(self.request(sid, [("OP", 35), ("RF", 1), ("RFCOLOR", 1), ("RFEDGE", 0), ("RFMOTION", 0),
                                     ("SID0", "%d-p" % positive), ("SID1", "%d-n" % negative)]))
        ids = [image[3:] for image in self.icon_ids()]
        self.assertEqual(len(ids), min(50, len(paths) - 1))
        self.assertEqual(ids[0], str(positive))
        self.assertNotIn(str(negative), ids)
        lists = os.path.join(F.catalog, "cgi-bin", "lists")
        self.assertEqual([n for n in os.listdir(lists) if n.endswith(".txt")], [])

    def test_a_facet_label_opens_its_items(self):
        sid = self.first_visit()
        self.open(self.request(sid, [("OP", 10), ("LS", 4)]))
        self.driver.find_element(By.LINK_TEXT, "Folders").click()
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "OP=9" in d.current_url)
        labels = self.driver.find_elements(By.CSS_SELECTOR, "div.labelsAsText a")
        self.assertTrue(labels, "no folder labels")
        self.screenshot("facet_labels.png")
        label = labels[0]
        weight = int(re.search(r"Images in this Set: (\d+)", label.get_attribute("title")).group(1))
        query = urllib.parse.parse_qs(urllib.parse.urlparse(label.get_attribute("href")).query)
        self.assertEqual(query["OP"], ["8"])
        self.assertTrue(query["TEXT"][0].startswith("Folders@"), query)
        label.click()
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "OP=8" in d.current_url)
        self.assertEqual(len(self.cells()), min(weight, 50))

    def test_a_list_saved_recalled_and_deleted_round_trips(self):
        sid = self.first_visit()
        shown = self.icon_ids()
        self.assertTrue(shown)
        # "Save (current shot list)" switches the page to the save form.
        self.open(self.request(sid, [("OP", 31), ("ED", 11)]))
        form = [f for f in self.driver.find_elements(By.TAG_NAME, "form")
                if "OP=32" in (f.get_attribute("action") or "")]
        self.assertEqual(len(form), 1)
        form[0].find_element(By.NAME, "TEXT").send_keys("browser-trip")
        form[0].submit()
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "OP=32" in d.current_url)
        self.assertIn("browser-trip", self.page_text())
        recall = [a for a in self.driver.find_elements(By.LINK_TEXT, "Recall")
                  if "TEXT=browser-trip" in a.get_attribute("href")]
        self.assertEqual(len(recall), 1)
        recall[0].click()
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "LM=2" in d.current_url)
        self.assertEqual(self.icon_ids(), shown)
        # "Recall (saved shot list)" shows the table of saved lists.
        self.open(self.request(sid, [("OP", 31), ("ED", 12)]))
        delete = [a for a in self.driver.find_elements(By.LINK_TEXT, "Delete")
                  if "TEXT=browser-trip" in a.get_attribute("href")]
        self.assertEqual(len(delete), 1)
        delete[0].click()
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "LM=4" in d.current_url)
        self.assertEqual([a for a in self.driver.find_elements(By.LINK_TEXT, "Recall")
                          if "TEXT=browser-trip" in a.get_attribute("href")], [])
        self.assertFalse(os.path.exists(os.path.join(F.catalog, "cgi-bin", "saved", "browser-trip.bdb")))

    def test_labels_are_found_whatever_the_case_of_their_folders(self):
        """Folder labels with initials differing only in case: "Folders@city"
        lives in Folders/c/, a label "Folders@Cliffs" in Folders/C/. Typed
        in another case, alone or with another label, both lists are still
        found."""
        labels = os.path.join(F.catalog, "cgi-bin", "db", "labels")
        folder_dirs = [d for d in os.listdir(labels) if d.lower() == "folders"]
        self.assertEqual(len(folder_dirs), 1, os.listdir(labels))
        facet = os.path.join(labels, folder_dirs[0])
        lower_c = [d for d in os.listdir(facet) if d == "c"]
        self.assertEqual(lower_c, ["c"], "the fixture's city and camera labels live in Folders/c/")
        with open(os.path.join(facet, "c", folder_dirs[0] + "@city.bdb"), "rb") as f:
            city = f.read()
        # Five of the city's items, under a label of the upper-case initial.
        count = min(5, struct.unpack_from("<i", city, 48)[0])
        cliffs_list = city[:48] + struct.pack("<i", count) + city[52:56] + city[56:56 + 8 * count]
        cliffs = {struct.unpack_from("<i", city, 56 + 8 * k)[0] for k in range(count)}
        os.makedirs(os.path.join(facet, "C"), exist_ok=True)
        cliffs_path = os.path.join(facet, "C", folder_dirs[0] + "@Cliffs.bdb")
        with open(cliffs_path, "wb") as f:
            f.write(cliffs_list)
        try:
            harbour = {k for k, path in F.file_paths().items() if "/harbour/" in path}
            sid = self.first_visit()
            for text, expected in (("folders@cliffs", cliffs),
                                   ("FOLDERS@CLIFFS", cliffs),
                                   ("Folders@harbour folders@cliffs", harbour | cliffs)):
                self.open(self.request(sid, [("OP", 47), ("TEXT", text)]))
                self.assertEqual(self.shown_item_ids(), expected, text)
            self.screenshot("labels_in_any_case.png")
        finally:
            os.remove(cliffs_path)
            os.rmdir(os.path.join(facet, "C"))

    def test_a_widened_or_empty_result_says_so_in_the_page(self):
        """The shipped settings hide the console; what a search did is said
        in the page body: a query widened to its labels, a keyword search
        that found nothing, a facet chart with nothing to draw."""
        paths = F.file_paths()
        harbour = {k for k, path in paths.items() if "/harbour/" in path}
        forest = {k for k, path in paths.items() if "/forest/" in path}
        sid = self.first_visit()
        # No picture lies in both folders: the AND is widened to the union.
        self.open(self.request(sid, [("OP", 47), ("TEXT", "Folders@harbour AND Folders@forest")]))
        text = self.page_text()
        self.assertIn("Nothing matched the whole query, so it was widened to", text)
        self.assertNotIn("No matches!", text)
        shown = self.shown_item_ids()
        self.assertLessEqual(shown, harbour | forest)
        self.assertTrue(shown & harbour and shown & forest, shown)
        self.screenshot("widened_query.png")
        # The facet charts: the same facet twice, and a page past the last
        # row (a catalog without those facets says that instead).
        no_facet = "Please select facets to visualize."
        for params, sentences in (
                ([("OP", 42), ("SS", 1), ("TEXT", "zzqqzz")], ["No matches!"]),
                ([("OP", 55), ("VIS1", 0), ("VIS2", 0), ("VISTYPE", 1)],
                 ["Unable to visualize selected facets.", no_facet]),
                ([("OP", 55), ("VIS1", 0), ("VIS2", 1), ("VISTYPE", 1), ("VISPAGE", 99)],
                 ["No category on this page has a score worth drawing.", no_facet])):
            self.open(self.request(sid, params))
            text = self.page_text()
            self.assertTrue(any(sentence in text for sentence in sentences), (params, text[-600:]))

    def test_a_refused_list_name_keeps_the_save_form_and_saves_nothing(self):
        sid = self.first_visit()
        shown = self.icon_ids()
        saved = os.path.join(F.catalog, "cgi-bin", "saved")
        before = sorted(os.listdir(saved)) if os.path.isdir(saved) else []

        def save_form():
            forms = [f for f in self.driver.find_elements(By.TAG_NAME, "form")
                     if "OP=32" in (f.get_attribute("action") or "")]
            self.assertEqual(len(forms), 1)
            return forms[0]

        self.open(self.request(sid, [("OP", 31), ("ED", 11)]))
        for name in ("my favourites", "a/b", "..", "caf\u00e9"):
            form = save_form()
            form.find_element(By.NAME, "TEXT").send_keys(name)
            form.submit()
            WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "OP=32" in d.current_url)
            refusals = [p.text for p in self.driver.find_elements(By.CSS_SELECTOR, "p.fontNOK")
                        if "list name may hold" in p.text]
            self.assertEqual(len(refusals), 1, name)
            self.assertNotIn("Run-0", refusals[0])
            # The list is still there under the form, in the same order.
            self.assertEqual(self.icon_ids(), shown, name)
            self.assertEqual(sorted(os.listdir(saved)) if os.path.isdir(saved) else [], before, name)
        self.screenshot("refused_list_name.png")
        # The form on the refusal page takes a good name.
        form = save_form()
        form.find_element(By.NAME, "TEXT").send_keys("my-favourites")
        form.submit()
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "my-favourites" in self.page_text())
        kept = os.path.join(saved, "my-favourites.bdb")
        self.assertTrue(os.path.isfile(kept))
        os.remove(kept)

    def test_list_and_facet_probes_never_run(self):
        sid = self.first_visit()
        item = self.driver.find_element(By.CSS_SELECTOR, "img.icon").get_attribute("id")[3:]
        self.open(self.request(sid, [("OP", 50), ("ID", item), ("TA", 1), ("TAG", PROBES["tag"]), ("tagids", item)]))
        pages = [
            [("OP", 9), ("LS", 9), ("LE", 0)],
            [("OP", 9), ("LS", 4), ("LE", 5), ("TEXT", PROBES["text"])],
            [("OP", 10), ("LS", 4), ("TEXT", PROBES["text"])],
            [("OP", 32), ("LM", 1), ("TEXT", PROBES["label"])],
            [("OP", 43), ("QM", 1), ("TEXT", "Run-0/" + PROBES["text"])],
            [("OP", 51), ("LM", 2), ("TEXT", PROBES["text"])],
            [("OP", 15), ("TEXT", PROBES["textarea"])],
        ]
        for params in pages:
            path = self.request(sid, params)
            self.open(path)
            status, _, body = F.fetch(path)
            self.assertEqual(status, 200, path)
            text = body.decode("utf-8", "replace")
            for probe in (PROBES["text"], PROBES["label"], PROBES["textarea"]):
                self.assertNotIn(probe, text, path)
        saved = os.path.join(F.catalog, "cgi-bin", "saved")
        names = os.listdir(saved) if os.path.isdir(saved) else []
        self.assertEqual([n for n in names if "<" in n or "script" in n], [])

    def test_bad_numbers_give_a_page(self):
        sid = self.first_visit()
        paths = [self.request(sid, [("OP", op), (name, value)])
                 for name in ("H", "S", "COLS", "GRP", "TD", "TSIZE", "ID", "CBQ")
                 for value in ("0", "-1", "99999999999", "abc") for op in ("2", "3", "4", "50")]
        with ThreadPoolExecutor(max_workers=FETCHERS) as pool:
            for path, (status, _, body) in zip(paths, pool.map(F.fetch, paths)):
                self.assertEqual(status, 200, path)
                self.assertIn(b"</html>", body, path)
        for name in ("../db/icon", "/etc/passwd", "a/../../b"):
            status, _, body = F.fetch(self.request(sid, [("OP", 22), ("RESULTS", name)]))
            self.assertEqual(status, 200, name)
            self.assertNotIn(b"root:", body)
        for name in ("/etc/passwd", "../../vars.txt", "db/labels/../../vars.txt"):
            status, _, body = F.fetch(self.request(sid, [("OP", 21), ("L0", name), ("W0", "1")]))
            self.assertEqual(status, 200, name)
            self.assertIn(b"No matches!", body, name)

    def test_crawl_three_levels_from_the_first_page(self):
        self.first_visit()
        level = self.properties("a[href]", "href")
        seen = set()
        problems = []
        pages = []
        fetched = 0

        def wanted(href):
            parsed = urllib.parse.urlparse(href or "")
            if parsed.scheme not in ("http", "https") or parsed.netloc != "127.0.0.1:%d" % F.port:
                return None
            query = urllib.parse.parse_qs(parsed.query)
            if parsed.path.endswith("Skelda06.exe"):
                if query.get("OP", ["3"])[0] not in CRAWLED_OPS or "TA" in query:
                    return None
            key = (parsed.path, tuple(sorted((k, v[0]) for k, v in query.items()
                                             if k in ("OP", "ID", "S", "GRP", "SEL", "LS", "H"))))
            if key in seen:
                return None
            seen.add(key)
            return parsed.path + ("?" + parsed.query if parsed.query else "")

        for depth in (1, 2, 3):
            paths = [p for p in (wanted(h) for h in level) if p][:MAX_CRAWLED - fetched]
            fetched += len(paths)
            following = []
            with ThreadPoolExecutor(max_workers=FETCHERS) as pool:
                for path, (status, headers, body) in zip(paths, pool.map(F.fetch, paths)):
                    if status != 200:
                        problems.append("%d %s" % (status, path))
                        continue
                    if not body.strip():
                        problems.append("empty %s" % path)
                        continue
                    kind = headers.get("Content-Type", headers.get("Content-type", ""))
                    if "html" not in kind:
                        continue
                    page = body.decode("utf-8", "replace")
                    text = re.sub(r"<[^>]*>", " ", page).replace("&nbsp;", " ")
                    if len(nbsp_normalised(text)) < 40:
                        problems.append("blank page %s" % path)
                    pages.append((path, 'id="icontable"' in page and 'class="prefs"' in page))
                    if depth < 3:
                        following += [urllib.parse.urljoin(F.url(path), h.replace("&amp;", "&"))
                                      for h in re.findall(r'href="([^"#][^"]*)"', page)
                                      if not h.startswith("javascript:")]
            level = following
        self.assertGreater(fetched, 20)
        problems += self.layout_problems(pages)
        self.assertEqual(problems, [], "\n".join(problems))

    # ---- page widths ----

    # The pages both programs print without the catalog's header template,
    # each by its program, request and a text it shows: ShotServe's errors
    # and the search program's busy page.
    BARE_PAGES = {
        "shot_unknown_link_type": ("ShotServe.exe", "SHOTID=0&LINKTYPE=9", "unknown LINKTYPE=9"),
        "shot_long_link_type": ("ShotServe.exe", "SHOTID=0&LINKTYPE=" + "W" * 40, "unknown LINKTYPE=" + "W" * 15),
        "shot_not_found": ("ShotServe.exe", "SHOTID=99999&LINKTYPE=2", "Shot ID 99999 not found in table of length 1"),
        "shot_no_id": ("ShotServe.exe", "LINKTYPE=1", "No shot ID given"),
        "shot_no_query": ("ShotServe.exe", "", "No shot ID given"),
        "shot_video_gone": ("ShotServe.exe", "SHOTID=0&LINKTYPE=1", "Video file not found: clip.webm"),
        "search_session_busy": ("Skelda06.exe", "SessID={sid}&OP=4", "This session is busy with another request."),
    }

    def phone_layout_problem(self, name, text):
        """None when the open page shows the text, carries the viewport line
        and, laid out as a phone lays it out (390 px, the viewport line
        honoured), neither scrolls sideways nor is wider; else what fails."""
        shown = self.driver.execute_script(
            "var meta = document.querySelector('meta[name=viewport]');"
            "return [document.body ? document.body.innerText : '', meta ? meta.getAttribute('content') : null,"
            "        document.documentElement.clientWidth];")
        body, viewport, width = shown
        problems = []
        if text not in nbsp_normalised(body):
            problems.append("shows no %r: %r" % (text, body[:200]))
        if viewport != "width=device-width, initial-scale=1":
            problems.append("viewport line %r" % viewport)
        if width > 390:
            problems.append("laid out %d px wide" % width)
        scroll = self.sideways_scroll()
        if scroll:
            problems.append(scroll)
        return "%s: %s" % (name, "; ".join(problems)) if problems else None

    def test_pages_without_the_header_fit_a_phone(self):
        """Every page either program prints without the header template
        (ShotServe's errors, the search program's busy page) carries the
        template's viewport line and fits a phone: a phone's browser, which
        lays out a page without that line 980 px wide, is emulated."""
        sid = self.first_visit()
        with open(os.path.join(F.catalog, "cgi-bin", "vars.txt")) as f:
            sessions = [line.split("=", 1)[1].strip() for line in f if line.startswith("SESSION_DIR=")][0]
        session_file = os.path.join(F.catalog, "cgi-bin", sessions, "Skelda06.exe_S%s.sess" % sid)
        clip = os.path.join(F.work, "clip.webm")
        problems = []
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True})
        try:
            for name, (program, query, text) in self.BARE_PAGES.items():
                held = None
                try:
                    if name == "shot_video_gone":
                        os.rename(clip, clip + ".away")
                    if name == "search_session_busy":
                        # A request of the session that still runs holds it.
                        held = open(session_file, "rb")
                        fcntl.flock(held, fcntl.LOCK_EX)
                    self.open(F.cgi_path + program + ("?" + query.format(sid=sid) if query else ""))
                finally:
                    if held is not None:
                        held.close()
                    if os.path.exists(clip + ".away"):
                        os.rename(clip + ".away", clip)
                self.screenshot("bare_page_%s_phone.png" % name)
                problem = self.phone_layout_problem(name, text)
                if problem:
                    problems.append(problem)
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        # The browser logs each error status (400, 404) of these pages as an
        # error of its own; any other error is the page's.
        problems += [e["message"] for e in self.driver.get_log("browser") if e.get("level") == "SEVERE" and
                     "the server responded with a status of 4" not in e.get("message", "")]
        self.assertEqual(problems, [], "\n".join(problems))

    def test_the_start_page_fits_a_phone(self):
        self.driver.set_window_size(390, 844)
        self.open(F.docs_path)
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#gallery img"))
        # Laid out for the phone's width, not for a desktop page shrunk.
        self.assertLessEqual(self.driver.execute_script("return document.documentElement.clientWidth"), 390)
        self.assertIsNone(self.sideways_scroll())
        self.screenshot("start_page_phone.png")

    def test_illustration_cells_hold_their_pictures_whole(self):
        """With icons of the collector's default size (160 x 120) as well:
        each picture lies inside the cell that clips it."""
        sid = self.first_visit()
        script = (
            "return Array.from(document.querySelectorAll('table#icontable img.icon')).map(function (i) {"
            "  i.setAttribute('width', '160'); i.setAttribute('height', '120');"
            "  var cell = i.closest('div.resultItemUNK, div.resultItemPOS, div.resultItemNEG, div.resultItemIGN');"
            "  var p = i.getBoundingClientRect(), c = cell.getBoundingClientRect();"
            "  return [p.width, p.left >= c.left - 0.5 && p.right <= c.right + 0.5 && p.bottom <= c.bottom + 0.5];"
            "});")
        for width in (1366, 390):
            self.driver.set_window_size(width, 844)
            self.open(self.request(sid, [("OP", 52), ("TEXT", "I:harbour pictures. The forest.")]))
            pictures = self.driver.execute_script(script)
            self.assertEqual(len(pictures), 2)
            self.assertEqual([inside for _, inside in pictures], [True, True], (width, pictures))
            if width == 1366:
                self.assertEqual([shown for shown, _ in pictures], [160, 160])
            self.assertIsNone(self.sideways_scroll())
        self.screenshot("illustration_phone.png")

    def test_pages_with_the_plain_banner_fit_a_phone(self):
        """DOREZIV=0: the pages under the 850 px banner picture."""
        sid = self.first_visit()
        item = self.driver.find_element(By.CSS_SELECTOR, "img.icon").get_attribute("id")[3:]
        settings = os.path.join(F.catalog, "cgi-bin", "vars.txt")
        with open(settings) as f:
            original = f.read()
        self.assertIn("\nDOREZIV=1\n", original)
        problems = []
        try:
            with open(settings, "w") as f:
                f.write(original.replace("\nDOREZIV=1\n", "\nDOREZIV=0\n", 1))
            self.driver.set_window_size(390, 844)
            for params in ([("OP", 3)], [("OP", 24)], [("OP", 20)], [("OP", 10), ("LS", 4)], [("OP", 50), ("ID", item)]):
                self.open(self.request(sid, params))
                self.assertTrue(self.driver.find_elements(By.CSS_SELECTOR, "img[src$='masthead.jpg']"), params)
                problem = self.sideways_scroll()
                if problem:
                    problems.append("%s: %s" % (params, problem))
            self.screenshot("plain_banner_phone.png")
        finally:
            with open(settings, "w") as f:
                f.write(original)
        self.assertEqual(problems, [])

    # The request parameters that decide a page's layout: the layout checks
    # open one page of each kind the crawl met (the operation, its list or
    # facet mode, a selection form, a grouping).
    LAYOUT_KEYS = ("OP", "SEL", "LS", "ED", "LM", "QM")

    def side_panel_apart(self):
        """On a results page whose options panel comes before the results:
        None when the panel stands beside the results, else where both are."""
        return self.driver.execute_script(
            "var results = document.querySelector('div#icontable');"
            "var panel = document.getElementById('searchColumn') || document.querySelector('div.prefs');"
            "if (!results || !panel || !(panel.compareDocumentPosition(results) & Node.DOCUMENT_POSITION_FOLLOWING))"
            "  return null;"
            "var p = panel.getBoundingClientRect(), r = results.getBoundingClientRect();"
            "if (r.left >= p.right - 1 && r.top < p.bottom) return null;"
            "return 'panel ' + [p.left, p.top, p.right, p.bottom].map(Math.round) + ', results ' +"
            "  [r.left, r.top, r.right, r.bottom].map(Math.round);")

    def layout_problems(self, pages):
        """One page of each kind among pages ((path, whether it shows results
        and an options panel)), opened at a phone's width (no sideways
        scroll) and, when it shows results, at a laptop's (the options panel
        beside the results)."""
        kinds = {}
        for path, results in pages:
            parsed = urllib.parse.urlparse(path)
            query = urllib.parse.parse_qs(parsed.query)
            key = (parsed.path, tuple(query.get(k, [""])[0] for k in self.LAYOUT_KEYS),
                   query.get("GRP", ["-1"])[0] not in ("", "-1"))
            kinds.setdefault(key, (path, results))
        problems = []
        for width, check, only_results in ((390, self.sideways_scroll, False), (1366, self.side_panel_apart, True)):
            self.driver.set_window_size(width, 844)
            for path, results in kinds.values():
                if only_results and not results:
                    continue
                self.open(path)
                problem = check()
                if problem:
                    problems.append("at %d px, %s: %s" % (width, path, problem))
        return problems

    # ---- page size and the view switches (their own helpers) ----

    def list_number_of_page(self):
        """The list that the page's OP 4 links show (the history line's links
        keep the numbers their searches started from)."""
        lists = set()
        for href in self.links():
            query = urllib.parse.parse_qs(urllib.parse.urlparse(href).query)
            if query.get("OP") == ["4"]:
                lists.update(query.get("LIST", []))
        self.assertEqual(len(lists), 1, "one list on the page: %s" % lists)
        return lists.pop()

    def test_a_new_page_size_on_page_three_keeps_every_result_reachable(self):
        sid = self.first_visit()
        self.open(self.request(sid, [("OP", 4), ("H", 10), ("S", 20)]))
        count = F.item_count()
        self.assertIn("Results 21 to 30 of %d" % count, self.page_text())
        Select(self.driver.find_element(By.CSS_SELECTOR, "select[name='hitsBox']")).select_by_value("100")
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "H=100" in d.current_url)
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: d.execute_script("return document.readyState") == "complete")
        self.assertIn("Results 1 to %d of %d" % (min(100, count), count), self.page_text())
        self.assertEqual(len(self.cells()), min(100, count))
        pages = (count + 99) // 100
        jump = [s for s in self.driver.find_elements(By.TAG_NAME, "select")
                if "S='+this.options[this.selectedIndex].value" in (s.get_attribute("onchange") or "")]
        self.assertTrue(jump)
        self.assertEqual([o.get_attribute("value") for o in Select(jump[0]).options],
                         [str(100 * i) for i in range(pages)])
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, "a img[title='Next page']")) > 0, pages > 1)

    def test_advanced_show_after_back_shows_the_pages_own_list(self):
        sid = self.first_visit()
        first = self.list_number_of_page()
        self.open(self.request(sid, [("OP", 4), ("LIST", first)]))
        shown = self.shown_item_ids()
        self.open(self.request(sid, [("OP", 47), ("TEXT", "harbour")]))
        self.assertNotEqual(self.list_number_of_page(), first)
        self.assertNotEqual(self.shown_item_ids(), shown)
        self.driver.back()
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "OP=47" not in d.current_url)
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: d.execute_script("return document.readyState") == "complete")
        switch = [a for a in self.driver.find_elements(By.CSS_SELECTOR, "div.box3 a")
                  if a.text == "Show" and "SEL=1" in a.get_attribute("href")]
        self.assertEqual(len(switch), 1)
        self.assertIn("LIST=%s" % first, switch[0].get_attribute("href"))
        switch[0].click()
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "SEL=1" in d.current_url)
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: d.execute_script("return document.readyState") == "complete")
        self.assertEqual(self.shown_item_ids(), shown)
        self.assertEqual(self.list_number_of_page(), first)


# ---- Pages read on a laptop and on a phone: the options panel and the
# results, the search box's completion list, the facet chart and the facet
# label pages' display options ----

LAPTOP = (1366, 768)
PHONE = (390, 844)
# The share of a phone's screen left below the first picture of the results.
PHONE_SPARE = 0.1


def write_label_facet(catalog, name, members, list_name, mode, pictures=False):
    """Adds a facet to the catalog: members maps each label (the text after
    "name@") to its item ids. The facet's summary, its label lists and, with
    pictures, an overview picture per label (one of the catalog's icons) are
    written, and an entry of the display mode goes into the compiled list
    list_name, before its closing "***" entry that the facet boxes leave
    out. Returns the entry's number and its index in the list."""
    db = os.path.join(catalog, "cgi-bin", "db")
    labels = sorted(members)
    with open(os.path.join(db, "labels", name + "_summ.tdb"), "w") as f:
        f.write("_QORCBR2001_ LabelTable\n  0 %10d\n" % len(labels))
        for i, label in enumerate(labels):
            f.write("%d %s@%s# %f\n" % (i, name, label, float(len(members[label]))))
    icons = sorted(os.path.join(root, n) for root, _, names in os.walk(os.path.join(catalog, "docs", "icons"))
                   for n in names if n.endswith(".jpg"))
    for i, label in enumerate(labels):
        folder = os.path.join(db, "labels", name, label[0])
        os.makedirs(folder, exist_ok=True)
        ids = sorted(members[label])
        with open(os.path.join(folder, "%s@%s.bdb" % (name, label)), "wb") as f:
            f.write(b"_QORCBR2001_\0" + b"DistTable\0".ljust(32, b" ") + b"\0\0\0" + struct.pack("<ii", len(ids), 0))
            for k in ids:
                f.write(struct.pack("<if", k, 1.0))
        if pictures:
            over = os.path.join(catalog, "docs", "over", name, label[0])
            os.makedirs(over, exist_ok=True)
            shutil.copyfile(icons[i % len(icons)], os.path.join(over, "%s@%s.jpg" % (name, label)))
    path = os.path.join(db, list_name + ".txt")
    with open(path) as f:
        lines = [line for line in f.read().splitlines() if line.split()[2:3] != [name]]
    number = 90 + len(lines)
    entry = "%d \t%d \t%s \t%s" % (number, mode, name, name)
    closing = [i for i, line in enumerate(lines) if line.split()[2:3] == ["***"]]
    lines.insert(closing[0] if closing else len(lines), entry)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return number, [line for line in lines if not line.startswith("#")].index(entry)


def compiled_entry(catalog, list_name, name):
    """(number, index) of the facet name in the compiled list list_name."""
    with open(os.path.join(catalog, "cgi-bin", "db", list_name + ".txt")) as f:
        entries = [line.split() for line in f if line.strip() and not line.startswith("#")]
    index = [e[2] for e in entries].index(name)
    return int(entries[index][0]), index


# Labels of classifier models with long names that have no place to break a
# line, as the classifier stage names them after its model files.
CLASSIFIERS = ["Boats_moored_two_deep_along_the_old_quay_at_low_tide",
               "Rooftops_and_chimneys_under_a_low_grey_winter_sky", "Seabirds"]


@contextlib.contextmanager
def classifier_labels(catalog, item_count):
    """The catalog with the results of a classifier stage, put back
    afterwards: each item carries one of the labels CLASSIFIERS in its label
    file, the Classifiers facet has its label lists, overview pictures and
    an entry in the group list, and the models' taxonomy table names each
    model by a path of folders. Yields the facet's index in the group list."""
    db = os.path.join(catalog, "cgi-bin", "db")
    members = {name: [k for k in range(item_count) if k % len(CLASSIFIERS) == i] for i, name in enumerate(CLASSIFIERS)}
    item_files = [os.path.join(db, "index", str(k // 100 * 100), "%d.tdb" % k) for k in range(item_count)]
    changed = {}
    for path in item_files + [os.path.join(db, "Compiled_Groups.txt")]:
        with open(path) as f:
            changed[path] = f.read()
    made = [os.path.join(db, "labels", "Classifiers"), os.path.join(db, "labels", "Classifiers_summ.tdb"),
            os.path.join(catalog, "docs", "over", "Classifiers"), os.path.join(db, "labeltables", "Classifiers")]
    try:
        _, index = write_label_facet(catalog, "Classifiers", members, "Compiled_Groups", 0, pictures=True)
        for name, ids in members.items():
            for k in ids:
                lines = changed[item_files[k]].splitlines()
                lines[1] = "  1 %10d" % (len(lines) - 1)
                with open(item_files[k], "w") as f:
                    f.write("\n".join(lines + ["%d Classifiers@%s# %f" % (k, name, 0.9)]) + "\n")
        os.makedirs(made[3], exist_ok=True)
        with open(os.path.join(made[3], "taxonomy.tdb"), "w") as f:
            f.write("_QORCBR2001_ TaxonomyTable\n  1 %10d\n" % len(CLASSIFIERS))
            for name, kind in zip(CLASSIFIERS, ["Waterside_scenes_in_all_weathers", "Town_scenes", "Wildlife"]):
                f.write("%d /models/%s/%s# %d# \n" % (members[name][1], kind, name, len(members[name])))
        yield index
    finally:
        for path, original in changed.items():
            with open(path, "w") as f:
                f.write(original)
        for path in made:
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.exists(path):
                os.remove(path)


class ReadablePages(PageReading, unittest.TestCase):
    """Pages as a visitor reads them at 1366 x 768 and 390 x 844, in both page
    styles (DOREZIV) where the layout differs."""

    maxDiff = None
    setUp = CatalogPages.setUp
    tearDown = CatalogPages.tearDown

    def page_style(self, doreziv):
        """Switches the catalog's page style; the caller restores the
        returned text of the settings file."""
        settings = os.path.join(F.catalog, "cgi-bin", "vars.txt")
        with open(settings) as f:
            original = f.read()
        with open(settings, "w") as f:
            f.write(re.sub(r"\nDOREZIV=\d+\n", "\nDOREZIV=%d\n" % doreziv, original, count=1))
        return original

    def restore_settings(self, original):
        with open(os.path.join(F.catalog, "cgi-bin", "vars.txt"), "w") as f:
            f.write(original)

    def results_layout(self):
        """Where the options panel (the search column, or the options block),
        the results (the result grid, the illustration's tables or the
        groups) and their first picture lie, and the window's height."""
        return self.driver.execute_script(
            "function box(e) { if (!e) return null; var b = e.getBoundingClientRect();"
            "  return {left: b.left, top: b.top, right: b.right, bottom: b.bottom}; }"
            "var results = document.querySelector('#icontable, div.group');"
            "return {panel: box(document.getElementById('searchColumn') || document.querySelector('div.prefs')),"
            "  options: box(document.querySelector('div.prefs')), results: box(results),"
            "  picture: box(results && results.querySelector('img.icon')), height: window.innerHeight};")

    def test_results_stand_beside_the_options_on_a_laptop_and_first_on_a_phone(self):
        sid = self.first_visit()
        item = self.driver.find_element(By.CSS_SELECTOR, "img.icon").get_attribute("id")[3:]
        # A tag gives the item related items.
        self.open(self.request(sid, [("OP", 50), ("ID", item), ("TA", 1), ("TAG", "readable"), ("tagids", item)]))
        groups = compiled_entry(F.catalog, "Compiled_Groups", "Folders")[1]
        # The grouping stays in the session: each page says its own.
        pages = {
            "results": [("OP", 4), ("GRP", -1)],
            "grouped": [("OP", 4), ("GRP", groups)],
            "find_similar": [("OP", 31), ("GRP", -1), ("RF", 1), ("SELOP", "Find similar"), ("SID0", item + "-p")],
            "related": [("OP", 53), ("GRP", -1), ("ID", item)],
            "feedback": [("OP", 35), ("GRP", -1), ("RF", 1), ("SID0", "5-p"), ("SID1", "6-n")],
            "illustration": [("OP", 52), ("GRP", -1), ("TEXT", "I:harbour pictures. The forest.")],
        }
        problems = []
        original = None
        try:
            for doreziv in (0, 1):
                original = self.page_style(doreziv)
                for view, sel in (("basic", 0), ("advanced", 1)):
                    for (width, height), screen in ((LAPTOP, "laptop"), (PHONE, "phone")):
                        self.driver.set_window_size(width, height)
                        for name, params in pages.items():
                            where = "DOREZIV=%d %s %s on a %s" % (doreziv, view, name, screen)
                            self.open(self.request(sid, [("SEL", sel)] + params))
                            self.screenshot("layout_%d_%s_%s_%s.png" % (doreziv, view, name, screen))
                            shown = self.results_layout()
                            panel, results, picture = shown["panel"], shown["results"], shown["picture"]
                            if not (panel and results and picture):
                                problems.append("%s: no panel, results or picture: %s" % (where, shown))
                                continue
                            if screen == "laptop":
                                if results["left"] < panel["right"] - 1 or results["top"] >= panel["bottom"]:
                                    problems.append("%s: the panel is not beside the results: %s" % (where, shown))
                            else:
                                scroll = self.sideways_scroll()
                                if scroll:
                                    problems.append("%s: %s" % (where, scroll))
                                # The whole first picture on the first screen, with a
                                # tenth of the screen to spare below it: a check
                                # that a line more or less of text cannot tip.
                                spare = shown["height"] - picture["bottom"]
                                if spare < shown["height"] * PHONE_SPARE:
                                    problems.append("%s: the first picture ends %d px above the screen's end, "
                                                    "less than %d%% of it: %s"
                                                    % (where, spare, PHONE_SPARE * 100, shown))
                self.restore_settings(original)
                original = None
        finally:
            if original is not None:
                self.restore_settings(original)
            self.open(self.request(sid, [("OP", 4), ("SEL", 0), ("GRP", -1)]))
        self.assertEqual(problems, [], "\n".join(problems))

    def test_long_labels_group_heads_and_the_export_fit_a_phone_and_a_tablet(self):
        """Long folder and classifier names in label lists, group heads and
        the classifiers' taxonomy table, and the exported run text."""
        folders = compiled_entry(F.catalog, "Compiled_Metadata", "Folders")[0]
        by_folder = compiled_entry(F.catalog, "Compiled_Groups", "Folders")[1]
        with classifier_labels(F.catalog, F.item_count()) as by_classifier:
            sid = self.first_visit()
            try:
                problems = self.narrow_screen_problems(sid, {
                    "folder_labels": ([("OP", 9), ("LS", 4), ("LE", folders), ("TAGSPACE", 0)], "div.labelsAsText",
                                      LONG_FOLDER),
                    "folder_pictures": ([("OP", 9), ("LS", 4), ("LE", folders), ("TAGSPACE", 1)], "div.displaylabels",
                                        LONG_FOLDER),
                    # All items on one page: the long folder's group among them.
                    "grouped_by_folder": ([("OP", 4), ("H", F.item_count()), ("GRP", by_folder)], "table.groupHeader",
                                          "Folders@" + LONG_FOLDER),
                    "grouped_by_classifier": ([("OP", 4), ("GRP", by_classifier)], "table.groupHeader",
                                              "Classifiers@" + CLASSIFIERS[0]),
                    "classifier_taxonomy": ([("OP", 9), ("LS", 0), ("TAGSPACE", 4)], "ul > table", CLASSIFIERS[0]),
                    "run_export": ([("OP", 15), ("GRP", -1), ("TAGSPACE", -1)], "pre", "videoSearchRunResult"),
                })
            finally:
                # Page size, grouping and display option stay in the session.
                self.open(self.request(sid, [("OP", 4), ("H", 50), ("GRP", -1), ("TAGSPACE", -1)]))
        self.assertEqual(problems, [], "\n".join(problems))

    def test_keyword_and_label_searches_and_a_refused_long_tag_fit_a_phone_and_a_tablet(self):
        """The keyword page lists a folder label of 119 characters without a
        blank beside its picture, the label search of that label names it in
        its title, and a refused tag of 300 characters is echoed cut, with a
        mark: each wraps or is cut on a phone's screen."""
        sid = self.first_visit()
        item = self.driver.find_element(By.CSS_SELECTOR, "img.icon").get_attribute("id")[3:]
        refused = "w" * 300
        problems = self.narrow_screen_problems(sid, {
            "keywords_long": ([("OP", 42), ("SS", 2), ("TEXT", LONGEST_FOLDER[:16])], "table.keywordMatches",
                              LONGEST_LABEL),
            "keywords_both": ([("OP", 42), ("SS", 2), ("TEXT", "_the_")], "table.keywordMatches", LONG_FOLDER),
            "label_search": ([("OP", 8), ("TEXT", LONGEST_LABEL)], "#history", LONGEST_LABEL[len("Folders@"):]),
            "refused_tag": ([("OP", 50), ("ID", item), ("TA", 1), ("TAG", refused), ("tagids", item)], "p.fontNOK",
                            "Skipped invalid Tag: " + "w" * 122 + "..."),
        })
        self.assertEqual(problems, [], "\n".join(problems))
        self.assertNotIn(refused, self.driver.find_element(By.TAG_NAME, "body").text)
        # Each label's count beside its name stays on one line on a phone:
        # "(2)", not a character a line.
        self.driver.set_window_size(390, 844)
        self.open(self.request(sid, [("OP", 42), ("SS", 2), ("TEXT", "_the_")]))
        counts = self.driver.execute_script(
            "return Array.from(document.querySelectorAll('table.keywordMatches td:last-child')).map(function (td) {"
            "  var range = document.createRange(); range.selectNodeContents(td);"
            "  return [td.textContent.trim(), range.getClientRects().length]; });")
        self.assertTrue(counts)
        self.assertEqual([text for text, lines in counts if lines != 1], [])
        self.assertEqual(self.sideways_scroll(), None)

    # ---- a folder name and a list name of 120 characters on a phone and a
    # tablet ----

    NARROW = ((390, 844), (768, 1024))

    def test_a_long_folder_name_typed_into_the_search_box_gives_results_that_fit(self):
        problems = []
        for width, height in self.NARROW:
            self.driver.set_window_size(width, height)
            self.first_visit()
            box = self.driver.find_element(By.ID, "searchbox")
            box.clear()
            box.send_keys("Folders@" + LONGEST_FOLDER)
            box.submit()
            WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "OP=47" in d.current_url)
            WebDriverWait(self.driver, HANG_BOUND).until(lambda d: d.execute_script("return document.readyState") == "complete")
            self.screenshot("long_folder_search_%d.png" % width)
            self.assertIn(LONGEST_LABEL[len("Folders@"):],
                          self.driver.find_element(By.TAG_NAME, "body").text.replace("\n", ""))
            self.assertEqual(len(self.cells()), 4, width)
            problem = self.sideways_scroll()
            if problem:
                problems.append("at %d px: %s" % (width, problem))
        self.assertEqual(problems, [], "\n".join(problems))

    def test_a_long_list_name_on_the_saved_lists_page_fits_under_its_heads(self):
        """The name cell wraps, and each row's Recall, Aggregate and Delete
        stand under "Operation", its name under "Name"."""
        name = ("A-list-of-rainy-city-roofs_" * 5)[:120]
        sid = self.first_visit()
        self.open(self.request(sid, [("OP", 31), ("ED", 11)]))
        form = [f for f in self.driver.find_elements(By.TAG_NAME, "form") if "OP=32" in (f.get_attribute("action") or "")]
        self.assertEqual(len(form), 1)
        form[0].find_element(By.NAME, "TEXT").send_keys(name)
        form[0].submit()
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "OP=32" in d.current_url)
        saved = os.path.join(F.catalog, "cgi-bin", "saved", name + ".bdb")
        self.assertTrue(os.path.exists(saved))
        script = (
            "var heads = {}; document.querySelectorAll('th').forEach(function (h) {"
            "  heads[h.textContent.trim()] = h.getBoundingClientRect(); });"
            "var row = Array.from(document.querySelectorAll('tr')).filter(function (r) {"
            "  return r.cells.length == 4 && r.cells[3].textContent.trim() == arguments[0]; }, this)[0];"
            "if (!row || !heads.Operation || !heads.Name) return 'no row or heads';"
            "var out = [];"
            "Array.from(row.cells).forEach(function (c, i) {"
            "  var b = c.getBoundingClientRect(), h = i < 3 ? heads.Operation : heads.Name;"
            "  if (b.left < h.left - 1 || b.right > h.right + 1)"
            "    out.push(c.textContent.trim().slice(0, 20) + ' from ' + Math.round(b.left) + ' to ' +"
            "             Math.round(b.right) + ', its head from ' + Math.round(h.left) + ' to ' + Math.round(h.right)); });"
            "var cell = row.cells[3], line = parseFloat(getComputedStyle(cell).lineHeight) || 20;"
            "if (cell.getBoundingClientRect().height < 1.5 * line) out.push('the name cell holds one line');"
            "return out.join('; ');")
        problems = []
        try:
            for width, height in self.NARROW:
                self.driver.set_window_size(width, height)
                self.open(self.request(sid, [("OP", 31), ("ED", 12)]))
                self.screenshot("long_list_name_%d.png" % width)
                problem = self.driver.execute_script(script.replace("arguments[0]", json.dumps(name)))
                scroll = self.sideways_scroll()
                if problem or scroll:
                    problems.append("at %d px: %s" % (width, "; ".join(p for p in (problem, scroll) if p)))
        finally:
            os.remove(saved)
        self.assertEqual(problems, [], "\n".join(problems))

    def test_the_advanced_search_page_fits_with_a_long_label(self):
        """Its four Model drop-downs offer every label, the folder of 120
        characters among them."""
        sid = self.first_visit()
        problems = []
        for width, height in self.NARROW:
            self.driver.set_window_size(width, height)
            self.open(self.request(sid, [("OP", 20)]))
            self.screenshot("advanced_search_%d.png" % width)
            models = self.driver.find_elements(By.CSS_SELECTOR, "select[name^='L']")
            self.assertEqual(len(models), 4)
            self.assertIn(LONGEST_LABEL + " (4)", models[0].get_attribute("textContent"))
            problem = self.sideways_scroll()
            if problem:
                problems.append("at %d px: %s" % (width, problem))
        self.assertEqual(problems, [], "\n".join(problems))

    def test_the_completion_list_of_a_long_label_stays_on_the_screen(self):
        script = (
            "var list = document.querySelector('ul.completion'), b = list.getBoundingClientRect();"
            "return [Math.round(b.left), Math.round(b.right), window.innerWidth,"
            "        document.documentElement.scrollWidth];")
        problems = []
        for width, height in self.NARROW:
            self.driver.set_window_size(width, height)
            self.first_visit()
            box = self.driver.find_element(By.ID, "searchbox")
            box.send_keys(LONGEST_FOLDER[:12])
            WebDriverWait(self.driver, HANG_BOUND).until(lambda d: d.find_elements(By.CSS_SELECTOR, "ul.completion li"))
            self.screenshot("completion_long_label_%d.png" % width)
            words = [li.text.replace("\n", "") for li in self.driver.find_elements(By.CSS_SELECTOR, "ul.completion li")]
            self.assertIn(LONGEST_LABEL, words)
            left, right, inner, scroll = self.driver.execute_script(script)
            if left < 0 or right > inner or scroll > inner:
                problems.append("at %d px: the list from %d to %d, the page %d px wide" % (width, left, right, scroll))
        self.assertEqual(problems, [], "\n".join(problems))

    def test_search_buttons_take_clicks_while_the_completion_list_is_open(self):
        script = (
            "var out = {}; document.querySelectorAll('form.searchBar input[type=submit], form.searchBar input[type=button]')"
            ".forEach(function (b) { var r = b.getBoundingClientRect();"
            "  out[b.value] = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === b; });"
            "return out;")
        original = None
        try:
            for doreziv in (0, 1):
                original = self.page_style(doreziv)
                for (width, height), screen in ((LAPTOP, "laptop"), (PHONE, "phone")):
                    self.driver.set_window_size(width, height)
                    self.first_visit()
                    box = self.driver.find_element(By.ID, "searchbox")
                    box.send_keys("fold")
                    WebDriverWait(self.driver, HANG_BOUND).until(lambda d: d.find_elements(By.CSS_SELECTOR, "ul.completion li"))
                    self.screenshot("completion_%d_%s.png" % (doreziv, screen))
                    self.assertEqual(self.driver.execute_script(script),
                                     {"Search": True, "Clear": True, "Random": True}, (doreziv, screen))
                    self.driver.find_element(By.CSS_SELECTOR, "form.searchBar input[value='Search']").click()
                    WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "OP=47" in d.current_url)
                self.restore_settings(original)
                original = None
        finally:
            if original is not None:
                self.restore_settings(original)

    def test_facet_chart_draws_bars_side_by_side_with_their_labels_under_them(self):
        """A secondary facet of 30 labels with long names: all 30 bars of a
        row (VISMAX 0, no label line), or the ten best with their labels."""
        words = ["A_rather_long_and_winding_topic_name", "Short_topic", "Medium_length_topic"]
        topics = {"%s_%02d" % (words[i % 3], i): [k for k in range(F.item_count()) if k % 30 == i or k * 7 % 30 == i]
                  for i in range(30)}
        groups = os.path.join(F.catalog, "cgi-bin", "db", "Compiled_Groups.txt")
        with open(groups) as f:
            original = f.read()
        _, secondary = write_label_facet(F.catalog, "Topics", topics, "Compiled_Groups", 0)
        primary = compiled_entry(F.catalog, "Compiled_Groups", "Folders")[1]
        check = (
            "var rows = [];"
            "document.querySelectorAll('table.chart td > div.chart').forEach(function (box) {"
            "  var lists = box.querySelectorAll('ul.chart'), frame = lists[0].getBoundingClientRect();"
            "  var bars = Array.from(lists[0].querySelectorAll('li.bar')).map(function (b) {"
            "    var r = b.getBoundingClientRect();"
            "    return {left: r.left, right: r.right, bottom: r.bottom, height: r.height,"
            "            drawn: parseFloat(b.style.height), width: parseFloat(b.style.width)}; });"
            "  var labels = lists.length < 2 ? [] : Array.from(lists[1].querySelectorAll('li.label')).map(function (l) {"
            "    var r = l.getBoundingClientRect(); return {left: r.left, right: r.right, top: r.top, bottom: r.bottom}; });"
            "  var b = box.getBoundingClientRect();"
            "  rows.push({bars: bars, labels: labels, base: frame.bottom, box: {left: b.left, right: b.right},"
            "            screen: document.documentElement.clientWidth}); });"
            "return rows;")
        try:
            for (width, height), screen in ((LAPTOP, "laptop"), (PHONE, "phone")):
                self.driver.set_window_size(width, height)
                sid = self.first_visit()
                for most in (0, 10):
                    where = "%s, VISMAX %d" % (screen, most)
                    self.open(self.request(sid, [("OP", 55), ("VIS1", primary), ("VIS2", secondary), ("VISTYPE", 0),
                                                 ("VISMAX", most)]))
                    self.screenshot("facet_chart_%s_%d.png" % (screen, most))
                    self.assertIsNone(self.sideways_scroll(), where)
                    rows = self.driver.execute_script(check)
                    self.assertGreater(len(rows), 1, where)
                    for row in rows:
                        bars = row["bars"]
                        # Every label a bar, or the ten best (and those tied with the tenth).
                        if most == 0:
                            self.assertEqual(len(bars), 30, where)
                        self.assertGreater(len(bars), 0, where)
                        # The chart's box stays on the screen (its chart may scroll in it).
                        self.assertGreaterEqual(row["box"]["left"], 0, where)
                        self.assertLessEqual(row["box"]["right"], row["screen"] + 1, where)
                        for bar in bars:
                            self.assertAlmostEqual(bar["bottom"], row["base"], delta=1, msg=where)
                            self.assertAlmostEqual(bar["height"], bar["drawn"], delta=1, msg=where)
                        for before, after in zip(bars, bars[1:]):
                            self.assertGreaterEqual(after["left"], before["right"] - 0.5, where)
                        if most == 0:
                            self.assertEqual(row["labels"], [], where)
                            continue
                        self.assertEqual(len(row["labels"]), len(bars), where)
                        for bar, label in zip(bars, row["labels"]):
                            # Under its own bar, clear of the bars.
                            self.assertGreaterEqual(label["top"], row["base"], where)
                            self.assertAlmostEqual(label["left"], bar["left"], delta=1, msg=where)
                            self.assertLessEqual(label["right"], bar["right"] + 1, where)
                    # Values inside the bars tall and wide enough to hold them.
                    if most == 10:
                        self.assertTrue(any(a.text.endswith("%") for a in self.driver.find_elements(
                            By.CSS_SELECTOR, "li.bar a") if a.text), where)
        finally:
            with open(groups, "w") as f:
                f.write(original)

    def test_each_display_option_gives_its_display_on_clusters_and_folders(self):
        clusters = {"cluster_%d" % i: [k for k in range(F.item_count()) if k % 4 == i] for i in range(4)}
        number, _ = write_label_facet(F.catalog, "Clusters", clusters, "Compiled_Clusters", 1, pictures=True)
        folders = compiled_entry(F.catalog, "Compiled_Metadata", "Folders")[0]
        with open(os.path.join(F.catalog, "cgi-bin", "db", "labels", "Folders_summ.tdb")) as f:
            folder_count = int(f.read().splitlines()[1].split()[1])
        sid = self.first_visit()
        # (facet kind, facet, labels) and the display each option gives.
        expected = {(1, number, len(clusters)): {-1: "boxes", 0: "cloud", 1: "boxes"},
                    (4, folders, folder_count): {-1: "cloud", 0: "cloud", 1: "boxes"}}
        try:
            for (kind, facet, labels), options in expected.items():
                for option, display in options.items():
                    where = "LS %d, TAGSPACE %d" % (kind, option)
                    self.open(self.request(sid, [("OP", 9), ("LS", kind), ("LE", facet), ("TAGSPACE", option)]))
                    self.screenshot("display_option_%d_%d.png" % (kind, option + 1))
                    cloud = self.driver.find_elements(By.CSS_SELECTOR, "div.labelsAsText a")
                    boxes = self.driver.find_elements(By.CSS_SELECTOR, "div.displaylabels")
                    self.assertEqual((len(cloud), len(boxes)), (labels, 0) if display == "cloud" else (0, labels), where)
                    if display == "boxes":
                        pictures = self.wait_pictures("div.displaylabels img")
                        self.assertEqual(len(pictures), labels, where)
                        self.assertEqual([p for p in pictures if not p[1]], [], where)
                        self.assertTrue(all("/over/" in p[0] for p in pictures), pictures)
                    chosen = self.driver.find_elements(By.XPATH, "//td[b[contains(., 'Display options')]]/span")
                    self.assertEqual([s.text for s in chosen],
                                     [{-1: "Default", 0: "Tag space", 1: "Mosaic images"}[option]], where)
        finally:
            # The option stays in the session: back to the facets' own displays.
            self.open(self.request(sid, [("OP", 9), ("LS", 4), ("LE", folders), ("TAGSPACE", -1)]))


# ---- A catalog of videos, collected by the dialog program's run without a
# window with its default key-frame spacing (a frame every 7 seconds) ----

VIDEO_SCENES = [("testsrc", "smptebars"), ("testsrc2", "rgbtestsrc")]
# A video name, a label of the Videos facet, with no place to break a line.
LONG_VIDEO = "Ferry_crossing_at_dusk_from_the_upper_deck.mp4"


class VideoCatalog(ServedCatalog):
    """Six videos made by ffmpeg (an MPEG-1 and an H.264 one of 11 seconds
    with a scene cut, an H.264 one of 3 seconds, shorter than one key-frame
    step, one of a single frame, an H.264 QuickTime one of 3 seconds and an
    H.264 one of 2 seconds named LONG_VIDEO), their catalog and its server."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="orlix-videos-")
        self.videos = os.path.join(self.work, "videos")
        self.catalog = os.path.join(self.work, "catalog", "videos")
        self.server = None
        self.port = None

    def make_videos(self):
        os.makedirs(self.videos)
        size = "s=320x240:r=25"

        def scenes(pair, seconds, codec, name):
            inputs = []
            for scene in pair:
                inputs += ["-f", "lavfi", "-i", "%s=%s:d=%s" % (scene, size, seconds)]
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y"] + inputs +
                           ["-filter_complex", "".join("[%d:v]" % i for i in range(len(pair))) +
                            "concat=n=%d:v=1:a=0" % len(pair)] + codec + [os.path.join(self.videos, name)],
                           check=True)

        h264 = ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"]
        scenes(VIDEO_SCENES[0], 5.5, ["-c:v", "mpeg1video", "-q:v", "4"], "clip.mpg")
        scenes(VIDEO_SCENES[1], 5.5, h264, "clip.mp4")
        scenes(("testsrc",), 3, h264, "short.mp4")
        scenes(("rgbtestsrc",), 0.04, h264 + ["-frames:v", "1"], "one.mp4")
        scenes(("smptebars",), 3, h264, "clip.mov")
        scenes(("testsrc2",), 2, h264, LONG_VIDEO)

    def collect(self, bin_dir):
        orsin = os.path.join(bin_dir, "Orsin")
        defaults = os.path.join(bin_dir, "..", "share", "orlix", "prefdflt.txt")
        prefs = os.path.join(self.work, "prefs.txt")
        # A key's first line wins: the folders, then the stages this catalog
        # does without, then the defaults (the video settings among them).
        with open(prefs, "w") as f:
            f.write("SEARCHDIR=%s\nCATALOGROOT=%s\nCATALOGNAME=videos\nNUMTHREADS=2\n" % (
                self.videos, os.path.dirname(self.catalog)))
            for key in ("EXTRACTFEATURES", "EXTRACTCONCEPTS", "EXTRACTCLASSIFIERS", "EXTRACTCLUSTERS",
                        "IDENTIFYNEARDUPLICATES", "LABELNEARDUPLICATES", "STATICPAGES", "INFOPAGES"):
                f.write(key + "=0\n")
            with open(defaults) as d:
                f.write(d.read())
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.work, "config"))
        result = subprocess.run([orsin, "--no-gui", prefs], cwd=self.work, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=900)
        if result.returncode != 0:
            raise RuntimeError("video collection failed:\n" + result.stdout[-4000:])
        self.docs_path, self.cgi_path = served_paths(self.catalog)

    def shots(self):
        """The catalog's shots: (id, video path, start seconds, end seconds,
        start time code, end time code), times read as every reader of the
        table reads them (frames at 29.97 a second, counted from the frame
        showing as the whole second begins)."""
        with open(os.path.join(self.catalog, "cgi-bin", "db", "shots.bdb"), "rb") as f:
            data = f.read()
        count = struct.unpack_from("<i", data, 48)[0]
        shots = []
        for k in range(count):
            at = 56 + k * 868
            shot_id = struct.unpack_from("<i", data, at)[0]
            path = data[at + 4:at + 772].split(b"\0", 1)[0].decode()
            times = []
            for offset in (772, 800):
                h, m, sec, fr = struct.unpack_from("<4i", data, at + offset)
                whole = h * 3600 + m * 60 + sec
                seconds = whole + fr / 29.97 if fr <= 0 else max(whole, (int(29.97 * whole) + fr) / 29.97)
                times.append((seconds, "%02d:%02d:%02d:%02d" % (h, m, sec, fr)))
            shots.append((shot_id, path, times[0][0], times[1][0], times[0][1], times[1][1]))
        return shots

    def start_server(self, serve):
        serve_catalog(self, serve)


    def page(self, op, shot_id):
        return "%sSkelda06.exe?OP=%d&ID=%d" % (self.cgi_path, op, shot_id)

    def stop(self):
        if self.server is not None:
            self.server.send_signal(signal.SIGTERM)
            try:
                self.server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.server.kill()
        shutil.rmtree(self.work, ignore_errors=True)


def video_duration(path):
    result = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                             "default=noprint_wrappers=1:nokey=1", path], stdout=subprocess.PIPE, check=True, text=True)
    return float(result.stdout)


class VideoShots(PageReading, unittest.TestCase):
    """Shots of collected videos: their times, their player on the item
    details page (OP 19), and a long video name on a narrow screen."""

    V = None

    @classmethod
    def setUpClass(cls):
        if not os.access(os.path.join(ARGS.bin, "Orsin"), os.X_OK):
            raise unittest.SkipTest("Orsin is not built")
        cls.V = VideoCatalog()
        try:
            cls.V.make_videos()
            cls.V.collect(ARGS.bin)
            cls.V.start_server(ARGS.serve)
        except Exception:
            cls.V.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.V is not None:
            cls.V.stop()

    def setUp(self):
        self.driver = F.driver
        self.driver.set_window_size(1366, 900)
        self.driver.get_log("browser")

    def tearDown(self):
        errors = [e for e in self.driver.get_log("browser")
                  if e.get("level") == "SEVERE" and "favicon.ico" not in e.get("message", "")]
        self.assertEqual(errors, [], "console errors")

    def open(self, path):
        self.driver.get(self.V.url(path))
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: d.execute_script("return document.readyState") == "complete")

    def shots_of(self, name):
        """The shots of one video in time order (the collection shuffles the
        catalog's items)."""
        return sorted((shot for shot in self.V.shots() if os.path.basename(shot[1]) == name), key=lambda s: s[2])

    def test_shots_end_with_their_videos_and_the_page_agrees_with_the_table(self):
        shots = self.V.shots()
        self.assertEqual(sorted(os.path.basename(s[1]) for s in shots),
                         sorted(["clip.mov", "clip.mp4", "clip.mp4", "clip.mpg", "clip.mpg", "one.mp4", "short.mp4",
                                 LONG_VIDEO]))
        for name in ("clip.mpg", "clip.mp4", "short.mp4", "one.mp4", "clip.mov"):
            own = self.shots_of(name)
            duration = video_duration(own[0][1])
            # Shots follow each other; the last one ends with its video, at
            # the time code nearest its end (the time code keeps whole
            # frames, read at 29.97 for a cut of one frame a second), and
            # never at its own start.
            for before, after in zip(own, own[1:]):
                self.assertEqual(before[5], after[4], name)
            self.assertLessEqual(abs(own[-1][3] - duration), 0.5 / 29.97 + 1e-6, (name, duration, own[-1][5]))
            self.assertGreater(own[-1][3], own[-1][2], name)
            for shot_id, _, start, end, start_code, end_code in own:
                status, _, body = self.V.fetch(self.V.page(19, shot_id))
                self.assertEqual(status, 200)
                page = body.decode("utf-8", "replace")
                span = re.search(r"Shot span:</span>&nbsp;\s*(\S+) ~ (\S+)</div>", page)
                self.assertEqual(span.groups(), (start_code, end_code), name)
                fragment = re.search(r'src="[^"]*#t=([0-9.]+)(?:,([0-9.]+))?"', page)
                self.assertAlmostEqual(float(fragment.group(1)), start, places=3)
                if end > start:
                    self.assertAlmostEqual(float(fragment.group(2)), end, places=3)
        # A frame every 7 seconds: an 11-second video has two shots, the
        # second from 7 seconds on; shorter videos have one.
        for name, starts in (("clip.mpg", ["00:00:00:00", "00:00:07:00"]), ("clip.mp4", ["00:00:00:00", "00:00:07:00"]),
                             ("short.mp4", ["00:00:00:00"]), ("one.mp4", ["00:00:00:00"]),
                             ("clip.mov", ["00:00:00:00"]), (LONG_VIDEO, ["00:00:00:00"])):
            self.assertEqual([s[4] for s in self.shots_of(name)], starts, name)

    def test_a_long_video_name_fits_a_phone_and_a_tablet(self):
        """The Videos label list in each display, results grouped by video
        and the run export on a narrow screen."""
        program = self.V.cgi_path + "Skelda06.exe"
        videos = compiled_entry(self.V.catalog, "Compiled_Metadata", "Videos")[0]
        by_video = compiled_entry(self.V.catalog, "Compiled_Groups", "Videos")[1]
        self.open(program)
        problems = self.narrow_screen_problems(self.session_id(), {
            "video_labels": ([("OP", 9), ("LS", 4), ("LE", videos), ("TAGSPACE", -1)], "div.displaylabels", LONG_VIDEO),
            "video_labels_as_text": ([("OP", 9), ("LS", 4), ("LE", videos), ("TAGSPACE", 0)], "div.labelsAsText",
                                     LONG_VIDEO),
            "grouped_by_video": ([("OP", 4), ("GRP", by_video)], "table.groupHeader", "Videos@" + LONG_VIDEO),
            "video_run_export": ([("OP", 15), ("GRP", -1), ("TAGSPACE", -1)], "pre", "videoSearchRunResult"),
        }, program)
        self.assertEqual(problems, [], "\n".join(problems))

    def test_an_mpeg_shot_offers_its_download_in_place_of_the_player(self):
        shot = self.shots_of("clip.mpg")[1]
        self.open(self.V.page(50, shot[0]))
        self.driver.find_element(By.LINK_TEXT, "Play mpeg Video").click()
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: "OP=19" in d.current_url)
        fallback = WebDriverWait(self.driver, HANG_BOUND).until(
            lambda d: d.find_element(By.ID, "videoFallback") if d.find_element(By.ID, "videoFallback").is_displayed()
            else False)
        self.assertEqual(self.driver.find_elements(By.TAG_NAME, "video"), [])
        self.assertIn("This browser cannot play this video (.mpg).", fallback.text)
        link = fallback.find_element(By.PARTIAL_LINK_TEXT, "Download Video")
        query = urllib.parse.parse_qs(urllib.parse.urlparse(link.get_attribute("href")).query)
        self.assertEqual((query["SHOTID"], query["LINKTYPE"]), ([str(shot[0])], ["1"]))
        status, headers, body = self.V.fetch(link.get_attribute("href").split(str(self.V.port), 1)[1])
        self.assertEqual(status, 200)
        self.assertEqual(headers.get("Content-Type", headers.get("Content-type")), "video/mpeg")
        with open(shot[1], "rb") as f:
            self.assertEqual(body, f.read())
        self.driver.save_screenshot(os.path.join(ARGS.artifacts, "mpeg_shot_download.png"))

    def test_an_mp4_shot_plays_from_its_start(self):
        shot = self.shots_of("clip.mp4")[1]
        self.open(self.V.page(19, shot[0]))
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: d.execute_script(
            "var v = document.getElementById('MediaPlayer'); return v && v.readyState >= 2 && v.currentTime > 0;"))
        # Where playing began, not where it is by now: on a slow machine the
        # shot may have played to its end, and past it by the browser's own
        # check of the end, before the test reads the position.
        first = self.driver.execute_script(
            "var p = document.getElementById('MediaPlayer').played; return p.length ? p.start(0) : -1;")
        self.assertAlmostEqual(first, shot[2], delta=0.05)
        self.assertFalse(self.driver.find_element(By.ID, "videoFallback").is_displayed())
        self.driver.save_screenshot(os.path.join(ARGS.artifacts, "mp4_shot_plays.png"))

    def test_a_quicktime_shot_plays_from_its_start(self):
        """Browsers answer canPlayType('video/quicktime') with nothing, yet
        play an H.264 QuickTime file."""
        shot = self.shots_of("clip.mov")[0]
        status, headers, _ = self.V.fetch(self.V.cgi_path + "ShotServe.exe?SHOTID=%d&LINKTYPE=1" % shot[0])
        self.assertEqual((status, headers.get("Content-Type", headers.get("Content-type"))), (200, "video/quicktime"))
        self.open(self.V.page(19, shot[0]))
        WebDriverWait(self.driver, HANG_BOUND).until(lambda d: d.execute_script(
            "var v = document.getElementById('MediaPlayer'); return v && v.readyState >= 2 && v.currentTime > 0;"))
        self.assertGreater(self.driver.execute_script("return document.getElementById('MediaPlayer').videoWidth"), 0)
        self.assertFalse(self.driver.find_element(By.ID, "videoFallback").is_displayed())
        self.driver.save_screenshot(os.path.join(ARGS.artifacts, "quicktime_shot_plays.png"))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--serve", required=True)
    parser.add_argument("--artifacts", required=True)
    ARGS, rest = parser.parse_known_args()
    missing = [p for p in (CHROMIUM, CHROMEDRIVER) if not os.access(p, os.X_OK)]
    if webdriver is None:
        missing.append("python3-selenium")
    for tool in ("exiftool", "ffmpeg", "lighttpd"):
        if shutil.which(tool) is None and not os.access("/usr/sbin/" + tool, os.X_OK):
            missing.append(tool)
    if missing:
        print("SKIPPED: the browser tests need %s (scripts/setup installs them)" % ", ".join(missing))
        return SKIP
    # A time-out of the test runner ends the run: stop the server and the
    # browser on the way out.
    def stop(signum, frame):
        if F is not None:
            F.stop()
        os._exit(1)

    signal.signal(signal.SIGTERM, stop)
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

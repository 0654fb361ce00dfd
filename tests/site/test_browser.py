"""The built site in a real browser: Debian's chromium, headless, driven by its
chromedriver through selenium, the pages served over HTTP on the loopback address.
The front page, a guide and the reference render with their tables, the search finds
a function, and the browser logs no error on any of them. Screenshots of each go to
$MORLIX_DOCS_SCREENSHOTS."""
import functools
import http.server
import os
import shutil
import tempfile
import threading

import pytest

selenium = pytest.importorskip("selenium")
from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support import expected_conditions  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@pytest.fixture(scope="module")
def site(html):
    handler = functools.partial(QuietHandler, directory=html)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()


@pytest.fixture(scope="module")
def browser():
    if not (os.path.exists(CHROMIUM) and os.path.exists(DRIVER)):
        pytest.fail("Debian's chromium and chromium-driver are needed (tools/docs installs them)")
    # selenium would otherwise look for a browser and a driver of its own to download.
    os.environ["SE_OFFLINE"] = "true"
    profile = tempfile.mkdtemp(prefix="morlix-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1280,1000", f"--user-data-dir={profile}", "--no-first-run",
                     "--disable-extensions", "--disable-background-networking"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(executable_path=DRIVER), options=options)
    driver.set_page_load_timeout(60)
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


@pytest.fixture(scope="module")
def screenshots():
    folder = os.environ.get("MORLIX_DOCS_SCREENSHOTS") or tempfile.mkdtemp(prefix="morlix-screenshots-")
    os.makedirs(folder, exist_ok=True)
    return folder


def errors_logged(driver):
    return [entry for entry in driver.get_log("browser") if entry["level"] in ("SEVERE", "ERROR")]


def visit(driver, url):
    driver.get_log("browser")  # what earlier pages logged is theirs
    driver.get(url)
    WebDriverWait(driver, 30).until(lambda d: d.execute_script("return document.readyState") == "complete")


def rendered_tables(driver):
    """The tables of the page's article that the browser laid out, with their size."""
    return [table for table in driver.find_elements(By.CSS_SELECTOR, "article table")
            if table.size["height"] > 20 and table.size["width"] > 100 and table.is_displayed()]


PAGES = [
    # page, a heading it must show, the least number of table rows it must lay out
    ("index.html", "morlix", 5),
    ("base64.html", "Base64", 5),
    ("reference.html", "Reference", 25),
    ("errors.html", "Errors and warnings", 30),
]


@pytest.mark.parametrize("page, heading, rows", PAGES)
def test_page_renders(browser, site, screenshots, page, heading, rows):
    visit(browser, f"{site}/{page}")
    title = browser.find_element(By.CSS_SELECTOR, "article h1")
    assert heading in title.text
    if rows:
        tables = rendered_tables(browser)
        assert tables, f"{page}: no table laid out"
        shown = sum(len(t.find_elements(By.CSS_SELECTOR, "tbody tr")) for t in tables)
        assert shown >= rows, f"{page}: {shown} table rows"
        # The cells hold text, not raw Markdown.
        assert "|" not in tables[0].find_element(By.CSS_SELECTOR, "tbody td").text
    # The theme's style sheet was applied: the sidebar is laid out beside the article.
    sidebar = browser.find_element(By.CSS_SELECTOR, ".sidebar-drawer")
    assert sidebar.size["width"] > 100
    browser.save_screenshot(os.path.join(screenshots, page.replace(".html", ".png")))
    assert errors_logged(browser) == []


def test_performance_pictures_load(browser, site, screenshots):
    visit(browser, f"{site}/performance.html")
    images = browser.find_elements(By.CSS_SELECTOR, "article img")
    assert len(images) >= 5
    broken = [image.get_attribute("src") for image in images
              if not browser.execute_script("return arguments[0].complete && arguments[0].naturalWidth > 0", image)]
    assert broken == []
    assert len(rendered_tables(browser)) >= 5
    browser.save_screenshot(os.path.join(screenshots, "performance.png"))
    assert errors_logged(browser) == []


def test_reference_has_every_function(browser, site):
    import morlix

    visit(browser, f"{site}/reference.html")
    shown = {element.get_attribute("id") for element in browser.find_elements(By.CSS_SELECTOR, "dt.sig")}
    functions = {f"morlix.{name}" for name in dir(morlix) if not name.startswith("_") and callable(getattr(morlix, name))}
    assert functions <= shown, sorted(functions - shown)
    # Each entry's signature is laid out on the page.
    entry = browser.find_element(By.ID, "morlix.a2b_base32")
    assert "casefold" in entry.text and entry.is_displayed()
    assert errors_logged(browser) == []


def test_search_finds_a_function(browser, site, screenshots):
    visit(browser, f"{site}/search.html?q=a2b_base32")
    WebDriverWait(browser, 30).until(
        expected_conditions.presence_of_element_located((By.CSS_SELECTOR, "#search-results ul.search li a")))
    links = [a.get_attribute("href") for a in browser.find_elements(By.CSS_SELECTOR, "#search-results ul.search li a")]
    assert any("reference.html#morlix.a2b_base32" in link for link in links), links
    browser.save_screenshot(os.path.join(screenshots, "search.png"))
    assert errors_logged(browser) == []

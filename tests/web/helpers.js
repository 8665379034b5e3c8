// Shared set-up of the page tests: one headless Chromium per test file, a fresh context (own local storage and
// downloads) per test, the fixture packages, and small readers of the page's state.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before } = require('node:test');
const { chromium } = require('playwright-core');

const BASE_URL = process.env.CORVANE_BASE_URL;
if (!BASE_URL || !process.env.CORVANE_FIXTURES) {
  throw new Error('run the page tests through tests/web/run.sh (CORVANE_BASE_URL and CORVANE_FIXTURES unset)');
}
const FIXTURES = JSON.parse(fs.readFileSync(process.env.CORVANE_FIXTURES, 'utf8'));

function fixtureText(name) {
  return fs.readFileSync(FIXTURES.files[name], 'utf8');
}

const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

let browser = null;

// Starts the browser for this test file; Playwright gives it a fresh temporary profile folder.
function useBrowser() {
  before(async () => {
    browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_ARGS });
  });
  after(async () => {
    if (browser) await browser.close();
  });
}

// A new page on the main screen. Script errors of the page fail the test that caused them.
async function openPage({ width = 1180, height = 820, initScript = null } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, acceptDownloads: true });
  context.setDefaultTimeout(15000);
  if (initScript) await context.addInitScript(initScript);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(String(err)));
  page.scriptErrors = errors;
  await page.goto(BASE_URL + '/');
  return page;
}

async function closePage(page) {
  const errors = page.scriptErrors;
  await page.context().close();
  if (errors.length) throw new Error('page script errors: ' + errors.join('; '));
}

// Puts text into the document field as a paste would (large documents included).
async function setDoc(page, text) {
  await page.evaluate((t) => {
    document.getElementById('doc').value = t;
  }, text);
}

// A result box: visible, class and text.
async function resultBox(page, id) {
  return page.evaluate((boxId) => {
    const el = document.getElementById(boxId);
    return { visible: getComputedStyle(el).display !== 'none', className: el.className, text: el.textContent };
  }, id);
}

async function waitForResult(page, id) {
  await page.waitForFunction((boxId) => {
    const el = document.getElementById(boxId);
    return getComputedStyle(el).display !== 'none' && !el.classList.contains('spin') && el.textContent !== 'Checking…';
  }, id);
  return resultBox(page, id);
}

async function reportButtonsEnabled(page) {
  return page.evaluate(() => ['viewPdfBtn', 'viewJsonBtn', 'pdfBtn', 'jsonBtn'].map((id) => !document.getElementById(id).disabled));
}

// Header and body cell texts of a table area's tables.
async function tables(page, wrapId) {
  return page.evaluate((id) => [...document.getElementById(id).querySelectorAll('table')].map((t) => ({
    heading: t.previousElementSibling && t.previousElementSibling.tagName === 'H3' ? t.previousElementSibling.textContent : null,
    head: [...t.querySelectorAll('thead th')].map((c) => c.textContent),
    rows: [...t.querySelectorAll('tbody tr')].map((r) => [...r.children].map((c) => c.textContent)),
  })), wrapId);
}

async function download(page, action) {
  const [dl] = await Promise.all([page.waitForEvent('download'), action()]);
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-dl-')), dl.suggestedFilename());
  await dl.saveAs(file);
  const bytes = fs.readFileSync(file);
  fs.rmSync(path.dirname(file), { recursive: true, force: true });
  return { name: dl.suggestedFilename(), bytes };
}

const NO_TELEMETRY_TEXT =
  'No telemetry loaded yet - run a test incident, import a device package, or paste a sealed package on the Summary tab.';

module.exports = {
  BASE_URL, FIXTURES, fixtureText, useBrowser, openPage, closePage, setDoc, resultBox, waitForResult,
  reportButtonsEnabled, tables, download, NO_TELEMETRY_TEXT,
};

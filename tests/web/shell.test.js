// The page shell: the served document, the colour theme, the help modal, and layout at the window's largest
// usual and smallest sizes.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const h = require('./helpers');

h.useBrowser();

test('the served page', async () => {
  const resp = await fetch(h.BASE_URL + '/');
  assert.equal(resp.status, 200);
  assert.match(resp.headers.get('content-type'), /^text\/html/);
  const html = await resp.text();
  assert.doesNotMatch(html, /__[A-Z_]+__|\{\{include /);
  const head = html.slice(html.indexOf('<head>'), html.indexOf('</head>'));
  const order = ['<meta charset="utf-8">', '<meta name="viewport" content="width=device-width, initial-scale=1">',
    '<title>Corvane Nadrel</title>', '<script>', '<style>'].map((s) => head.indexOf(s));
  assert.ok(order.every((pos, i) => pos >= 0 && (i === 0 || pos > order[i - 1])), String(order));

  const page = await h.openPage();
  const got = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    version: document.querySelector('.brand .version-tag').textContent,
    name: document.querySelector('.brand .short-name').textContent,
    logo: [document.querySelector('.logo-mark').getAttribute('viewBox'), document.querySelector('.logo-mark').getAttribute('role'),
      document.querySelector('.logo-mark').getAttribute('aria-label')],
    account: document.getElementById('profileRoot'),
    active: [...document.querySelectorAll('.tab-btn.active')].map((b) => b.dataset.view),
    ids: [...document.querySelectorAll('[id]')].map((e) => e.id),
  }));
  assert.deepEqual(got.lang, 'en');
  assert.equal(got.version, 'v1.1.0');
  assert.equal(got.name, 'Nadrel');
  assert.deepEqual(got.logo, ['0 0 500 500', 'img', 'Corvane']);
  assert.equal(got.account, null);
  assert.deepEqual(got.active, ['summary']);
  assert.equal(new Set(got.ids).size, got.ids.length, 'ids are unique');
  await h.closePage(page);
});

test('colour theme', async (t) => {
  const page = await h.openPage();
  const look = () => page.evaluate(() => ({
    theme: document.documentElement.getAttribute('data-theme'),
    bg: getComputedStyle(document.body).backgroundColor,
    primary: getComputedStyle(document.querySelector('button[onclick="verify()"]')).backgroundImage,
    primaryBorder: getComputedStyle(document.querySelector('button[onclick="verify()"]')).borderTopColor,
  }));

  await t.test('nothing stored opens light', async () => {
    const got = await look();
    assert.equal(got.theme, 'light');
    assert.equal(got.bg, 'rgb(255, 255, 255)');
  });

  await t.test('dark is stored and applied before the style sheet on the next load', async () => {
    const light = await look();
    await page.evaluate(() => setTheme('dark'));
    assert.equal(await page.evaluate(() => localStorage.getItem('corvane-theme')), 'dark');
    // Records the theme at the moment the style element is parsed.
    await page.context().addInitScript(() => {
      new MutationObserver((records, observer) => {
        for (const r of records) {
          for (const n of r.addedNodes) {
            if (n.nodeName === 'STYLE') {
              window.themeAtStyle = document.documentElement.getAttribute('data-theme');
              observer.disconnect();
            }
          }
        }
      }).observe(document, { childList: true, subtree: true });
    });
    await page.reload();
    const dark = await look();
    assert.equal(await page.evaluate(() => window.themeAtStyle), 'dark');
    assert.equal(dark.theme, 'dark');
    await page.waitForFunction(() => getComputedStyle(document.body).backgroundColor === 'rgb(10, 17, 32)');
    assert.equal(dark.primary, light.primary, 'the primary gradient keeps its light colours');
    assert.notEqual(dark.primaryBorder, light.primaryBorder);
  });

  await t.test('an unknown stored value is kept and shows the light palette', async () => {
    await page.evaluate(() => localStorage.setItem('corvane-theme', 'sepia'));
    await page.reload();
    await page.waitForTimeout(200);
    const got = await look();
    assert.equal(got.theme, 'sepia');
    assert.equal(got.bg, 'rgb(255, 255, 255)');
  });
  await h.closePage(page);
});

test('empty device list and unshown result boxes take no space', async () => {
  const page = await h.openPage();
  const heights = await page.evaluate(() => ['deviceList', 'out', 'testOut', 'motorsOut'].map((id) => document.getElementById(id).offsetHeight));
  assert.deepEqual(heights, [0, 0, 0, 0]);
  await h.closePage(page);
});

test('help modal', async (t) => {
  const page = await h.openPage();
  const open = () => page.click('button[aria-label="How to use Corvane Nadrel"]');
  const isOpen = () => page.evaluate(() => document.getElementById('helpBackdrop').classList.contains('open'));

  await t.test('sections, markup and closing', async () => {
    assert.equal(await page.getAttribute('button[aria-label="How to use Corvane Nadrel"]', 'title'), 'How to use');
    await open();
    assert.equal(await isOpen(), true);
    const got = await page.evaluate(() => {
      const modal = document.querySelector('#helpBackdrop .modal.help');
      const sections = [...modal.querySelectorAll('h3')].map((h3) => {
        const items = [];
        for (let n = h3.nextElementSibling; n && n.tagName !== 'H3'; n = n.nextElementSibling) items.push(n.tagName);
        return { heading: h3.textContent, items };
      });
      return {
        title: modal.querySelector('h2').textContent,
        sections,
        literalTags: /<\/?(b|i|br)>/.test(modal.textContent),
        bold: [...modal.querySelectorAll('p b')].map((b) => b.textContent),
        bullets: [...modal.querySelectorAll('ul li')].length,
        pdfButtonMargin: getComputedStyle(modal.querySelector('button.secondary')).marginTop,
      };
    });
    assert.equal(got.title, 'How to use Corvane Nadrel');
    assert.equal(got.sections.length, 15);
    assert.equal(got.sections[0].heading, 'What this tool does');
    assert.deepEqual(got.sections.at(-1), { heading: 'Troubleshooting', items: ['UL'] });
    assert.equal(got.bullets, 3);
    assert.equal(got.literalTags, false);
    assert.ok(got.bold.includes('Summary') && got.bold.includes('Run test incident'), String(got.bold));
    assert.equal(got.pdfButtonMargin, '0px');

    await page.click('#helpBackdrop .modal h2');
    assert.equal(await isOpen(), true, 'a click inside the modal keeps it open');
    await page.click('#helpBackdrop', { position: { x: 5, y: 5 } });
    assert.equal(await isOpen(), false, 'a click on the backdrop closes it');
    await open();
    await page.click('button[aria-label="Close help"]');
    assert.equal(await isOpen(), false);
  });

  await t.test('Download as PDF in an ordinary browser', async () => {
    await open();
    const got = await h.download(page, () => page.click('button:text-is("Download as PDF")'));
    assert.equal(got.name, 'corvane_nadrel_help.pdf');
    assert.equal(got.bytes.subarray(0, 5).toString('latin1'), '%PDF-');
    assert.equal((await h.resultBox(page, 'helpOut')).visible, false);

    // The PDF and the modal come from the same sections, in the same order.
    const headings = await page.evaluate(() => [...document.querySelectorAll('#helpBackdrop h3')].map((x) => x.textContent));
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-help-')), 'help.pdf');
    fs.writeFileSync(file, got.bytes);
    const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
    fs.rmSync(path.dirname(file), { recursive: true, force: true });
    let at = 0;
    for (const heading of headings) {
      const found = text.indexOf(heading, at);
      assert.ok(found >= at, `"${heading}" in the PDF after position ${at}`);
      at = found + heading.length;
    }
  });

  await t.test('a failed download says so', async () => {
    await page.route('**/api/help/pdf', (r) => r.fulfill({ status: 500, contentType: 'application/json', body: '{"error": "Internal server error."}' }));
    await page.click('button:text-is("Download as PDF")');
    assert.deepEqual(await h.waitForResult(page, 'helpOut'),
      { visible: true, className: 'result bad', text: 'Could not download the PDF.' });
  });
  await h.closePage(page);
});

// Every state a user reaches, at the largest usual window and the smallest allowed one: nothing may stick out
// of the window sideways, and tabs and modals must stay inside it.
test('layout at 1180 x 820 and 720 x 560', async (t) => {
  const states = [
    ['main page', async () => {}],
    ['motors with the staged incident', async (page) => {
      await h.setDoc(page, h.fixtureText('genuine'));
      await page.click('.tab-btn[data-view="motors"]');
    }],
    ['sensors with the staged incident', async (page) => {
      await h.setDoc(page, h.fixtureText('genuine'));
      await page.click('.tab-btn[data-view="sensors"]');
    }],
    ['two custom tabs and a long verify result', async (page) => {
      for (const [label, p] of [['Safety state', 'decision.safety_state'], ['Elbow effort', 'joint_states.elbow_r.effort_nm']]) {
        await page.click('#addFieldBtn');
        await page.fill('#fieldLabel', label);
        await page.fill('#fieldPath', p);
        await page.click('button:text-is("Add tab")');
      }
      await page.click('.tab-btn[data-view="summary"]');
      await page.fill('#pid', h.FIXTURES.registeredId);
      await page.click('button:text-is("Verify")');
      await h.waitForResult(page, 'out');
    }],
    ['a module view', async (page) => page.click('.tab-btn[data-module="platform"]')],
    ['the help modal', async (page) => page.click('button[aria-label="How to use Corvane Nadrel"]')],
    ['the add-field modal', async (page) => page.click('#addFieldBtn')],
  ];
  for (const [width, height] of [[1180, 820], [720, 560]]) {
    for (const [name, reach] of states) {
      await t.test(`${width}x${height}: ${name}`, async () => {
        const page = await h.openPage({ width, height });
        await reach(page);
        const got = await page.evaluate(() => {
          const out = (el) => {
            const r = el.getBoundingClientRect();
            return r.width > 0 && (r.left < 0 || r.right > window.innerWidth + 0.5);
          };
          const openModal = document.querySelector('.modal-backdrop.open .modal');
          return {
            scrollWidth: document.documentElement.scrollWidth,
            clientWidth: document.documentElement.clientWidth,
            outside: [...document.querySelectorAll('header .tab-btn, header .icon-btn, .subtab-btn, .card, .action-card')]
              .filter(out).map((e) => e.textContent.trim()),
            modalOutside: openModal ? (() => {
              const r = openModal.getBoundingClientRect();
              return r.left < 0 || r.top < 0 || r.right > window.innerWidth || r.bottom > window.innerHeight;
            })() : false,
          };
        });
        assert.ok(got.scrollWidth <= got.clientWidth, `page is ${got.scrollWidth}px wide in ${got.clientWidth}px`);
        assert.deepEqual(got.outside, []);
        assert.equal(got.modalOutside, false);
        await h.closePage(page);
      });
    }
  }
});

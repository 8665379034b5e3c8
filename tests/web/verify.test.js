// The verify form against the real lookup server: genuine, tampered and unregistered packages,
// report IDs alone, bad input, and Clear.
'use strict';

const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./helpers');

h.useBrowser();

const REGISTERED = h.FIXTURES.registeredId;
const OTHER = h.FIXTURES.otherId;
const UNCHECKED_DETAIL =
  'signature internally consistent (key not checked against registry) for key CV-KEY-DEMO-001.';

test('verify outcomes for documents and report IDs', async (t) => {
  const cases = [
    { name: 'registered genuine package, no ID', doc: 'genuine', id: '',
      kind: 'ok', text: '✓ Presented document is genuine and unaltered.', buttons: true },
    { name: 'registered genuine package with its ID', doc: 'genuine', id: REGISTERED,
      kind: 'ok', text: '✓ Presented document is genuine and unaltered.', buttons: true },
    { name: 'tampered package', doc: 'tampered', id: '',
      kind: 'bad', text: '✗ Presented document DOES NOT match the registered record.', buttons: false },
    { name: 'genuine package whose content differs from the record registered under the ID', doc: 'other',
      id: REGISTERED,
      kind: 'bad', text: '✗ Presented document DOES NOT match the registered record.', buttons: true },
    { name: 'genuine package that is not registered', doc: 'other', id: '', kind: 'ok',
      text: '✓ Package verified: content unaltered since sealing, ' + UNCHECKED_DETAIL +
        ' Note: no report is registered under ID ' + OTHER + '.', buttons: true },
    { name: 'registered package presented under another ID', doc: 'genuine', id: OTHER, kind: 'ok',
      text: '✓ Package verified: content unaltered since sealing, ' + UNCHECKED_DETAIL +
        ' Note: no report is registered under ID ' + OTHER + '.', buttons: true },
    { name: 'registered ID alone', doc: '', id: REGISTERED, kind: 'ok', buttons: false,
      textStart: '✓ Report ID is registered and was verified at intake.\n{\n  "content_hash_sha256": "' },
    { name: 'unregistered ID alone, surrounded by blanks', doc: '', id: '  CVR-20990101-00000000 ', kind: 'bad',
      text: '✗ No report registered under ID CVR-20990101-00000000.', buttons: false },
    { name: 'a JSON value that is not an object', doc: '[1, 2]', raw: true, id: '', kind: 'bad',
      text: '✗ Request body must be a sealed package JSON object.', buttons: false },
  ];
  const page = await h.openPage();
  for (const c of cases) {
    await t.test(c.name, async () => {
      await page.fill('#pid', c.id);
      await h.setDoc(page, c.doc ? (c.raw ? c.doc : h.fixtureText(c.doc)) : '');
      await page.click('button:text-is("Verify")');
      const box = await h.waitForResult(page, 'out');
      assert.equal(box.className, 'result ' + c.kind);
      if (c.text) assert.equal(box.text, c.text);
      else assert.ok(box.text.startsWith(c.textStart), box.text);
      assert.deepEqual(await h.reportButtonsEnabled(page), Array(4).fill(c.buttons));
    });
  }
  await h.closePage(page);
});

test('the registered record after an ID lookup is the registry record, indented', async () => {
  const page = await h.openPage();
  await page.fill('#pid', REGISTERED);
  await page.click('button:text-is("Verify")');
  const box = await h.waitForResult(page, 'out');
  const record = JSON.parse(box.text.split('\n').slice(1).join('\n'));
  const registry = JSON.parse(require('node:fs').readFileSync(h.FIXTURES.registry, 'utf8'));
  assert.deepEqual(record, registry[REGISTERED]);
  await h.closePage(page);
});

test('input refused in the page sends no request', async (t) => {
  const page = await h.openPage();
  const requests = [];
  page.on('request', (r) => {
    if (r.url().includes('/api/')) requests.push(r.url());
  });
  const cases = [
    { name: 'both fields empty', id: '', doc: '', text: 'Enter a report ID or paste a sealed package document.' },
    { name: 'only white space', id: '   ', doc: ' \n\t ', text: 'Enter a report ID or paste a sealed package document.' },
    { name: 'a stray character breaks the JSON', id: REGISTERED, doc: h.fixtureText('genuine') + 'x',
      text: '✗ Document is not valid JSON.' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await page.fill('#pid', c.id);
      await h.setDoc(page, c.doc);
      await page.click('button:text-is("Verify")');
      assert.deepEqual(await h.waitForResult(page, 'out'), { visible: true, className: 'result bad', text: c.text });
    });
  }
  assert.deepEqual(requests, []);
  await h.closePage(page);
});

test('a failed verification disables report buttons that an earlier one enabled', async () => {
  const page = await h.openPage();
  await h.setDoc(page, h.fixtureText('genuine'));
  await page.click('button:text-is("Verify")');
  await h.waitForResult(page, 'out');
  assert.deepEqual(await h.reportButtonsEnabled(page), [true, true, true, true]);
  await h.setDoc(page, '{"broken": ');
  await page.click('button:text-is("Verify")');
  assert.equal((await h.waitForResult(page, 'out')).text, '✗ Document is not valid JSON.');
  assert.deepEqual(await h.reportButtonsEnabled(page), [false, false, false, false]);
  await h.closePage(page);
});

test('the document is sent as pasted and the ID percent-encoded', async (t) => {
  const page = await h.openPage();
  const seen = [];
  page.on('request', (r) => {
    if (r.url().includes('/api/')) seen.push({ url: r.url(), body: r.postData(), type: r.headers()['content-type'] });
  });
  const odd = 'CVR a?c=d&e#f';
  await t.test('ID alone', async () => {
    await page.fill('#pid', odd);
    await page.click('button:text-is("Verify")');
    const box = await h.waitForResult(page, 'out');
    assert.equal(seen.at(-1).url, h.BASE_URL + '/api/lookup/CVR%20a%3Fc%3Dd%26e%23f');
    assert.equal(box.text, '✗ No report registered under ID ' + odd + '.');
  });
  await t.test('ID with a document', async () => {
    const text = h.fixtureText('genuine');
    await h.setDoc(page, '\n  ' + text + '\n');
    await page.click('button:text-is("Verify")');
    const box = await h.waitForResult(page, 'out');
    const last = seen.at(-1);
    assert.equal(last.url, h.BASE_URL + '/api/verify?package_id=CVR%20a%3Fc%3Dd%26e%23f');
    assert.equal(last.body, text);
    assert.equal(last.type, 'application/json');
    assert.ok(box.text.endsWith(' Note: no report is registered under ID ' + odd + '.'), box.text);
  });
  await t.test('a slash stays inside the ID segment', async () => {
    await page.fill('#pid', 'CVR/1');
    await h.setDoc(page, '');
    await page.click('button:text-is("Verify")');
    await h.waitForResult(page, 'out');
    assert.equal(seen.at(-1).url, h.BASE_URL + '/api/lookup/CVR%2F1');
  });
  await h.closePage(page);
});

test('a document over the request limit shows the payload message', async () => {
  const page = await h.openPage();
  // Laying out 8 MiB in a visible text area takes the browser most of a minute here, so the document goes in
  // while the Summary panel is hidden, and the Verify button's action runs directly.
  await page.click('.tab-btn[data-view="timeline"]');
  const size = await page.evaluate(() => {
    // 8 MiB + 1 byte of JSON in short lines, as pasted package text would be.
    const target = 8 * 1024 * 1024 + 1;
    const line = '\n"' + 'x'.repeat(60) + '",';
    const head = '{"pad": [';
    const tail = '\n""]}';
    const count = Math.floor((target - head.length - tail.length) / line.length);
    const rest = target - head.length - tail.length - count * line.length;
    const doc = head + line.repeat(count) + '\n"' + 'y'.repeat(rest - 4) + '",' + tail;
    JSON.parse(doc);
    document.getElementById('doc').value = doc;
    return new TextEncoder().encode(doc).length;
  });
  assert.equal(size, 8 * 1024 * 1024 + 1);
  await page.evaluate(() => verify());
  const box = await page.evaluate(() => [document.getElementById('out').className, document.getElementById('out').textContent]);
  assert.deepEqual(box, ['result bad', '✗ Payload too large.']);
  await h.closePage(page);
});

test('an unreachable server or a reply that is not JSON reads as a failed request', async (t) => {
  const page = await h.openPage();
  for (const [name, handler] of [
    ['connection refused', (route) => route.abort('connectionrefused')],
    ['HTML error page', (route) => route.fulfill({ status: 502, contentType: 'text/html', body: '<h1>Bad gateway</h1>' })],
  ]) {
    await t.test(name, async () => {
      await page.route('**/api/verify*', handler);
      await h.setDoc(page, h.fixtureText('genuine'));
      await page.click('button:text-is("Verify")');
      assert.deepEqual(await h.waitForResult(page, 'out'),
        { visible: true, className: 'result bad', text: '✗ Verification request failed.' });
      assert.deepEqual(await h.reportButtonsEnabled(page), [false, false, false, false]);
      await page.unroute('**/api/verify*');
    });
  }
  await h.closePage(page);
});

test('Clear empties the form and every view but keeps the active tab', async () => {
  const page = await h.openPage();
  await page.fill('#pid', REGISTERED);
  await h.setDoc(page, h.fixtureText('genuine'));
  await page.click('button:text-is("Verify")');
  await h.waitForResult(page, 'out');
  await page.click('#addFieldBtn');
  await page.fill('#fieldLabel', 'Intent');
  await page.fill('#fieldPath', 'decision.intent_code');
  await page.click('button:text-is("Add tab")');
  await page.click('#custom1DownloadBtn');
  assert.equal((await h.resultBox(page, 'custom1Out')).visible, true);
  await page.click('.tab-btn[data-view="motors"]');
  assert.equal(await page.locator('#motorsTableWrap table').count(), 5);

  await page.click('button:text-is("Clear")');
  const state = await page.evaluate(() => ({
    pid: document.getElementById('pid').value,
    doc: document.getElementById('doc').value,
    active: document.querySelector('.tab-btn.active').dataset.view,
    wraps: ['motors', 'sensors', 'timeline', 'custom1'].map((v) => document.getElementById(v + 'TableWrap').textContent),
  }));
  assert.deepEqual(state, { pid: '', doc: '', active: 'motors', wraps: Array(4).fill(h.NO_TELEMETRY_TEXT) });
  for (const id of ['out', 'testOut', 'custom1Out', 'motorsOut']) {
    assert.deepEqual(await h.resultBox(page, id), { visible: false, className: 'result', text: '' });
  }
  assert.deepEqual(await h.reportButtonsEnabled(page), [false, false, false, false]);
  await page.click('.tab-btn[data-view="sensors"]');
  assert.equal(await page.textContent('#sensorsTableWrap'), h.NO_TELEMETRY_TEXT);
  await h.closePage(page);
});

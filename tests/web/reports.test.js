// Report buttons: downloads and views through the server's report route in an ordinary browser, and through
// the desktop window's bridge when one is present.
'use strict';

const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./helpers');

h.useBrowser();

const ID = h.FIXTURES.registeredId;

async function pressed(page, view, label) {
  await page.click(`.tab-btn[data-view="${view}"]`);
  await page.click(`section[data-view="${view}"] button:text-is("${label}")`);
}

test('downloads in an ordinary browser are named after the report and view', async (t) => {
  const page = await h.openPage();
  await h.setDoc(page, h.fixtureText('genuine'));
  await page.click('button:text-is("Verify")');
  await h.waitForResult(page, 'out');
  const cases = [
    { view: 'summary', label: 'Download JSON report', name: `${ID}_report.json`,
      check: (bytes) => assert.ok(bytes.toString('utf8').includes(ID)) },
    { view: 'summary', label: 'Download PDF report', name: `${ID}_incident_report.pdf`,
      check: (bytes) => assert.equal(bytes.subarray(0, 5).toString('latin1'), '%PDF-') },
    { view: 'motors', label: 'Download JSON report', name: `${ID}_motors_report.json`,
      check: (bytes) => {
        const data = JSON.parse(bytes.toString('utf8'));
        assert.equal(data.view, 'motors');
        assert.deepEqual(data.joints, ['elbow_r', 'hip_pitch', 'knee_pitch', 'shoulder_r', 'wrist_r']);
      } },
    { view: 'timeline', label: 'Download PDF report', name: `${ID}_timeline_incident_report.pdf`,
      check: (bytes) => assert.equal(bytes.subarray(0, 5).toString('latin1'), '%PDF-') },
  ];
  for (const c of cases) {
    await t.test(`${c.view}: ${c.label}`, async () => {
      const got = await h.download(page, () => pressed(page, c.view, c.label));
      assert.equal(got.name, c.name);
      c.check(got.bytes);
      const box = await h.resultBox(page, c.view === 'summary' ? 'out' : c.view + 'Out');
      assert.equal(box.className === 'result bad', false, box.text);
    });
  }
  await h.closePage(page);
});

test('View opens the report in a new tab', async () => {
  const page = await h.openPage();
  await h.setDoc(page, h.fixtureText('genuine'));
  await page.click('.tab-btn[data-view="sensors"]');
  const [tab] = await Promise.all([page.waitForEvent('popup'), pressed(page, 'sensors', 'View JSON')]);
  assert.match(tab.url(), /^blob:/);
  const data = JSON.parse(await tab.evaluate(() => document.body.innerText));
  assert.equal(data.view, 'sensors');
  await h.closePage(page);
});

test('report messages in an ordinary browser', async (t) => {
  const page = await h.openPage();
  const cases = [
    { name: 'nothing loaded', doc: '', view: 'motors', label: 'Download PDF report',
      text: '✗ Load and verify a sealed package on the Summary tab first.' },
    { name: 'not JSON', doc: '{"package_id": ', view: 'sensors', label: 'View PDF', text: '✗ Document is not valid JSON.' },
    { name: 'tampered package refused by the server', doc: h.fixtureText('tampered'), view: 'timeline',
      label: 'Download JSON report', text: '✗ Package did not verify.' },
    { name: 'server down while downloading', doc: h.fixtureText('genuine'), view: 'motors', label: 'Download JSON report',
      route: (r) => r.abort('connectionrefused'), text: '✗ Report download failed.' },
    { name: 'server down while viewing', doc: h.fixtureText('genuine'), view: 'motors', label: 'View JSON',
      route: (r) => r.abort('connectionrefused'), text: '✗ View failed.' },
    { name: 'a failure reply without an error member', doc: h.fixtureText('genuine'), view: 'sensors', label: 'View PDF',
      route: (r) => r.fulfill({ status: 500, contentType: 'text/html', body: '<p>oops</p>' }),
      text: '✗ Report generation failed.' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      if (c.route) await page.route('**/api/report*', c.route);
      await h.setDoc(page, c.doc);
      await pressed(page, c.view, c.label);
      assert.deepEqual(await h.waitForResult(page, c.view + 'Out'), { visible: true, className: 'result bad', text: c.text });
      if (c.route) await page.unroute('**/api/report*');
    });
  }
  await h.closePage(page);
});

test('a document without a report ID downloads as report_...', async () => {
  const page = await h.openPage();
  const requests = [];
  await page.route('**/api/report*', (route) => {
    requests.push(route.request().url());
    route.fulfill({ status: 200, contentType: 'application/pdf', body: '%PDF-1.4\n%%EOF\n' });
  });
  const pkg = JSON.parse(h.fixtureText('genuine'));
  delete pkg.package_id;
  await h.setDoc(page, JSON.stringify(pkg));
  const got = await h.download(page, () => pressed(page, 'timeline', 'Download PDF report'));
  assert.equal(got.name, 'report_timeline_incident_report.pdf');
  assert.deepEqual(requests.map((u) => new URL(u).search), ['?format=pdf&view=timeline']);
  await h.closePage(page);
});

// A stand-in for the desktop window's bridge: records calls and answers what the test sets in window.bridgeReply.
const FAKE_BRIDGE = () => {
  window.bridgeCalls = [];
  window.bridgeReply = { ok: true, path: '/home/user/report.pdf' };
  const answer = (name) => (...args) => {
    window.bridgeCalls.push([name, ...args]);
    const reply = window.bridgeReply;
    return reply === 'throw' ? Promise.reject(new Error('bridge broke')) : Promise.resolve(reply);
  };
  window.DesktopAPI = { view_report: answer('view_report'), save_report: answer('save_report'),
    save_help_pdf: answer('save_help_pdf') };
};

test('with the desktop bridge the report buttons go through it', async (t) => {
  const page = await h.openPage({ initScript: FAKE_BRIDGE });
  const routeCalls = [];
  page.on('request', (r) => {
    if (r.url().includes('/api/report')) routeCalls.push(r.url());
  });
  const text = '  ' + h.fixtureText('genuine') + '\n';
  await h.setDoc(page, text);
  await page.click('button:text-is("Verify")');
  await h.waitForResult(page, 'out');

  const cases = [
    { name: 'saved', view: 'summary', label: 'Download PDF report', reply: { ok: true, path: '/home/u/a.pdf' },
      call: ['save_report', text.trim(), 'pdf', 'summary'], box: ['result ok', '✓ Saved to /home/u/a.pdf'] },
    { name: 'save refused', view: 'motors', label: 'Download JSON report', reply: { ok: false, error: 'Disk full.' },
      call: ['save_report', text.trim(), 'json', 'motors'], box: ['result bad', '✗ Disk full.'] },
    { name: 'save refused without a message', view: 'motors', label: 'Download PDF report', reply: { ok: false },
      box: ['result bad', '✗ Report generation failed.'] },
    { name: 'save call failed', view: 'motors', label: 'Download PDF report', reply: 'throw',
      box: ['result bad', '✗ Report download failed.'] },
    { name: 'opened', view: 'timeline', label: 'View PDF', reply: { ok: true, path: '/tmp/corvane-view-1/x.pdf' },
      call: ['view_report', text.trim(), 'pdf', 'timeline'], box: ['result ok', '✓ Opened /tmp/corvane-view-1/x.pdf'] },
    { name: 'view refused', view: 'summary', label: 'View JSON', reply: { ok: false, error: 'Package did not verify: x' },
      box: ['result bad', '✗ Package did not verify: x'] },
    { name: 'view call failed', view: 'summary', label: 'View PDF', reply: 'throw', box: ['result bad', '✗ View failed.'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await page.evaluate((reply) => { window.bridgeReply = reply; }, c.reply);
      await pressed(page, c.view, c.label);
      const box = await h.waitForResult(page, c.view === 'summary' ? 'out' : c.view + 'Out');
      assert.deepEqual([box.className, box.text], c.box);
      if (c.call) assert.deepEqual(await page.evaluate(() => window.bridgeCalls.at(-1)), c.call);
    });
  }

  await t.test('a cancelled Save dialog leaves the result box as it was', async () => {
    await page.evaluate(() => { window.bridgeReply = { ok: false, canceled: true }; });
    const before = await h.resultBox(page, 'motorsOut');
    await pressed(page, 'motors', 'Download JSON report');
    await page.waitForFunction(() => window.bridgeCalls.at(-1)[0] === 'save_report');
    assert.deepEqual(await h.resultBox(page, 'motorsOut'), before);
  });
  assert.deepEqual(routeCalls, []);
  await h.closePage(page);
});

test('help PDF through the bridge', async (t) => {
  const page = await h.openPage({ initScript: FAKE_BRIDGE });
  await page.click('button[aria-label="How to use Corvane Nadrel"]');
  const cases = [
    { name: 'cancelled', reply: { ok: false, canceled: true }, box: { visible: false, className: 'result', text: '' } },
    { name: 'saved', reply: { ok: true, path: '/home/u/corvane_nadrel_help.pdf' },
      box: { visible: true, className: 'result ok', text: 'Saved to /home/u/corvane_nadrel_help.pdf' } },
    { name: 'refused', reply: { ok: false, error: 'No application window available.' },
      box: { visible: true, className: 'result bad', text: 'No application window available.' } },
    { name: 'refused without a message', reply: { ok: false },
      box: { visible: true, className: 'result bad', text: 'Could not save the PDF.' } },
    { name: 'call failed', reply: 'throw', box: { visible: true, className: 'result bad', text: 'Could not save the PDF.' } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await page.evaluate((reply) => { window.bridgeReply = reply; window.bridgeCalls = []; }, c.reply);
      await page.click('button:text-is("Download as PDF")');
      await page.waitForFunction(() => window.bridgeCalls.length === 1);
      await page.waitForTimeout(50);
      assert.deepEqual(await h.resultBox(page, 'helpOut'), c.box);
      assert.deepEqual(await page.evaluate(() => window.bridgeCalls[0]), ['save_help_pdf']);
    });
  }
  await h.closePage(page);
});

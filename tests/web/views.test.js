// Telemetry tabs, custom data fields and the shared text helpers, read from the package in the document field.
'use strict';

const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./helpers');

h.useBrowser();

async function showView(page, view) {
  await page.click(`.tab-btn[data-view="${view}"]`);
}

test('esc and fmtNum', async () => {
  const page = await h.openPage();
  const got = await page.evaluate(() => ({
    quote: esc('say "hi"'),
    all: esc(`<a href='x'>&</a>`),
    nul: esc(null),
    undef: esc(undefined),
    zero: esc(0),
    num: fmtNum(1.23456),
    int: fmtNum(2),
    neg: fmtNum(-0.0004),
    text: fmtNum('abc'),
    markup: fmtNum('<b>'),
    missing: fmtNum(undefined),
  }));
  assert.deepEqual(got, {
    quote: 'say &quot;hi&quot;', all: '&lt;a href=&#39;x&#39;&gt;&amp;&lt;/a&gt;', nul: 'N/A', undef: 'N/A', zero: '0',
    num: '1.235', int: '2.000', neg: '-0.000', text: 'abc', markup: '&lt;b&gt;', missing: 'N/A',
  });
  await h.closePage(page);
});

test('telemetry tabs of a loaded package', async (t) => {
  const page = await h.openPage();
  const pkg = JSON.parse(h.fixtureText('genuine'));
  const frames = pkg.telemetry.frames;
  await h.setDoc(page, h.fixtureText('genuine'));

  await t.test('motors: one table per joint, sorted, three decimals', async () => {
    await showView(page, 'motors');
    const got = await h.tables(page, 'motorsTableWrap');
    assert.deepEqual(got.map((x) => x.heading), ['elbow_r', 'hip_pitch', 'knee_pitch', 'shoulder_r', 'wrist_r']);
    assert.deepEqual(got[0].head, ['Time', 'Position (rad)', 'Velocity (rad/s)', 'Effort (Nm)', 'Commanded (rad)']);
    const s = frames[0].joint_states.elbow_r;
    assert.deepEqual(got[0].rows[0], [frames[0].t_utc.substring(11, 19), s.position_rad.toFixed(3), s.velocity_rad_s.toFixed(3),
      s.effort_nm.toFixed(3), s.commanded_position_rad.toFixed(3)]);
    assert.equal(got[0].rows.length, frames.length);
  });

  await t.test('sensors: one column per id, sorted; absent sensors read N/A', async () => {
    await showView(page, 'sensors');
    const [table] = await h.tables(page, 'sensorsTableWrap');
    assert.deepEqual(table.head, ['Time', 'battery_main', 'cam_front', 'ft_wrist_r', 'imu_torso']);
    assert.equal(table.rows[0][2], 'N/A');
    const withCamera = frames.findIndex((fr) => fr.sensors.some((s) => s.sensor_id === 'cam_front'));
    assert.ok(withCamera > 0);
    const camera = frames[withCamera].sensors.find((s) => s.sensor_id === 'cam_front');
    assert.equal(table.rows[withCamera][2], JSON.stringify(camera.reading));
    assert.equal(table.rows[0][3], JSON.stringify(frames[0].sensors[1].reading));
  });

  await t.test('timeline: the four decision members per frame', async () => {
    await showView(page, 'timeline');
    const [table] = await h.tables(page, 'timelineTableWrap');
    assert.deepEqual(table.head, ['Time', 'Intent', 'Detail', 'Behavior', 'Safety State']);
    const d = frames.at(-1).decision;
    assert.deepEqual(table.rows.at(-1), [frames.at(-1).t_utc.substring(11, 19), d.intent_code, d.intent_detail,
      d.active_behavior, d.safety_state]);
  });

  await t.test('editing the document does not redraw the open tab; switching tabs does', async () => {
    await h.setDoc(page, '');
    assert.equal(await page.locator('#timelineTableWrap table').count(), 1);
    await showView(page, 'motors');
    assert.equal(await page.textContent('#motorsTableWrap'), h.NO_TELEMETRY_TEXT);
  });
  await h.closePage(page);
});

test('views of packages with missing or odd parts', async (t) => {
  const page = await h.openPage();
  const base = JSON.parse(h.fixtureText('genuine'));
  base.telemetry.frames = base.telemetry.frames.slice(0, 3);
  const variants = [
    { name: 'no package', doc: '', view: 'motors', text: h.NO_TELEMETRY_TEXT },
    { name: 'not JSON', doc: '{"telemetry":', view: 'timeline', text: h.NO_TELEMETRY_TEXT },
    { name: 'frames not a list', doc: '{"telemetry": {"frames": {}}}', view: 'sensors', text: h.NO_TELEMETRY_TEXT },
    { name: 'no joint_states anywhere', view: 'motors', text: 'This package has no joint_states.',
      edit: (b) => b.telemetry.frames.forEach((fr) => delete fr.joint_states) },
    { name: 'no sensors anywhere', view: 'sensors', text: 'This package has no sensors.',
      edit: (b) => b.telemetry.frames.forEach((fr) => delete fr.sensors) },
  ];
  for (const v of variants) {
    await t.test(v.name, async () => {
      let doc = v.doc;
      if (doc === undefined) {
        const body = structuredClone(base);
        v.edit(body);
        doc = JSON.stringify(body);
      }
      await h.setDoc(page, doc);
      await showView(page, v.view);
      assert.equal(await page.textContent(`#${v.view}TableWrap`), v.text);
    });
  }

  await t.test('a joint in only some frames, a frame without decision or time', async () => {
    const body = structuredClone(base);
    delete body.telemetry.frames[1].joint_states.elbow_r;
    delete body.telemetry.frames[2].decision;
    delete body.telemetry.frames[2].t_utc;
    body.telemetry.frames[0].joint_states.elbow_r.effort_nm = 'high';
    await h.setDoc(page, JSON.stringify(body));
    await showView(page, 'motors');
    const motors = await h.tables(page, 'motorsTableWrap');
    assert.deepEqual(motors[0].rows.map((r) => r[3]), ['high', 'N/A', body.telemetry.frames[2].joint_states.elbow_r.effort_nm.toFixed(3)]);
    await showView(page, 'timeline');
    const [timeline] = await h.tables(page, 'timelineTableWrap');
    assert.deepEqual(timeline.rows[2], ['', 'N/A', 'N/A', 'N/A', 'N/A']);
  });
  await h.closePage(page);
});

test('package texts are shown as text, never as markup', async () => {
  const page = await h.openPage();
  const attack = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>';
  const body = JSON.parse(h.fixtureText('genuine'));
  body.telemetry.frames = body.telemetry.frames.slice(0, 2);
  for (const frame of body.telemetry.frames) frame.decision.intent_detail = attack;
  body.telemetry.frames[0].joint_states[attack] = { position_rad: attack };
  body.telemetry.frames[0].sensors.push({ sensor_id: attack, type: 'X', reading: { note: attack } });
  await h.setDoc(page, JSON.stringify(body));
  for (const view of ['motors', 'sensors', 'timeline']) await showView(page, view);
  await page.click('#addFieldBtn');
  await page.fill('#fieldLabel', attack);
  await page.fill('#fieldPath', 'decision.intent_detail');
  await page.click('button:text-is("Add tab")');
  await page.waitForTimeout(200);
  const found = await page.evaluate(() => ({
    pwned: window.__pwned,
    injected: document.querySelectorAll('main img, main script, #customTabs img').length,
    motorsHeading: document.querySelector('#motorsTableWrap h3').textContent,
    timelineCell: document.querySelector('#timelineTableWrap tbody td:nth-child(3)').textContent,
    sensorHead: [...document.querySelectorAll('#sensorsTableWrap th')].map((c) => c.textContent),
    customTab: document.querySelector('#customTabs .tab-btn').textContent,
    customCell: document.querySelector('#custom1TableWrap tbody td:nth-child(2)').textContent,
  }));
  assert.equal(found.pwned, undefined);
  assert.equal(found.injected, 0);
  assert.equal(found.motorsHeading, attack);
  assert.equal(found.timelineCell, attack);
  assert.ok(found.sensorHead.includes(attack));
  assert.equal(found.customTab, attack + ' ×');
  assert.equal(found.customCell, attack);
  await h.closePage(page);
});

test('custom data fields', async (t) => {
  const page = await h.openPage();
  const pkg = JSON.parse(h.fixtureText('genuine'));
  const frames = pkg.telemetry.frames;
  await h.setDoc(page, h.fixtureText('genuine'));

  const add = async (label, path) => {
    await page.click('#addFieldBtn');
    await page.fill('#fieldLabel', label);
    await page.fill('#fieldPath', path);
    await page.click('button:text-is("Add tab")');
  };
  const column = async (id) => (await h.tables(page, id + 'TableWrap'))[0].rows.map((r) => r[1]);

  await t.test('both texts are required; the modal opens empty', async () => {
    await page.click('#addFieldBtn');
    await page.fill('#fieldLabel', 'Only a name');
    await page.click('button:text-is("Add tab")');
    assert.deepEqual(await h.resultBox(page, 'addFieldOut'),
      { visible: true, className: 'result bad', text: 'Enter both a field name and a data path.' });
    await page.click('#addFieldBackdrop', { position: { x: 5, y: 5 } });
    assert.equal(await page.locator('#addFieldBackdrop.open').count(), 0);
    await page.click('#addFieldBtn');
    assert.deepEqual(await page.evaluate(() => [fieldLabel.value, fieldPath.value]), ['', '']);
    assert.equal((await h.resultBox(page, 'addFieldOut')).visible, false);
    await page.click('#addFieldBackdrop .modal-close');
  });

  await t.test('values at a path, with blanks and doubled dots ignored', async () => {
    await add('Intent', ' decision . .intent_code ');
    const tab = page.locator('#customTabs .tab-btn[data-view="custom1"]');
    assert.equal(await tab.getAttribute('title'), 'Intent (decision . .intent_code)');
    assert.equal(await page.locator('.tab-btn.active').getAttribute('data-view'), 'custom1');
    assert.deepEqual(await column('custom1'), frames.map((fr) => fr.decision.intent_code));
    assert.equal(await page.textContent('section[data-view="custom1"] p.desc'),
      'Custom field extracted from each recorded frame at decision . .intent_code.');
  });

  await t.test('objects, list elements, missing members', async () => {
    await add('Decision', 'decision');
    assert.equal((await column('custom2'))[0], JSON.stringify(frames[0].decision));
    await add('Force', 'sensors.1.reading.force_n');
    assert.deepEqual(await column('custom3'), frames.map((fr) => String(fr.sensors[1].reading.force_n)));
    await add('Nothing', 'joint_states.ankle_l.effort_nm');
    assert.deepEqual(await column('custom4'), frames.map(() => 'N/A'));
  });

  await t.test('ids grow and are never reused; the remove mark does not switch first', async () => {
    await page.click('.tab-btn[data-view="custom2"] .tab-remove');
    assert.equal(await page.locator('.tab-btn.active').getAttribute('data-view'), 'summary');
    await page.click('.tab-btn[data-view="custom1"]');
    await page.click('#custom1RemoveBtn');
    assert.equal(await page.locator('.tab-btn.active').getAttribute('data-view'), 'summary');
    assert.equal(await page.locator('section.view-panel:not([hidden])').getAttribute('data-view'), 'summary');
    await add('Battery level', 'sensors.2.reading.soc_pct');
    assert.deepEqual(await page.evaluate(() => customFields.map((x) => x.id)), ['custom3', 'custom4', 'custom5']);
    assert.equal(await page.locator('[data-view="custom1"], [data-view="custom2"]').count(), 0);
  });

  await t.test('JSON download of a field', async () => {
    const got = await h.download(page, () => page.click('#custom5DownloadBtn'));
    assert.equal(got.name, pkg.package_id + '_Battery_level.json');
    const rows = JSON.parse(got.bytes.toString('utf8'));
    assert.deepEqual(rows[0], { t_utc: frames[0].t_utc, value: frames[0].sensors[2].reading.soc_pct });
    assert.equal(rows.length, frames.length);
    assert.deepEqual(await h.resultBox(page, 'custom5Out'),
      { visible: true, className: 'result ok', text: 'Downloaded ' + got.name });

    await page.click('.tab-btn[data-view="custom4"]');
    const missing = await h.download(page, () => page.click('#custom4DownloadBtn'));
    assert.deepEqual(JSON.parse(missing.bytes.toString('utf8'))[0], { t_utc: frames[0].t_utc });
  });

  await t.test('download without a package, and a package without an ID', async () => {
    await h.setDoc(page, '');
    await page.click('#custom4DownloadBtn');
    assert.deepEqual(await h.resultBox(page, 'custom4Out'),
      { visible: true, className: 'result bad', text: 'Load a sealed package on the Summary tab first.' });
    const body = JSON.parse(h.fixtureText('genuine'));
    delete body.package_id;
    await h.setDoc(page, JSON.stringify(body));
    await add('  Effort / elbow (Nm)  ', 'joint_states.elbow_r.effort_nm');
    const got = await h.download(page, () => page.click('#custom6DownloadBtn'));
    assert.equal(got.name, 'report_Effort_elbow_Nm_.json');
  });
  await h.closePage(page);
});

test('module navigation', async (t) => {
  const page = await h.openPage();
  const tabs = () => page.evaluate(() => [...document.querySelectorAll('.tabbar .tab-btn')].map((b) => ({
    label: b.textContent, title: b.title, active: b.classList.contains('active'),
  })));

  await t.test('module tabs stand left of the divider and the view tabs', async () => {
    const got = await tabs();
    assert.deepEqual(got.map((x) => x.label), ['Fleet', 'Claims', 'Legal', 'Owner', 'Platform', 'Summary', 'Motors',
      'Sensors', 'Timeline']);
    assert.equal(got[1].title, 'Insurers');
    const order = await page.evaluate(() => [...document.querySelector('.tabbar').children].map((c) => c.id || c.className));
    assert.deepEqual(order.slice(0, 2), ['moduleTabs', 'tab-divider']);
    assert.equal(await page.isVisible('#moduleView'), false);
  });

  const firsts = [
    ['fleet', 'Fleet', 'Fleet Dashboard'], ['claims', 'Claims', 'Claims API'], ['legal', 'Legal', 'Chain of Custody'],
    ['owner', 'Owner', 'Incident History'], ['platform', 'Platform', 'Multi-Robot Household'],
  ];
  for (const [id, label, first] of firsts) {
    await t.test(`${label} opens at ${first}`, async () => {
      await page.click(`.tab-btn[data-module="${id}"]`);
      assert.equal(await page.textContent('#pageTitle'), label);
      assert.equal(await page.textContent('#subtabbarRoot .subtab-btn.active'), first);
      assert.equal(await page.isVisible('#actionRow'), false);
      assert.equal(await page.locator('section.view-panel:visible').count(), 0);
      assert.deepEqual((await tabs()).filter((x) => x.active).map((x) => x.label), [label]);
    });
  }

  await t.test('the Data Marketplace placeholder card', async () => {
    await page.click('#subtabbarRoot .subtab-btn:text-is("Data Marketplace")');
    const card = await page.evaluate(() => {
      const c = document.querySelector('#moduleContent .placeholder-card');
      return [c.querySelector('.status-pill').textContent, c.querySelector('h3').textContent,
        ...[...c.querySelectorAll('p')].map((p) => p.textContent)];
    });
    assert.deepEqual(card, ['Coming soon', 'Data Marketplace',
      'Opt-in, anonymized incident data contributed by consumers/manufacturers for safety research.',
      'Builds a dataset moat similar to NHTSA crash data. Gated on a consent/privacy framework and legal review ' +
        'before any code is worth writing. Phase 4.']);
  });

  await t.test('clicking the open module again returns to its first sub-tab', async () => {
    await page.click('.tab-btn[data-module="platform"]');
    assert.equal(await page.textContent('#subtabbarRoot .subtab-btn.active'), 'Multi-Robot Household');
  });

  await t.test('a live sub-tab renders through its panel function', async () => {
    await page.evaluate(() => {
      window.renders = 0;
      LIVE_SUBTABS['legal:hold'] = () => {
        window.renders += 1;
        document.getElementById('moduleContent').innerHTML = '<div class="card" id="holdPanel">Hold panel</div>';
      };
    });
    await page.click('.tab-btn[data-module="legal"]');
    await page.click('#subtabbarRoot .subtab-btn:text-is("Legal Hold")');
    await page.click('#subtabbarRoot .subtab-btn:text-is("Legal Hold")');
    assert.equal(await page.evaluate(() => window.renders), 2);
    assert.equal(await page.textContent('#moduleContent'), 'Hold panel');
  });

  await t.test('a view tab leaves the module view', async () => {
    await page.click('.tab-btn[data-view="motors"]');
    assert.equal(await page.textContent('#pageTitle'), 'Incident Verification Tool');
    assert.equal(await page.isVisible('#moduleView'), false);
    assert.equal(await page.isVisible('#actionRow'), true);
    assert.deepEqual((await tabs()).filter((x) => x.active).map((x) => x.label), ['Motors']);
    assert.equal(await page.locator('section.view-panel:visible').getAttribute('data-view'), 'motors');
  });
  await h.closePage(page);
});

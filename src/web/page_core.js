// Main page: shared helpers, the verify flow, Clear, tab switching and the theme.
'use strict';

const NO_TELEMETRY_MSG =
  '<p class="muted">No telemetry loaded yet - run a test incident, import a device package, or paste a sealed ' +
  'package on the Summary tab.</p>';

const SUMMARY_REPORT_BUTTONS = ['viewPdfBtn', 'viewJsonBtn', 'pdfBtn', 'jsonBtn'];

function $(id) {
  return document.getElementById(id);
}

// Text for insertion into markup, safe as element content and inside a quoted attribute value.
function esc(value) {
  if (value === null || value === undefined) return 'N/A';
  return String(value)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

// A number with exactly three decimals; anything else escaped.
function fmtNum(value) {
  return typeof value === 'number' ? value.toFixed(3) : esc(value);
}

// Offers in-memory content to the user as a file download.
function downloadBlob(blob, filename) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = filename;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
}

// The package loaded in the document field: a JSON object with a telemetry object holding a frames list.
function currentPackage() {
  const text = $('doc').value.trim();
  if (!text) return null;
  let pkg;
  try {
    pkg = JSON.parse(text);
  } catch (e) {
    return null;
  }
  if (!isObject(pkg) || !isObject(pkg.telemetry) || !Array.isArray(pkg.telemetry.frames)) return null;
  return pkg;
}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function setDownloadButtons(enabled) {
  for (const id of SUMMARY_REPORT_BUTTONS) $(id).disabled = !enabled;
}

// Shows a message in a result box. kind: 'ok', 'bad', 'warn' or '' (neutral).
function showResult(el, kind, text) {
  if (!el) return;
  el.className = kind ? 'result ' + kind : 'result';
  el.textContent = text;
  el.style.display = 'block';
}

// Shows a progress text in a result box while its request runs.
function showProgress(el, text) {
  if (!el) return;
  el.className = 'result spin';
  el.textContent = text;
  el.style.display = 'block';
}

function hideResult(el) {
  if (!el) return;
  el.className = 'result';
  el.textContent = '';
  el.style.display = '';
}

// The native bridge method of this name, bound to the bridge, or null when the page runs without one.
function bridgeMethod(name) {
  const api = window.DesktopAPI;
  if (!api || typeof api[name] !== 'function') return null;
  return (...args) => Promise.resolve(api[name](...args));
}

// Leaves the module view and shows a report view.
function switchTab(view) {
  $('moduleView').hidden = true;
  $('actionRow').hidden = false;
  $('pageTitle').textContent = 'Incident Verification Tool';
  for (const btn of document.querySelectorAll('.tab-btn')) {
    btn.classList.toggle('active', btn.dataset.view === view);
  }
  for (const panel of document.querySelectorAll('.view-panel')) {
    panel.hidden = panel.dataset.view !== view;
  }
  if (view !== 'summary') renderMetricView(view);
}

// The Verify button: checks a pasted document against its seal and the registry, or looks up an ID alone.
async function verify() {
  const id = $('pid').value.trim();
  const doc = $('doc').value.trim();
  const out = $('out');
  showProgress(out, 'Checking…');
  setDownloadButtons(false);
  try {
    if (doc) {
      try {
        JSON.parse(doc);
      } catch (e) {
        showResult(out, 'bad', '✗ Document is not valid JSON.');
        return;
      }
      const query = id ? '?package_id=' + encodeURIComponent(id) : '';
      const resp = await fetch('/api/verify' + query, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: doc,
      });
      const reply = await resp.json();
      const good = reply.verified === true && reply.matches_registered !== false;
      showResult(out, good ? 'ok' : 'bad', (good ? '✓ ' : '✗ ') + replyDetail(reply));
      setDownloadButtons(reply.verified === true);
      refreshActiveMetricView();
    } else if (id) {
      const resp = await fetch('/api/lookup/' + encodeURIComponent(id));
      const reply = await resp.json();
      let text = (reply.found ? '✓ ' : '✗ ') + replyDetail(reply);
      if (reply.found) text += '\n' + JSON.stringify(reply.record, null, 2);
      showResult(out, reply.found ? 'ok' : 'bad', text);
    } else {
      showResult(out, 'bad', 'Enter a report ID or paste a sealed package document.');
    }
  } catch (e) {
    showResult(out, 'bad', '✗ Verification request failed.');
  }
}

function replyDetail(reply) {
  return reply && typeof reply.detail === 'string' ? reply.detail : 'Verification request failed.';
}

// The Clear button: empties the verify form and every telemetry view; server state is left alone.
function clearData() {
  $('pid').value = '';
  $('doc').value = '';
  hideResult($('out'));
  hideResult($('testOut'));
  $('deviceList').innerHTML = '';
  setDownloadButtons(false);
  for (const view of ['motors', 'sensors', 'timeline', ...customFields.map((f) => f.id)]) {
    const wrap = $(view + 'TableWrap');
    if (wrap) wrap.innerHTML = NO_TELEMETRY_MSG;
    hideResult($(view + 'Out'));
  }
}

function setTheme(theme) {
  document.documentElement.setAttribute('data-theme', theme);
  try {
    window.localStorage.setItem('corvane-theme', theme);
  } catch (e) {
    // Storage can be unavailable (private mode); the theme still applies to this page.
  }
}

// The account block's menu (present only with a signed-in session).
function toggleProfileMenu() {
  const menu = $('profileMenu');
  if (menu) menu.classList.toggle('open');
}

function closeProfileMenu() {
  const menu = $('profileMenu');
  if (menu) menu.classList.remove('open');
}

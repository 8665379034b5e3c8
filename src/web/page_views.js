// Telemetry views (Motors, Sensors, Timeline) and custom data field tabs, built from the loaded package.

const VIEW_NAMES = ['motors', 'sensors', 'timeline'];

// Custom data fields of this page: {id, label, path}. Ids are never reused while the page lives.
let customFields = [];
let customFieldCounter = 0;

// Characters 12 to 19 of a frame time: the HH:MM:SS part.
function frameTime(frame) {
  return isObject(frame) && typeof frame.t_utc === 'string' ? esc(frame.t_utc.substring(11, 19)) : '';
}

function sortedUnique(values) {
  // Character-code order, as the exported view data sorts them.
  return [...new Set(values)].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

function tableHtml(headers, rows) {
  const head = headers.map((h) => '<th>' + h + '</th>').join('');
  const body = rows.map((cells) => '<tr>' + cells.map((c) => '<td>' + c + '</td>').join('') + '</tr>').join('');
  return '<table class="view-table"><thead><tr>' + head + '</tr></thead><tbody>' + body + '</tbody></table>';
}

function frameJoints(frame) {
  return isObject(frame) && isObject(frame.joint_states) ? frame.joint_states : {};
}

function frameSensors(frame) {
  return isObject(frame) && Array.isArray(frame.sensors) ? frame.sensors.filter(isObject) : [];
}

function motorsHtml(frames) {
  const joints = sortedUnique(frames.flatMap((f) => Object.keys(frameJoints(f))));
  if (joints.length === 0) return '<p class="muted">This package has no joint_states.</p>';
  const headers = ['Time', 'Position (rad)', 'Velocity (rad/s)', 'Effort (Nm)', 'Commanded (rad)'];
  return joints
    .map((joint) => {
      const rows = frames.map((f) => {
        const state = frameJoints(f)[joint];
        const s = isObject(state) ? state : {};
        return [frameTime(f), fmtNum(s.position_rad), fmtNum(s.velocity_rad_s), fmtNum(s.effort_nm),
          fmtNum(s.commanded_position_rad)];
      });
      return '<h3>' + esc(joint) + '</h3>' + tableHtml(headers, rows);
    })
    .join('');
}

function sensorsHtml(frames) {
  const ids = sortedUnique(frames.flatMap((f) => frameSensors(f).map((s) => s.sensor_id)).filter((id) => id !== undefined)
    .map(String));
  if (ids.length === 0) return '<p class="muted">This package has no sensors.</p>';
  const rows = frames.map((f) => {
    const byId = new Map();
    for (const s of frameSensors(f)) if (s.sensor_id !== undefined) byId.set(String(s.sensor_id), s);
    return [frameTime(f), ...ids.map((id) => {
      const sensor = byId.get(id);
      return sensor && sensor.reading !== undefined ? esc(JSON.stringify(sensor.reading)) : 'N/A';
    })];
  });
  return tableHtml(['Time', ...ids.map(esc)], rows);
}

function timelineHtml(frames) {
  const rows = frames.map((f) => {
    const d = isObject(f) && isObject(f.decision) ? f.decision : {};
    return [frameTime(f), esc(d.intent_code), esc(d.intent_detail), esc(d.active_behavior), esc(d.safety_state)];
  });
  return tableHtml(['Time', 'Intent', 'Detail', 'Behavior', 'Safety State'], rows);
}

function renderMetricView(view) {
  const wrap = $(view + 'TableWrap');
  if (!wrap) return;
  const pkg = currentPackage();
  if (!pkg) {
    wrap.innerHTML = NO_TELEMETRY_MSG;
    return;
  }
  const frames = pkg.telemetry.frames;
  if (view === 'motors') wrap.innerHTML = motorsHtml(frames);
  else if (view === 'sensors') wrap.innerHTML = sensorsHtml(frames);
  else if (view === 'timeline') wrap.innerHTML = timelineHtml(frames);
  else {
    const field = customFields.find((f) => f.id === view);
    wrap.innerHTML = field ? customFieldHtml(frames, field) : '<p class="muted">Unknown field.</p>';
  }
}

function refreshActiveMetricView() {
  const active = document.querySelector('.tab-btn.active');
  if (!active) return;
  const view = active.dataset.view;
  if (view && view !== 'summary') renderMetricView(view);
}

// The value at a dot-separated path into a frame, or undefined when it is missing.
function resolvePath(obj, path) {
  const parts = String(path).split('.').map((p) => p.trim()).filter((p) => p !== '');
  let current = obj;
  for (const part of parts) {
    if (current === undefined || current === null) return undefined;
    if (Array.isArray(current)) {
      if (!/^[0-9]+$/.test(part)) return undefined;
      const index = Number(part);
      current = index < current.length ? current[index] : undefined;
    } else if (typeof current === 'object') {
      current = Object.prototype.hasOwnProperty.call(current, part) ? current[part] : undefined;
    } else {
      return undefined;
    }
  }
  return current;
}

function customValueText(value) {
  if (value === undefined) return 'N/A';
  if (value === null || typeof value === 'object') return esc(JSON.stringify(value));
  return esc(String(value));
}

function customFieldHtml(frames, field) {
  const rows = frames.map((f) => [frameTime(f), customValueText(resolvePath(f, field.path))]);
  return tableHtml(['Time', esc(field.label)], rows);
}

function openAddField() {
  $('fieldLabel').value = '';
  $('fieldPath').value = '';
  hideResult($('addFieldOut'));
  $('addFieldBackdrop').classList.add('open');
  closeProfileMenu();
  $('fieldLabel').focus();
}

function closeAddField() {
  $('addFieldBackdrop').classList.remove('open');
}

function addCustomField() {
  const label = $('fieldLabel').value.trim();
  const path = $('fieldPath').value.trim();
  if (!label || !path) {
    showResult($('addFieldOut'), 'bad', 'Enter both a field name and a data path.');
    return;
  }
  customFieldCounter += 1;
  const id = 'custom' + customFieldCounter;
  customFields.push({ id, label, path });

  const tab = document.createElement('button');
  tab.type = 'button';
  tab.className = 'tab-btn';
  tab.dataset.view = id;
  tab.title = label + ' (' + path + ')';
  tab.innerHTML = esc(label) + ' <span class="tab-remove" title="Remove tab">×</span>';
  tab.addEventListener('click', (event) => {
    if (event.target.closest('.tab-remove')) {
      event.stopPropagation();
      removeCustomField(id);
    } else {
      switchTab(id);
    }
  });
  $('customTabs').appendChild(tab);

  const panel = document.createElement('section');
  panel.className = 'view-panel';
  panel.dataset.view = id;
  panel.hidden = true;
  panel.innerHTML =
    '<div class="card">' +
    '<h2>' + esc(label) + '</h2>' +
    '<p class="desc">Custom field extracted from each recorded frame at <code>' + esc(path) + '</code>.</p>' +
    '<div class="button-row">' +
    '<button type="button" class="secondary" id="' + id + 'DownloadBtn">Download JSON</button>' +
    '<button type="button" class="secondary" id="' + id + 'RemoveBtn">Remove tab</button>' +
    '</div>' +
    '<div class="result" id="' + id + 'Out"></div>' +
    '<div class="view-table-wrap" id="' + id + 'TableWrap">' + NO_TELEMETRY_MSG + '</div>' +
    '</div>';
  $('customPanelsRoot').appendChild(panel);
  $(id + 'DownloadBtn').addEventListener('click', () => downloadCustomField(id));
  $(id + 'RemoveBtn').addEventListener('click', () => removeCustomField(id));

  closeAddField();
  switchTab(id);
}

function removeCustomField(id) {
  customFields = customFields.filter((f) => f.id !== id);
  for (const el of document.querySelectorAll('[data-view="' + id + '"]')) el.remove();
  switchTab('summary');
}

function downloadCustomField(id) {
  const field = customFields.find((f) => f.id === id);
  const pkg = currentPackage();
  const out = $(id + 'Out');
  if (!field || !pkg) {
    showResult(out, 'bad', 'Load a sealed package on the Summary tab first.');
    return;
  }
  const rows = pkg.telemetry.frames.map((f) => {
    const row = { t_utc: isObject(f) ? f.t_utc : undefined };
    const value = resolvePath(f, field.path);
    if (value !== undefined) row.value = value;
    return row;
  });
  const base = typeof pkg.package_id === 'string' && pkg.package_id ? pkg.package_id : 'report';
  const filename = base + '_' + field.label.replace(/[^A-Za-z0-9]+/g, '_') + '.json';
  downloadBlob(new Blob([JSON.stringify(rows, null, 2)], { type: 'application/json' }), filename);
  showResult(out, 'ok', 'Downloaded ' + filename);
}

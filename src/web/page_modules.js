// Module navigation: the five feature modules, their sub-tabs, and the content area their panels render into.

const PANEL_PENDING = 'This panel is not part of this build yet.';

const MODULES = [
  {
    id: 'fleet', label: 'Fleet', audience: 'Robotics manufacturers',
    subtabs: [
      { id: 'dashboard', label: 'Fleet Dashboard',
        summary: 'Sync registered reports to the fleet store and see incidents across every robot you make.',
        detail: PANEL_PENDING },
      { id: 'firmware', label: 'Firmware Correlation',
        summary: 'Compare incident rates per firmware version against a recorded baseline.',
        detail: PANEL_PENDING },
      { id: 'precert', label: 'Pre-Certification Testing',
        summary: 'Run the full conformance suite (all 8 trigger scenarios) against a fresh reference agent.',
        detail: PANEL_PENDING },
    ],
  },
  {
    id: 'claims', label: 'Claims', audience: 'Insurers',
    subtabs: [
      { id: 'api', label: 'Claims API',
        summary: 'API keys that let a claims system post sealed packages to this install and get report JSON back.',
        detail: PANEL_PENDING },
      { id: 'risk-scoring', label: 'Risk Scoring',
        summary: 'Incident risk by manufacturer and model, from the synced fleet reports.',
        detail: PANEL_PENDING },
      { id: 'subrogation', label: 'Subrogation Flags',
        summary: 'Flags in a verified report that point to a party other than the owner.',
        detail: PANEL_PENDING },
    ],
  },
  {
    id: 'legal', label: 'Legal', audience: 'Law enforcement / legal',
    subtabs: [
      { id: 'custody', label: 'Chain of Custody',
        summary: 'Every view or download of a report through this install: who, when, and in what format.',
        detail: PANEL_PENDING },
      { id: 'hold', label: 'Legal Hold',
        summary: 'Block a registered report from being overwritten or deleted while a case is open.',
        detail: PANEL_PENDING },
      { id: 'redacted', label: 'Redacted Export',
        summary: 'A copy of a verified report with camera and audio sensor readings removed.',
        detail: PANEL_PENDING },
    ],
  },
  {
    id: 'owner', label: 'Owner', audience: 'Consumers',
    subtabs: [
      { id: 'history', label: 'Incident History',
        summary: 'Every report registered on this install, most recently sealed first.',
        detail: PANEL_PENDING },
      { id: 'auto-share', label: 'Auto-Share to Insurer',
        summary: "Send a verified report straight to your insurer's webhook, or by e-mail.",
        detail: PANEL_PENDING },
      { id: 'alerts', label: 'Alerts',
        summary: 'A desktop notification when a new report is registered.',
        detail: PANEL_PENDING },
    ],
  },
  {
    id: 'platform', label: 'Platform', audience: 'Cross-cutting',
    subtabs: [
      { id: 'multi-robot', label: 'Multi-Robot Household',
        summary: 'Account-wide nicknames for the robots in a household.',
        detail: PANEL_PENDING },
      { id: 'badge', label: 'Verified Badge',
        summary: "An embeddable badge that live-checks a report ID against this install's registry.",
        detail: PANEL_PENDING },
      { id: 'marketplace', label: 'Data Marketplace',
        summary: 'Opt-in, anonymized incident data contributed by consumers/manufacturers for safety research.',
        detail: 'Builds a dataset moat similar to NHTSA crash data. Gated on a consent/privacy framework and legal ' +
          'review before any code is worth writing. Phase 4.' },
    ],
  },
];

// "module:subtab" -> the function that renders that sub-tab's panel into moduleContent. Each feature's page
// script adds its own entry.
const LIVE_SUBTABS = {};

let activeModule = null;
let activeSubtab = null;

function findModule(id) {
  return MODULES.find((m) => m.id === id) || null;
}

function renderModuleTabs() {
  const root = $('moduleTabs');
  root.innerHTML = '';
  for (const mod of MODULES) {
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.className = 'tab-btn';
    btn.dataset.module = mod.id;
    btn.title = mod.audience;
    btn.textContent = mod.label;
    btn.addEventListener('click', () => switchModule(mod.id));
    root.appendChild(btn);
  }
}

function switchModule(id) {
  const mod = findModule(id);
  if (!mod) return;
  activeModule = mod.id;
  activeSubtab = mod.subtabs[0].id;
  for (const btn of document.querySelectorAll('.tab-btn')) {
    btn.classList.toggle('active', btn.dataset.module === id);
  }
  for (const panel of document.querySelectorAll('.view-panel')) panel.hidden = true;
  $('actionRow').hidden = true;
  $('pageTitle').textContent = mod.label;
  $('moduleView').hidden = false;
  renderSubtabbar();
  renderModuleContent();
}

function renderSubtabbar() {
  const root = $('subtabbarRoot');
  root.innerHTML = '';
  const mod = findModule(activeModule);
  if (!mod) return;
  for (const sub of mod.subtabs) {
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.className = sub.id === activeSubtab ? 'subtab-btn active' : 'subtab-btn';
    btn.dataset.subtab = sub.id;
    btn.textContent = sub.label;
    btn.addEventListener('click', () => switchSubtab(sub.id));
    root.appendChild(btn);
  }
}

function switchSubtab(id) {
  activeSubtab = id;
  renderSubtabbar();
  renderModuleContent();
}

function renderModuleContent() {
  const render = LIVE_SUBTABS[activeModule + ':' + activeSubtab];
  if (typeof render === 'function') {
    render();
    return;
  }
  const mod = findModule(activeModule);
  const sub = mod ? mod.subtabs.find((s) => s.id === activeSubtab) : null;
  if (!sub) {
    $('moduleContent').innerHTML = '';
    return;
  }
  $('moduleContent').innerHTML =
    '<div class="placeholder-card">' +
    '<span class="status-pill">' + esc('Coming soon') + '</span>' +
    '<h3>' + esc(sub.label) + '</h3>' +
    '<p>' + esc(sub.summary) + '</p>' +
    '<p>' + esc(sub.detail) + '</p>' +
    '</div>';
}

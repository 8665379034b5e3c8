// Start-up, once every function above is defined: module tabs, the update banner check, the welcome modal.
// The last two belong to features that add their own scripts; they run when those scripts are present.
for (const view of VIEW_NAMES) $(view + 'TableWrap').innerHTML = NO_TELEMETRY_MSG;
renderModuleTabs();
if (typeof checkAutoUpdateOnLoad === 'function') checkAutoUpdateOnLoad();
if (typeof maybeShowOnboarding === 'function') maybeShowOnboarding();

document.addEventListener('click', (event) => {
  const root = $('profileRoot');
  if (root && !root.contains(event.target)) closeProfileMenu();
});
document.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape') return;
  closeAddField();
  closeHelp();
});

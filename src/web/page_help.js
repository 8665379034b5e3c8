// The help modal and its "Download as PDF" button.

function openHelp() {
  $('helpBackdrop').classList.add('open');
  closeProfileMenu();
}

function closeHelp() {
  $('helpBackdrop').classList.remove('open');
}

async function downloadHelpPdf() {
  const out = $('helpOut');
  const saveHelpPdf = bridgeMethod('save_help_pdf');
  if (saveHelpPdf) {
    try {
      const result = await saveHelpPdf();
      if (result && result.canceled === true) return;
      if (result && result.ok === true) showResult(out, 'ok', 'Saved to ' + result.path);
      else showResult(out, 'bad', result && typeof result.error === 'string' && result.error ? result.error
        : 'Could not save the PDF.');
    } catch (e) {
      showResult(out, 'bad', 'Could not save the PDF.');
    }
    return;
  }
  try {
    const resp = await fetch('/api/help/pdf');
    if (!resp.ok) throw new Error('status ' + resp.status);
    downloadBlob(await resp.blob(), 'corvane_nadrel_help.pdf');
  } catch (e) {
    showResult(out, 'bad', 'Could not download the PDF.');
  }
}

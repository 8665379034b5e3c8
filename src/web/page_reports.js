// Report buttons: View and Download of the full report (Summary) and of the three telemetry views. The
// desktop window's bridge renders and opens or saves the file; in an ordinary browser the server's report
// route answers and the browser downloads or shows the reply.

function reportOutEl(view) {
  return view === 'summary' ? $('out') : $(view + 'Out');
}

// The trimmed document text and its parsed value, or a message saying why there is nothing to send.
function reportDocument() {
  const text = $('doc').value.trim();
  if (!text) return { error: '✗ Load and verify a sealed package on the Summary tab first.' };
  try {
    return { text, parsed: JSON.parse(text) };
  } catch (e) {
    return { error: '✗ Document is not valid JSON.' };
  }
}

function reportFileName(parsed, format, view) {
  const id = isObject(parsed) && typeof parsed.package_id === 'string' && parsed.package_id ? parsed.package_id
    : 'report';
  const suffix = view === 'summary' ? '' : '_' + view;
  return format === 'pdf' ? id + suffix + '_incident_report.pdf' : id + suffix + '_report.json';
}

// POSTs the document to the report route; resolves to the reply's blob, or throws {message} for a refusal.
async function fetchReport(text, format, view) {
  const resp = await fetch('/api/report?format=' + encodeURIComponent(format) + '&view=' + encodeURIComponent(view), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: text,
  });
  if (!resp.ok) {
    let reply = null;
    try {
      reply = await resp.json();
    } catch (e) {
      reply = null;
    }
    const error = reply && typeof reply.error === 'string' && reply.error ? reply.error : 'Report generation failed.';
    throw { refusal: '✗ ' + error };
  }
  return resp.blob();
}

function bridgeError(result) {
  return '✗ ' + (result && typeof result.error === 'string' && result.error ? result.error : 'Report generation failed.');
}

async function downloadReport(format, view = 'summary') {
  const out = reportOutEl(view);
  const docu = reportDocument();
  if (docu.error) {
    showResult(out, 'bad', docu.error);
    return;
  }
  const saveReport = bridgeMethod('save_report');
  if (saveReport) {
    try {
      const result = await saveReport(docu.text, format, view);
      if (result && result.canceled === true) return;
      if (result && result.ok === true) showResult(out, 'ok', '✓ Saved to ' + result.path);
      else showResult(out, 'bad', bridgeError(result));
    } catch (e) {
      showResult(out, 'bad', '✗ Report download failed.');
    }
    return;
  }
  try {
    const blob = await fetchReport(docu.text, format, view);
    downloadBlob(blob, reportFileName(docu.parsed, format, view));
  } catch (e) {
    showResult(out, 'bad', e && e.refusal ? e.refusal : '✗ Report download failed.');
  }
}

async function viewReport(format, view = 'summary') {
  const out = reportOutEl(view);
  const docu = reportDocument();
  if (docu.error) {
    showResult(out, 'bad', docu.error);
    return;
  }
  const openReport = bridgeMethod('view_report');
  if (openReport) {
    try {
      const result = await openReport(docu.text, format, view);
      if (result && result.ok === true) showResult(out, 'ok', '✓ Opened ' + result.path);
      else showResult(out, 'bad', bridgeError(result));
    } catch (e) {
      showResult(out, 'bad', '✗ View failed.');
    }
    return;
  }
  try {
    const blob = await fetchReport(docu.text, format, view);
    const type = format === 'pdf' ? 'application/pdf' : 'application/json';
    const url = URL.createObjectURL(new Blob([blob], { type }));
    window.open(url, '_blank');
    // The new tab needs the address while it loads; release it well after that.
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  } catch (e) {
    showResult(out, 'bad', e && e.refusal ? e.refusal : '✗ View failed.');
  }
}

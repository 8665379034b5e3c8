/*
 * Holds the help text as one list of sections and renders it as a PDF. help_sections builds the
 * list on its first call and returns that same object on every later call. help_story walks the
 * list in order and emits an optional logo header, a title and a rule, then for each section a
 * bold heading, its body paragraphs and its indented bullet paragraphs. render_help_pdf and
 * help_pdf_bytes feed that story and the same page margins to the layout module; the first writes
 * a file and the second returns the bytes.
 */
#include "pdf/help.h"

#include "pdf/layout.h"
#include "pdf/styles.h"

namespace corvane::pdf {

const std::vector<HelpSection>& help_sections() {
  // A function-local static, so C++ initializes it once even when several threads call at the same
  // time, and the reference stays valid until program exit. Each entry is {heading, paragraphs,
  // bullets}; only the last section uses bullets. The texts are paragraph markup: <b> becomes
  // bold, and a bare '>' as in "profile menu -> Settings" is kept as a literal character by the
  // parser.
  static const std::vector<HelpSection> sections = {
      {"What this tool does",
       {"Corvane Nadrel reads and verifies tamper-evident incident records (\"sealed packages\") produced by robots "
        "running Corvane EDR - the robot equivalent of a vehicle crash data retrieval tool. Every check runs "
        "locally on this computer; incident data is never uploaded unless you explicitly share it (see Auto-Share "
        "to Insurer below)."},
       {}},
      {"Your account and signing in",
       {"Sign in with your Corvane account, or create one with <b>Create account</b> on the sign-in screen. After "
        "you sign in or sign up, an authentication certificate confirms your e-mail address and the time of "
        "sign-in; click <b>Continue</b> to proceed to the tool."},
       {}},
      {"The top bar: report views",
       {"Summary, Motors, Sensors, and Timeline are views of whichever sealed package is currently loaded in the "
        "Summary tab's document field. <b>Summary</b> is the full CDR-style incident report. <b>Motors</b> is a "
        "per-joint table of position, velocity, effort, and commanded position over time. <b>Sensors</b> is every "
        "sensor's raw reading at each recorded frame. <b>Timeline</b> is the decision/intent record: active "
        "behavior and safety state over time.",
        "The <b>+</b> button, always the last item before the help icon, lets you add a custom data field tab: give "
        "it a name and a dot-separated path into each recorded frame (for example <b>decision.safety_state</b> or "
        "<b>joint_states.elbow_r.effort_nm</b>) and it becomes its own tab with a time-series table you can "
        "download as JSON."},
       {}},
      {"View vs. Download",
       {"Every report view has both View and Download buttons for PDF and JSON. <b>View</b> opens the report "
        "immediately (in the OS's default viewer in the packaged app, or a new browser tab in dev mode) without "
        "asking where to save it. <b>Download</b> opens a native Save dialog so you can choose the destination and "
        "filename yourself."},
       {}},
      {"Connecting a robot",
       {"Connect the robot (or its removed storage card) over USB so its storage appears as a mounted drive - no "
        "special interface hardware or cables are needed. Then click <b>Scan for connected device</b>. Any Corvane "
        "sealed packages found on the device are listed with their report IDs. If auto-scan does not find your "
        "device, click <b>Browse...</b> next to it to pick a folder yourself with the native file picker."},
       {}},
      {"Pulling data off the device",
       {"Click <b>Import</b> next to a found package. The tool verifies it (schema, content hash, signature) and "
        "registers it in your local registry. Only packages that pass every check are registered - a package that "
        "fails shows \"Failed\" instead."},
       {}},
      {"Self-test",
       {"<b>Run test incident</b> stages a mock incident through the full pipeline (capture, seal, verify, "
        "register), like a power-on self-test. Use it to confirm your install works end to end. It fills the "
        "verify form with the result so you can try every feature without a robot connected. <b>Clear</b>, next "
        "to it, resets the report ID, document, and every metric tab back to empty."},
       {}},
      {"Verifying a report",
       {"Enter a report ID to confirm it is registered and was verified at intake. To additionally prove a "
        "document in your possession is the genuine, unaltered record, paste its full JSON into the document field "
        "- the tool recomputes the content hash and compares it against the record registered at intake. Paste "
        "the document exactly as received; any edit, even one character, will (correctly) fail the match."},
       {}},
      {"Fleet module (manufacturers)",
       {"<b>Pre-Certification Testing</b> runs the full Corvane v1 conformance suite (all 8 trigger scenarios) "
        "against a fresh reference agent and reports pass/fail with detail per trigger - a one-click way to "
        "confirm your install works before shipping."},
       {}},
      {"Claims module (insurers)",
       {"<b>Claims API</b> lets your own claims system call this app's API directly instead of a person using "
        "this window: generate an API key, then POST a sealed package to /api/claims/verify with an "
        "Authorization: Bearer header to get back the decoded report JSON. Keys can be revoked at any time."},
       {}},
      {"Legal module (law enforcement / legal)",
       {"<b>Chain of Custody</b> logs every view or download of a report through this install: who, when, and in "
        "what format - filterable by report ID. <b>Legal Hold</b> blocks a registered report from being "
        "overwritten or deleted while a case is open; place or release a hold per report, with a reason. "
        "<b>Redacted Export</b> produces a copy of a verified report with camera and audio sensor readings "
        "removed, for disclosure where the full raw sensor payload is not appropriate to share - physical "
        "telemetry and the decision timeline are kept."},
       {}},
      {"Owner module (consumers)",
       {"<b>Incident History</b> lists every report registered on this install, most recently sealed first. "
        "<b>Auto-Share to Insurer</b> sends a verified report straight to your insurer: paste their webhook/API "
        "URL to send it there directly, or leave it blank to open your email client with a prefilled message "
        "instead."},
       {}},
      {"Platform module (cross-cutting)",
       {"<b>Verified Badge</b> generates an embeddable badge that live-checks a report ID against this install's "
        "registry, with a copyable HTML snippet - useful for a manufacturer's product page."},
       {}},
      {"Settings and updates",
       {"Night mode is in the profile menu -> Settings. New versions of Nadrel are published on the download page "
        "of the Corvane web site; the app tells you when one is available, and your registry and sign-in persist "
        "across updates."},
       {}},
      {"Troubleshooting",
       {},
       {"<b>No device found:</b> confirm the robot's storage is actually mounted as a drive (check Finder / File "
        "Explorer). Some robots need an \"export\" or \"mass storage\" mode enabled. Company IT policies can also "
        "block USB storage devices.",
        "<b>Account service unreachable:</b> check your internet connection. Once signed in, verification and "
        "imports keep working offline.",
        "<b>\"DOES NOT match the registered record\":</b> the pasted document differs from what was registered at "
        "intake - that is the tamper alarm working, not an error."}},
  };
  return sections;
}

namespace {

// Builds a fresh story on every call, because flowables are split and released during layout and
// so cannot be shared between renders.
std::vector<FlowablePtr> help_story() {
  TextStyle title;
  title.bold = true;
  title.size = 18;
  title.leading = 22;
  title.space_after = 14;
  TextStyle section;
  section.bold = true;
  section.size = 12.5;
  section.leading = 18;
  section.space_before = 14;
  section.space_after = 6;
  // Headings keep with the next item: lay_out moves a heading to the next page when the heading
  // and the first line of the following paragraph do not both fit.
  section.keep_with_next = true;
  TextStyle body;
  body.size = 9.5;
  body.leading = 14;
  body.space_after = 6;
  // Bullets copy the body style and only add an indent. Paragraph draws them 14 points to the
  // right and wraps them 14 points narrower.
  TextStyle bullet = body;
  bullet.left_indent = 14;

  std::vector<FlowablePtr> story;
  // The header block goes first, and only when a logo is available.
  if (logo_available()) append(story, report_header_block());
  // The title goes in as plain text, so it is not parsed as markup.
  story.push_back(plain_paragraph(HELP_TITLE, title));
  // A 0.75-point black rule with no space above it and 10 points below.
  story.push_back(rule(0.75, colors::BLACK, 0, 10));
  for (const HelpSection& s : help_sections()) {
    // Headings are plain text, while paragraphs and bullets go through markup parsing, so <b> in
    // them becomes a bold span.
    story.push_back(plain_paragraph(s.heading, section));
    for (const std::string& p : s.paragraphs) story.push_back(paragraph(p, body));
    // A bullet character and two spaces are put in front of the markup. They belong to the first
    // line only; continuation lines align with the indent, not with the text after the bullet.
    for (const std::string& b : s.bullets) story.push_back(paragraph("\u2022  " + b, bullet));
  }
  return story;
}

// The top margin is 0.65 inch and the other three are 0.75 inch. The page size is left at
// PageSpec's default.
PageSpec help_page() {
  PageSpec p;
  p.top = 0.65 * INCH;
  p.bottom = p.left = p.right = 0.75 * INCH;
  return p;
}

}  // namespace

// The document info names the title and leaves the other two members empty and false, so there is
// no footer and build_pdf_bytes draws each page as soon as it is laid out. The returned page count
// is discarded.
std::filesystem::path render_help_pdf(const std::filesystem::path& path) {
  build_pdf(path, help_page(), DocumentInfo{HELP_TITLE, {}, false}, help_story());
  return path;
}

// The same page spec, document info and story as render_help_pdf, returned in memory instead of
// written to a file.
std::string help_pdf_bytes() { return build_pdf_bytes(help_page(), DocumentInfo{HELP_TITLE, {}, false}, help_story()); }

}  // namespace corvane::pdf

/*
 * Turns a parsed report document into a paginated printout. report_story walks the document
 * section by section and builds a list of flowables (headings, key-value tables, banners, charts
 * and grid tables), and report_info supplies the title and a footer drawn on each page.
 * report_pdf_bytes and render_pdf build the same story and pass it, with a default PageSpec, to
 * the layout engine; one returns the bytes and the other writes a file. When a sealed package is
 * given, its telemetry frames are cut to a window that starts before the trigger frame. That
 * window feeds two time-series sections and a pre-event table. Every value passes through text(),
 * so null members print as "N/A".
 */
#include "pdf/report_pdf.h"

#include <cmath>
#include <ctime>
#include <numbers>
#include <vector>

#include "core/time.h"
#include "pdf/layout.h"
#include "pdf/styles.h"
#include "report/format.h"
#include "report/report.h"

namespace corvane::pdf {

// Printed on every report directly under the header block, after the redaction banner and notice
// when they are present.
const char* const IMPORTANT_NOTICE =
    "IMPORTANT NOTICE: Corvane urges recipients of this report to independently verify it before relying on it. "
    "Enter the Report ID below, or submit the full sealed package, at the Corvane public verification lookup. "
    "Verification confirms this report was decoded from a genuine, unaltered sealed record and reports the "
    "authentication tier achieved (see Verification Status).";

// Printed in array order as bullet paragraphs under "Data Limitations"; the size 5 must match the
// extern declaration in the header.
const char* const DATA_LIMITATIONS[5] = {
    "Telemetry is recorded by the on-device Corvane logging agent at the sample rate and window length declared in "
    "this report; readings between samples are not captured and cannot be reconstructed.",
    "Sensor readings should be used in conjunction with other physical evidence and the surrounding circumstances "
    "of the incident, not as the sole basis for a determination.",
    "This report reflects what the device's sensors measured and what its software reported as its own intent. It "
    "does not independently verify that the intent reported by the software matches the device's actual internal "
    "decision process.",
    "Data outside the sealed incident window is not retained. Corvane agents discard telemetry outside sealed "
    "windows by design (data minimization); a prior or subsequent incident, if any, would be captured in a "
    "separate sealed package with its own Report ID.",
    "If any verification check in this report fails, the data cannot be relied upon and should not be used for a "
    "determination of fault, liability, or coverage.",
};

// Printed last, after a horizontal rule, as the closing section of every report.
const char* const DISCLAIMER_OF_LIABILITY =
    "The users of this report and reviewers of the data herein shall ensure that the data and information supplied "
    "is applicable to the device, the device's system(s), and the incident under review. Corvane and its directors, "
    "officers, employees, and members shall not be liable for damages arising out of or related to incorrect, "
    "incomplete, or misinterpreted data. This report certifies the integrity and provenance of recorded telemetry; "
    "it is a factual record of what the device's sensors measured and what intent its software reported. It is not "
    "a legal determination of fault or liability and is not an admission by any party.";

namespace {

using json::Value;

// A value as printed: texts as they stand, numbers in their number form (integers as integers, other numbers
// in the shortest form with ".0" on whole values), anything missing as "N/A".
std::string text(const Value& v) {
  // Big integers print their digit string as stored, so values beyond the int64 range keep every
  // digit; arrays and objects fall to the default case and print as compact JSON.
  switch (v.type()) {
    case json::Type::String: return v.as_string();
    case json::Type::Int: return std::to_string(v.as_int());
    case json::Type::BigInt: return v.as_bigint().digits;
    case json::Type::Double: return report::shortest(v.as_double());
    case json::Type::Bool: return v.as_bool() ? "true" : "false";
    case json::Type::Null: return "N/A";
    default: return json::compact(v);
  }
}

// Only a real boolean true counts; the string "true" or the number 1 is false here, so yes_no
// prints "No" for them just as for a missing member.
bool truthy(const Value& v) { return v.is_bool() && v.as_bool(); }
std::string yes_no(const Value& v) { return truthy(v) ? "Yes" : "No"; }

// Fixed decimals without a minus sign on a value that rounds to zero ("0.00", never "-0.00").
std::string fixed_places(double x, int places) {
  std::string s = report::fixed(x, places);
  // The sign is dropped only when every other character is '0' or '.': fixed(-0.004, 2) gives
  // "-0.00", which becomes "0.00", while "-0.01" keeps its minus because '1' is found.
  if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

// Non-string values and strings that report::parse_time rejects both give nullopt, which callers
// treat as "time unknown".
std::optional<std::int64_t> utc_micros(const Value& t) {
  if (!t.is_string()) return std::nullopt;
  auto parsed = report::parse_time(t.as_string());
  if (!parsed) return std::nullopt;
  return parsed->utc_micros();
}

// The first sensor of a type in a frame, or nullptr.
const Value* first_sensor(const Value& frame, std::string_view type) {
  // The returned pointer points into `frame`, so it stays usable only while the frame's Value
  // lives; if several sensors share a type, the first one in array order wins.
  const Value& sensors = frame.get("sensors");
  if (!sensors.is_array()) return nullptr;
  for (const Value& s : sensors.as_array())
    if (s.get("type").is_string() && s.get("type").as_string() == type) return &s;
  return nullptr;
}

// A missing sensor and a non-numeric reading both give 0.0, so a chart cannot tell "absent" from
// "zero"; pre_event_table checks for the sensor itself so that it can print "N/A" instead.
double reading_number(const Value* sensor, std::string_view key) {
  if (!sensor) return 0.0;
  const Value& v = sensor->get("reading").get(key);
  return v.is_number() ? v.as_double() : 0.0;
}

double contact_force(const Value& frame) { return reading_number(first_sensor(frame, "FORCE_TORQUE"), "force_n"); }
double body_tilt_deg(const Value& frame) {
  // The IMU pitch is stored in radians and converted to degrees, e.g. 0.5236 rad gives about 30.0
  // deg; a frame without an IMU gives 0 deg.
  return reading_number(first_sensor(frame, "IMU"), "pitch_rad") * 180.0 / std::numbers::pi;
}

// Shared style for the grid tables: 4 pt padding on both sides, with the top and bottom padding
// and the vertical alignment chosen by the caller.
TableStyle grid_table(double pad_top_bottom, VAlign valign = VAlign::Top) {
  TableStyle ts;
  ts.pad_top = ts.pad_bottom = pad_top_bottom;
  ts.pad_left = ts.pad_right = 4;
  ts.valign = valign;
  return ts;
}

// The frames of the pulse sections: from 3 s of samples before the trigger frame to the end of the window.
std::vector<const Value*> pulse_window(const Value& report, const Value& package) {
  // The pointers point into `package`, which must outlive the returned vector and every section
  // built from it.
  std::vector<const Value*> out;
  const Value& frames = package.get("telemetry").get("frames");
  if (!frames.is_array() || frames.as_array().empty()) return out;
  const auto& fs = frames.as_array();
  const Value& rate = package.get("telemetry").get("sample_rate_hz");
  double r = rate.is_number() ? rate.as_double() : 0.0;
  // The frame count is truncated, e.g. 50 Hz gives 150 frames and 29.97 Hz gives 89; a rate that
  // is missing, zero, negative or not finite gives 0, so the window starts at the trigger frame
  // itself.
  long long before = std::isfinite(r) && r > 0 ? static_cast<long long>(3.0 * r) : 0;
  const Value& tfi = report.get("window").get("trigger_frame_index");
  // A trigger index that is missing or not an int64 counts as frame 0.
  long long trigger = tfi.is_int64() ? tfi.as_int() : 0;
  // The clamp keeps the index inside the frame array; the emptiness check above guarantees that
  // size() - 1 is at least 0.
  trigger = std::clamp<long long>(trigger, 0, static_cast<long long>(fs.size()) - 1);
  // Example: trigger frame 400 with 150 frames of lead-in starts the window at frame 250, while
  // trigger frame 100 starts it at 0 and does not go negative.
  long long start = std::max<long long>(0, trigger - before);
  for (std::size_t i = static_cast<std::size_t>(start); i < fs.size(); ++i) out.push_back(&fs[i]);
  return out;
}

// At most 22 points: all of them when there are 22 or fewer, otherwise those at indices (count / 22) * i cut
// to whole numbers.
std::vector<std::size_t> sample_indices(std::size_t count) {
  std::vector<std::size_t> idx;
  if (count <= 22) {
    for (std::size_t i = 0; i < count; ++i) idx.push_back(i);
    return idx;
  }
  // For count > 22 the step is above 1, so the indices are distinct and ascending, and the last
  // one, step * 21, stays below count. Example: 100 frames give a step of about 4.545 and the
  // indices 0, 4, 9, 13, ..., 95.
  double step = static_cast<double>(count) / 22.0;
  for (std::size_t i = 0; i < 22; ++i) idx.push_back(static_cast<std::size_t>(step * static_cast<double>(i)));
  return idx;
}

void pulse_section(std::vector<FlowablePtr>& story, const std::vector<const Value*>& window,
                   std::optional<std::int64_t> trigger_time, const std::string& title, const std::string& label,
                   const std::string& unit, const std::string& column, double (*value)(const Value&)) {
  // An empty window adds nothing at all to the story, not even the heading.
  if (window.empty()) return;
  std::vector<std::pair<double, double>> points;
  points.reserve(window.size());
  for (const Value* f : window) {
    auto t = utc_micros(f->get("t_utc"));
    // The x value is milliseconds relative to the incident time, so a frame 1.5 s before the
    // trigger sits at -1500. If either time is unknown, the point is put at 0, so such points
    // stack on the trigger line.
    double ms = (t && trigger_time) ? static_cast<double>(*t - *trigger_time) / 1000.0 : 0.0;
    points.emplace_back(ms, value(*f));
  }
  story.push_back(section_heading(title + " (Time Series Data)"));
  // "Complete" is a fixed text here and is not derived from the frames.
  story.push_back(kv_table({kv("Recording Status, Time Series Data", "Complete"),
                            kv("Sample Count", std::to_string(points.size()))}));
  story.push_back(spacer(6));
  ChartSpec chart;
  chart.points = points;
  std::string upper = label + " (" + unit + ")";
  // Upper-cases byte by byte, which only affects ASCII letters.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  chart.title = upper + "  vs.  msec";
  story.push_back(line_chart(std::move(chart)));
  story.push_back(spacer(6));

  TextStyle head = cell_style(8, true, Align::Center), cell = cell_style(8, false, Align::Center);
  std::vector<Row> rows;
  rows.push_back(Row{Cell(plain_paragraph("Time (msec)", head)), Cell(plain_paragraph(column, head))});
  // The chart gets every point, while the table lists at most 22 sampled rows, with time to 0
  // decimals and the value to 2.
  for (std::size_t i : sample_indices(points.size())) {
    rows.push_back(Row{Cell(plain_paragraph(fixed_places(points[i].first, 0), cell)),
                       Cell(plain_paragraph(fixed_places(points[i].second, 2), cell))});
  }
  story.push_back(table({1.6 * INCH, 2.6 * INCH}, std::move(rows), grid_table(2.5)));
}

void pre_event_table(std::vector<FlowablePtr>& story, const std::vector<const Value*>& window,
                     std::optional<std::int64_t> trigger_time) {
  static const double offsets[5] = {-4.0, -3.0, -2.0, -1.0, 0.0};
  // Stays all null when the incident time is unknown, and every column then prints "N/A".
  const Value* picked[5] = {};
  if (trigger_time) {
    for (int k = 0; k < 5; ++k) {
      // The target is the trigger time plus the column's offset in microseconds, e.g. the first
      // column aims at 4,000,000 µs before the trigger.
      double target = static_cast<double>(*trigger_time) + offsets[k] * 1e6;
      double best = 0;
      for (const Value* f : window) {
        auto t = utc_micros(f->get("t_utc"));
        if (!t) continue;
        double d = std::abs(static_cast<double>(*t) - target);
        // The first frame with a readable time is taken unconditionally, and after that only a
        // strictly closer frame replaces it, so ties keep the earlier frame. There is no distance
        // limit, so a column can show a frame far from its target, and one frame can fill several
        // columns.
        if (!picked[k] || d < best) {
          picked[k] = f;
          best = d;
        }
      }
    }
  }
  const ReportStyles& st = report_styles();
  TextStyle label = cell_style(7.5, true), head = cell_style(7.5, true, Align::Center),
            cell = cell_style(7.5, false, Align::Center);
  // Builds one table row: the label cell, then one cell per picked column, using "N/A" where no
  // frame was picked; value_of is a generic lambda so that each row supplies its own extractor.
  auto row = [&](const std::string& name, auto value_of, const TextStyle& style) {
    Row r{Cell(plain_paragraph(name, label))};
    for (const Value* f : picked) r.emplace_back(plain_paragraph(f ? value_of(*f) : std::string("N/A"), style));
    return r;
  };
  std::vector<Row> rows;
  Row time{Cell(plain_paragraph("Time", label))};
  for (const char* h : {"-4.0 s", "-3.0 s", "-2.0 s", "-1.0 s", "0 (TRG)"}) time.emplace_back(plain_paragraph(h, head));
  rows.push_back(std::move(time));
  // Intent codes use the pre_event_cell style from the shared styles, while the other rows use the
  // centred 7.5 pt cell.
  rows.push_back(row("Intent Code", [](const Value& f) { return text(f.get("decision").get("intent_code")); },
                     st.pre_event_cell));
  rows.push_back(row("Safety State", [](const Value& f) { return text(f.get("decision").get("safety_state")); }, cell));
  rows.push_back(row(
      "Contact Force (N)",
      [](const Value& f) {
        // The sensor is checked first so that a frame without a force sensor prints "N/A" and not
        // the 0.0 that reading_number would give.
        const Value* s = first_sensor(f, "FORCE_TORQUE");
        return s ? fixed_places(reading_number(s, "force_n"), 1) : std::string("N/A");
      },
      cell));
  rows.push_back(row(
      "Body Tilt (deg)",
      [](const Value& f) {
        const Value* s = first_sensor(f, "IMU");
        return s ? fixed_places(body_tilt_deg(f), 1) : std::string("N/A");
      },
      cell));
  story.push_back(section_heading("Pre-Event Data, -4 to 0 Seconds"));
  story.push_back(table({1.3 * INCH, 1.12 * INCH, 1.12 * INCH, 1.12 * INCH, 1.12 * INCH, 1.12 * INCH}, std::move(rows),
                        grid_table(3, VAlign::Middle)));
}

// The section order below is the page order of the report; `package` may be null, and the pulse
// and pre-event sections are then left out.
std::vector<FlowablePtr> report_story(const Value& rep, const Value* package,
                                      const std::optional<std::string>& redaction_notice) {
  const ReportStyles& st = report_styles();
  // The sub-objects are looked up once and held by reference, so `rep` must outlive the story
  // built from it.
  const Value& robot = rep.get("robot");
  const Value& incident = rep.get("incident");
  const Value& cls = rep.get("classification");
  const Value& cau = rep.get("causation");
  const Value& phys = rep.get("physical_assessment");
  const Value& human = rep.get("human_involvement");
  const Value& win = rep.get("window");
  const Value& comp = rep.get("data_completeness");
  const Value& integ = rep.get("data_integrity");
  const Value& seal = rep.get("seal");

  std::vector<FlowablePtr> story;
  append(story, report_header_block());
  if (redaction_notice) {
    story.push_back(status_banner("REDACTED EXPORT", Tone::Warn));
    story.push_back(spacer(4));
    story.push_back(plain_paragraph(*redaction_notice, st.notice));
    story.push_back(spacer(6));
  }
  story.push_back(plain_paragraph(IMPORTANT_NOTICE, st.notice));

  story.push_back(section_heading("EDR File Information"));
  // A null schema version prints as "1.0"; any other value prints through text().
  const Value& psv = rep.get("package_schema_version");
  story.push_back(kv_table({
      kv("Report ID", text(rep.get("report_id"))),
      kv("Device Serial Number", text(robot.get("serial_number"))),
      kv("Manufacturer", text(robot.get("manufacturer"))),
      kv("Model", text(robot.get("model"))),
      kv("Firmware Version", text(robot.get("firmware_version"))),
      kv("Corvane Agent Version", text(robot.get("agent_version"))),
      kv("Capture Path", text(seal.get("capture_path"))),
      kv("Canonical Schema Version", psv.is_null() ? std::string("1.0") : text(psv)),
      kv("Sealed On (UTC)", text(seal.get("sealed_at_utc"))),
      kv("Report Printed On (UTC)", text(rep.get("generated_at_utc"))),
  }));

  story.push_back(section_heading("Comments"));
  std::string severity = text(incident.get("severity"));
  // A missing detail adds nothing, because string_or gives "" instead of the "N/A" that text()
  // would print.
  story.push_back(plain_paragraph("Incident type: " + text(incident.get("trigger_code")) + " (" +
                                      report::severity_label(severity) + "). " + incident.get("detail").string_or(""),
                                  st.body));

  story.push_back(section_heading("Data Limitations"));
  for (const char* item : DATA_LIMITATIONS) story.push_back(plain_paragraph(std::string("\u2022  ") + item, st.bullet));
  story.push_back(spacer(4));
  // paragraph interprets markup such as <b>, so the disclosure text is escaped to print its
  // characters literally.
  story.push_back(paragraph("<b>Trust disclosure:</b> " + escape(seal.get("trust_disclosure").string_or("")), st.small));

  story.push_back(section_heading("Verification Status at Time of Report"));
  // Three outcomes: true prints as a registered agent key, false as "No", and a non-boolean (not
  // checked) as offline verification.
  const Value& ka = integ.get("key_authentic");
  std::string tier = text(integ.get("authenticity"));
  // Only the displayed form has underscores replaced, e.g. "HARDWARE_ATTESTED" becomes "HARDWARE
  // ATTESTED"; the comparisons below use the raw tier.
  std::string tier_words = tier;
  for (char& c : tier_words)
    if (c == '_') c = ' ';
  story.push_back(kv_table({
      kv("Schema Valid", yes_no(integ.get("schema_valid"))),
      kv("Content Hash Valid", yes_no(integ.get("hash_valid"))),
      kv("Signature Valid", yes_no(integ.get("signature_valid"))),
      kv("Key Authenticated", ka.is_bool() ? (ka.as_bool() ? "Yes - registered agent key" : "No")
                                           : "Not checked (offline verification)"),
      kv("Capture Path", text(integ.get("capture_path"))),
      kv("Authenticity Tier", tier_words),
  }));
  story.push_back(spacer(4));
  // Exactly one banner is chosen: a named tier wins first, then a boolean true in "verified", and
  // anything else shows the failure banner.
  if (tier == "HARDWARE_ATTESTED" || tier == "AUTHENTICATED")
    story.push_back(status_banner("VERIFIED - REPORT IS GENUINE AND UNALTERED SINCE SEALING", Tone::Ok));
  else if (truthy(integ.get("verified")))
    story.push_back(status_banner("INTEGRITY VERIFIED - SIGNING KEY NOT CHECKED AGAINST A REGISTRY", Tone::Warn));
  else
    story.push_back(status_banner("VERIFICATION FAILED - DO NOT RELY ON THIS RECORD", Tone::Bad));
  // The adapter banner is added on top of whichever verification banner was chosen, and only for
  // the exact string "ADAPTER".
  if (integ.get("capture_path").string_or("") == "ADAPTER") {
    story.push_back(spacer(3));
    story.push_back(status_banner("CAPTURED VIA ADAPTER - NOT A DIRECT CORVANE SDK CAPTURE (LOWER TRUST)", Tone::Warn));
  }

  story.push_back(section_heading("Event Record Summary"));
  {
    TextStyle head = cell_style(8, true, Align::Center), cell = cell_style(8, false, Align::Center);
    std::vector<Row> rows;
    rows.push_back(Row{Cell(plain_paragraph("Trigger Code", head)), Cell(plain_paragraph("Severity Tier", head)),
                       Cell(plain_paragraph("Time", head)), Cell(plain_paragraph("Recording Status", head))});
    // The severity tier is shown with the severity word in brackets, and the recording status is
    // the fixed text "Complete".
    rows.push_back(Row{Cell(plain_paragraph(text(incident.get("trigger_code")), cell)),
                       Cell(plain_paragraph(text(cls.get("severity_tier")) + " (" + severity + ")", cell)),
                       Cell(plain_paragraph(text(incident.get("timestamp_utc")), cell)),
                       Cell(plain_paragraph("Complete", cell))});
    story.push_back(table({1.9 * INCH, 1.5 * INCH, 2.2 * INCH, 1.3 * INCH}, std::move(rows), grid_table(3)));
  }

  story.push_back(section_heading("System Status at Event"));
  // Three cases: true, false (printed as exceeded) and a non-boolean value, printed as not
  // determinable.
  const Value& env = cls.get("within_declared_safety_envelope");
  story.push_back(kv_table({
      kv("Proximate Intent", text(cau.get("proximate_intent")) + " - " + text(cau.get("proximate_intent_detail"))),
      kv("Preceding Intent", text(cau.get("preceding_intent"))),
      kv("Active Behavior at Trigger", text(cau.get("phase_at_trigger"))),
      kv("Safety State at Trigger", text(cau.get("safety_state_at_trigger"))),
      kv("Within Declared Safety Envelope",
         env.is_bool() ? (env.as_bool() ? "Yes" : "No - envelope exceeded") : "Not determinable"),
  }));
  story.push_back(spacer(4));
  story.push_back(plain_paragraph(cau.get("narrative").string_or(""), st.narrative));

  if (package) {
    // The window is computed once and shared by both pulse sections and the pre-event table.
    std::vector<const Value*> window = pulse_window(rep, *package);
    std::optional<std::int64_t> trigger_time = utc_micros(incident.get("timestamp_utc"));
    pulse_section(story, window, trigger_time, "Contact Force Pulse", "Contact Force", "N", "Contact Force (N)",
                  contact_force);
    // A spacer follows a pulse section only when that section was printed. The pre-event table is
    // still added for an empty window, with every column "N/A".
    if (!window.empty()) story.push_back(spacer(10));
    pulse_section(story, window, trigger_time, "Body Tilt Pulse", "Body Tilt", "deg", "Body Tilt (deg)", body_tilt_deg);
    if (!window.empty()) story.push_back(spacer(10));
    pre_event_table(story, window, trigger_time);
  }

  story.push_back(section_heading("Physical Severity Interpretation"));
  {
    std::vector<KeyValue> rows;
    rows.push_back(kv("Peak Contact Force", text(phys.get("peak_contact_force_n")) + " N (" +
                                                text(phys.get("peak_contact_force_kgf")) + " kgf)"));
    const Value& threshold = phys.get("declared_force_threshold_n");
    // The threshold and exceedance rows appear only when a threshold is present; a null ratio with
    // a threshold present is explained as a zero threshold.
    if (!threshold.is_null()) {
      rows.push_back(kv("Declared Safe Threshold", text(threshold) + " N"));
      const Value& ratio = phys.get("force_exceedance_ratio");
      rows.push_back(kv("Exceedance", ratio.is_null() ? std::string("Not computable (declared threshold is zero)")
                                                      : text(ratio) + "x the declared safe limit"));
    }
    rows.push_back(kv("Interpretation", text(phys.get("force_context")), st.body));
    rows.push_back(kv("Peak Body Tilt", text(phys.get("peak_body_tilt_deg")) + " deg (" +
                                            text(phys.get("peak_body_pitch_rad")) + " rad)"));
    rows.push_back(kv("Orientation", text(phys.get("orientation_interpretation")), st.body));
    rows.push_back(kv("Fall Detected", yes_no(phys.get("fall_detected"))));
    story.push_back(kv_table(rows));
  }

  story.push_back(section_heading("Human / Third-Party Detection"));
  // The distance and confidence are printed only when humans_detected is the boolean true;
  // otherwise the row reads "N/A".
  story.push_back(kv_table({
      kv("Person Detected", yes_no(human.get("humans_detected"))),
      kv("Nearest Person", truthy(human.get("humans_detected"))
                               ? text(human.get("nearest_human_distance_m")) + " m (confidence " +
                                     text(human.get("human_detection_confidence")) + ")"
                               : std::string("N/A")),
      kv("Animal Detected", truthy(human.get("pets_detected"))
                                ? "Yes - nearest " + text(human.get("nearest_pet_distance_m")) + " m"
                                : std::string("No")),
      kv("Assessment", text(human.get("note")), st.body),
  }));

  story.push_back(section_heading("Recorded Window & Data Completeness"));
  story.push_back(kv_table({
      kv("Window (UTC)", text(win.get("start_utc")) + "  to  " + text(win.get("end_utc"))),
      kv("Duration", text(win.get("duration_s")) + " s at " + text(win.get("sample_rate_hz")) + " Hz (" +
                         text(win.get("frame_count")) + " frames)"),
      kv("Trigger at Frame", text(win.get("trigger_frame_index"))),
      kv("Coverage", text(comp.get("coverage_pct")) + "% of expected frames"),
      kv("Continuity", text(comp.get("note")), st.body),
  }));

  story.push_back(section_heading("Decision / Intent Timeline"));
  {
    TextStyle head = cell_style(7.8, true), cell = cell_style(7.8);
    std::vector<Row> rows;
    rows.push_back(Row{Cell(plain_paragraph("From (UTC)", head)), Cell(plain_paragraph("Intent", head)),
                       Cell(plain_paragraph("Safety State", head)), Cell(plain_paragraph("Detail", head))});
    const Value& timeline = rep.get("intent_timeline");
    if (timeline.is_array()) {
      for (const Value& e : timeline.as_array()) {
        std::string from = e.get("from_utc").string_or("");
        // Keeps only the clock part of a timestamp: "...T14:32:05.120Z" prints as "14:32:05.120".
        // A value without 'T' is kept whole, and every trailing 'Z' is removed.
        std::size_t t = from.find('T');
        std::string time = t == std::string::npos ? from : from.substr(t + 1);
        while (!time.empty() && time.back() == 'Z') time.pop_back();
        rows.push_back(Row{Cell(plain_paragraph(time, cell)), Cell(plain_paragraph(text(e.get("intent_code")), cell)),
                           Cell(plain_paragraph(text(e.get("safety_state")), cell)),
                           Cell(plain_paragraph(text(e.get("intent_detail")) + " [" + text(e.get("active_behavior")) + "]",
                                                st.small))});
      }
    }
    story.push_back(table({1.0 * INCH, 1.5 * INCH, 1.15 * INCH, 2.85 * INCH}, std::move(rows), grid_table(3)));
  }

  story.push_back(section_heading("Chain of Custody"));
  {
    // Copies the small style but switches to a 7 pt monospace font, so the hash prints in a
    // narrower fixed-width face.
    TextStyle hash = st.small;
    hash.family = Family::Mono;
    hash.size = 7;
    story.push_back(kv_table({
        kv("Seal Algorithm", text(seal.get("algorithm"))),
        kv("Content Hash (SHA-256)", text(seal.get("content_hash_sha256")), hash),
        kv("Signing Key ID", text(seal.get("signing_key_id"))),
        kv("Sealed At (UTC)", text(seal.get("sealed_at_utc"))),
        kv("Admissibility", text(integ.get("admissibility_statement")), st.small),
    }));
  }

  story.push_back(spacer(14));
  story.push_back(rule(1, colors::BLACK, 0, 8));
  story.push_back(section_heading("Disclaimer of Liability"));
  story.push_back(plain_paragraph(DISCLAIMER_OF_LIABILITY, st.body));
  return story;
}

// The lambda captures the report ID and the printed time by value, so the footer does not depend
// on `report` after this call returns.
DocumentInfo report_info(const Value& report) {
  std::string report_id = report.get("report_id").string_or("");
  // The clock is read here, once per document, so every page shows the same printed time.
  std::string printed = printed_on_text(timeutil::now_micros());  // read once; the same on every page
  DocumentInfo info;
  info.title = "Corvane EDR Report " + report_id;
  info.footer = [report_id, printed](Canvas& c, int page, int total) {
    const double H = 11 * INCH;
    c.line(0.75 * INCH, H - 0.62 * INCH, 7.75 * INCH, H - 0.62 * INCH, 1, colors::FOOTER_GREY);
    TextStyle s;
    s.size = 7.5;
    s.leading = 9;
    double base = H - 0.45 * INCH;
    c.text(report_id, s, 0.75 * INCH, base, Align::Left);
    c.text("Page " + std::to_string(page) + " of " + std::to_string(total), s, 4.25 * INCH, base, Align::Center);
    c.text("Printed on: " + printed, s, 7.75 * INCH, base, Align::Right);
  };
  // Set because the footer prints "Page n of total", so the layout must know the page count before
  // it draws footers.
  info.footer_needs_total = true;
  return info;
}

}  // namespace

std::string printed_on_text(long long micros) {
  static const char* const days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
  // Floor division keeps negative times correct: -1 µs becomes -1 s, one second before 1970, and
  // does not truncate to 0.
  std::time_t secs = static_cast<std::time_t>(micros >= 0 ? micros / 1000000 : (micros - 999999) / 1000000);
  std::tm tm{};
  // gmtime_r fills `tm` in UTC; the weekday and month fields index the name tables above.
  gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s, %s %02d %04d at %02d:%02d:%02d UTC", days[tm.tm_wday], months[tm.tm_mon],
                tm.tm_mday, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// `pages`, when it is not null, receives the page count from the layout engine; the story and the
// footer info are built afresh on each call.
std::string report_pdf_bytes(const json::Value& report, const json::Value* sealed_package,
                             const std::optional<std::string>& redaction_notice, int* pages) {
  PageSpec page;  // US Letter; margins 0.65 in top, 0.85 in bottom, 0.75 in at the sides
  return build_pdf_bytes(page, report_info(report), report_story(report, sealed_package, redaction_notice), pages);
}

std::filesystem::path render_pdf(const json::Value& report, const std::filesystem::path& path,
                                 const json::Value* sealed_package, const std::optional<std::string>& redaction_notice) {
  PageSpec page;
  // Builds the same info and story as report_pdf_bytes, but writes them to `path`, and then
  // returns the caller's path unchanged.
  build_pdf(path, page, report_info(report), report_story(report, sealed_package, redaction_notice));
  return path;
}

}  // namespace corvane::pdf

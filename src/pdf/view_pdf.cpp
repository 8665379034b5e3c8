// Single-view PDFs: a package's raw telemetry as motor, sensor or timeline tables.
#include <string>
#include <vector>

#include "pdf/layout.h"
#include "pdf/report_pdf.h"
#include "pdf/styles.h"
#include "report/format.h"
#include "report/view_data.h"

namespace corvane::pdf {

namespace {

using json::Value;

// Characters 12 to 19 of a frame time: its HH:MM:SS part.
std::string time_cell(const Value& t) {
  if (!t.is_string()) return "";
  const std::string& s = t.as_string();
  return s.size() > 11 ? s.substr(11, 8) : "";
}

// A joint-state value: numbers rounded to 3 places in the shortest form (integers stay integers), other
// values as text, missing as "N/A".
std::string motor_value(const Value* v) {
  if (!v || v->is_null()) return "N/A";
  // Checked before the double branch, so integral JSON numbers print without a decimal point.
  // Numbers too large for int64 keep their digit text as parsed.
  if (v->is_int64()) return std::to_string(v->as_int());
  if (v->type() == json::Type::BigInt) return v->as_bigint().digits;
  // Rounded before formatting; for example, 1.23456 becomes 1.235.
  if (v->is_double()) return report::shortest(report::round_to(v->as_double(), 3));
  if (v->is_string()) return v->as_string();
  if (v->is_bool()) return v->as_bool() ? "True" : "False";
  return json::compact(*v);
}

// A reading written as an object literal: {'force_n': 2.13, 'label': 'x', 'ok': True, 'missing': None}.
void literal(std::string& out, const Value& v) {
  switch (v.type()) {
    case json::Type::Null: out += "None"; break;
    case json::Type::Bool: out += v.as_bool() ? "True" : "False"; break;
    case json::Type::Int: out += std::to_string(v.as_int()); break;
    case json::Type::BigInt: out += v.as_bigint().digits; break;
    // Unlike motor_value, doubles here are formatted without rounding first.
    case json::Type::Double: out += report::shortest(v.as_double()); break;
    case json::Type::String:
      out += '\'';
      out += v.as_string();
      out += '\'';
      break;
    case json::Type::Array: {
      out += '[';
      bool first = true;
      for (const Value& e : v.as_array()) {
        if (!first) out += ", ";
        first = false;
        literal(out, e);
      }
      out += ']';
      break;
    }
    case json::Type::Object: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.as_object()) {
        if (!first) out += ", ";
        first = false;
        out += '\'';
        out += k;
        out += "': ";
        literal(out, e);
      }
      out += '}';
      break;
    }
  }
}

std::string reading_cell(const Value& v) {
  // Only a top-level null becomes "N/A". A null nested inside an array or object is written as
  // None by literal.
  if (v.is_null()) return "N/A";
  std::string out;
  literal(out, v);
  return out;
}

std::string text_or_na(const Value& v) {
  if (v.is_null()) return "N/A";
  if (v.is_string()) return v.as_string();
  // Non-string values go through motor_value, so timeline numbers get the same 3-place rounding as
  // the motor tables.
  return motor_value(&v);
}

TableStyle view_table(VAlign valign = VAlign::Top) {
  TableStyle ts;
  ts.pad_top = ts.pad_bottom = 2;
  ts.pad_left = ts.pad_right = 3;
  ts.valign = valign;
  return ts;
}

TextStyle value_style() {
  TextStyle s = report_styles().pre_event_cell;  // 7 pt Helvetica, 8.5 pt leading, centred, any break
  return s;
}

Cell text_cell(std::string text, const TextStyle& s) { return Cell(plain_paragraph(text, s)); }

std::vector<FlowablePtr> view_story(const Value& data, std::string_view view, const std::string& title_line) {
  std::vector<FlowablePtr> story;
  append(story, report_header_block());
  story.push_back(section_heading(title_line));
  story.push_back(spacer(6));
  const TextStyle values = value_style();
  const Value& frames = data.get("frames");
  // This local empty array is used when frames or joints are missing or not arrays. In that case
  // each branch still emits its header row, with no data rows.
  const json::Array empty;
  const json::Array& fs = frames.is_array() ? frames.as_array() : empty;

  if (view == "motors") {
    TextStyle head = cell_style(7.5, true, Align::Center), time = cell_style(7.5, false, Align::Center);
    // Emits one caption and one table per joint, in the order of the joints array.
    for (const Value& joint : data.get("joints").is_array() ? data.get("joints").as_array() : empty) {
      std::string name = joint.string_or("");
      story.push_back(plain_paragraph(name, report_styles().small));
      std::vector<Row> rows;
      rows.reserve(fs.size() + 1);
      rows.push_back(Row{text_cell("Time", head), text_cell("Pos", head), text_cell("Vel", head), text_cell("Eff", head),
                         text_cell("Cmd", head)});
      for (const Value& f : fs) {
        // Each frame holds a joint's state under the joint's name. Anything there that is not an
        // object yields N/A in all four value columns.
        const Value& js = f.get(name);
        Row r{text_cell(time_cell(f.get("t_utc")), time)};
        for (const char* key : {"position_rad", "velocity_rad_s", "effort_nm", "commanded_position_rad"})
          r.push_back(text_cell(motor_value(js.is_object() ? js.find(key) : nullptr), values));
        rows.push_back(std::move(r));
      }
      // The columns total 1.3 + 4 × 1.1 = 5.7 inches.
      story.push_back(table({1.3 * INCH, 1.1 * INCH, 1.1 * INCH, 1.1 * INCH, 1.1 * INCH}, std::move(rows), view_table()));
      story.push_back(spacer(8));
    }
  } else if (view == "sensors") {
    TextStyle head = cell_style(7, true, Align::Center), time = cell_style(7, false, Align::Center);
    const Value& ids_v = data.get("sensor_ids");
    const json::Array& ids = ids_v.is_array() ? ids_v.as_array() : empty;
    // The sensor columns share 6.3 inches but are each capped at 1.3. With 3 sensors, 6.3/3 = 2.1
    // is capped to 1.3; with 6 sensors, each gets 1.05. The max with 1 keeps an empty ID list from
    // dividing by zero, which leaves only the Time column.
    double col = std::min(1.3 * INCH, 6.3 * INCH / static_cast<double>(std::max<std::size_t>(1, ids.size())));
    std::vector<double> widths{1.1 * INCH};
    Row header{text_cell("Time", head)};
    for (const Value& id : ids) {
      widths.push_back(col);
      header.push_back(text_cell(id.string_or(""), head));
    }
    std::vector<Row> rows;
    rows.reserve(fs.size() + 1);
    rows.push_back(std::move(header));
    for (const Value& f : fs) {
      Row r{text_cell(time_cell(f.get("t_utc")), time)};
      // Each column looks the frame up by the sensor ID text; a null reading shows as N/A.
      for (const Value& id : ids) r.push_back(text_cell(reading_cell(f.get(id.string_or(""))), values));
      rows.push_back(std::move(r));
    }
    story.push_back(table(std::move(widths), std::move(rows), view_table()));
  } else {  // timeline
    TextStyle head = cell_style(7.5, true, Align::Center), time = cell_style(7.5, false, Align::Center);
    std::vector<Row> rows;
    rows.reserve(fs.size() + 1);
    rows.push_back(Row{text_cell("Time", head), text_cell("Intent", head), text_cell("Detail", head),
                       text_cell("Behavior", head), text_cell("Safety State", head)});
    for (const Value& f : fs) {
      Row r{text_cell(time_cell(f.get("t_utc")), time)};
      for (const char* key : {"intent_code", "intent_detail", "active_behavior", "safety_state"})
        r.push_back(text_cell(text_or_na(f.get(key)), values));
      rows.push_back(std::move(r));
    }
    // The columns total 0.85 + 1.3 + 1.85 + 1.3 + 1.1 = 6.4 inches, and unlike the other views the
    // cells are middle-aligned.
    story.push_back(table({0.85 * INCH, 1.3 * INCH, 1.85 * INCH, 1.3 * INCH, 1.1 * INCH}, std::move(rows),
                          view_table(VAlign::Middle)));
  }
  return story;
}

struct ViewDocument {
  PageSpec page;
  DocumentInfo info;
  std::vector<FlowablePtr> story;
};

ViewDocument view_document(const Value& package, std::string_view view) {
  Value data = report::view_data(package, view);  // refuses an unknown view before anything is written
  std::string name(view);
  // Capitalises only the first byte. For example, "sensors" becomes "Sensors", which gives the
  // heading "Sensors - " followed by the package ID.
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  std::string id = data.get("package_id").string_or("");
  ViewDocument doc;
  // Only the side margins are narrowed; the other page settings keep their PageSpec defaults.
  doc.page.left = doc.page.right = 0.6 * INCH;
  doc.info.title = "Corvane EDR " + name + " - " + id;
  doc.info.footer_needs_total = false;  // no footer: pages stream out as they fill
  doc.story = view_story(data, view, name + " - " + id);
  return doc;
}

}  // namespace

std::filesystem::path render_view_pdf(const json::Value& sealed_package, std::string_view view,
                                      const std::filesystem::path& path) {
  ViewDocument doc = view_document(sealed_package, view);
  // Returns the given path unchanged once build_pdf has written it.
  build_pdf(path, doc.page, doc.info, std::move(doc.story));
  return path;
}

std::string view_pdf_bytes(const json::Value& sealed_package, std::string_view view, int* pages) {
  ViewDocument doc = view_document(sealed_package, view);
  // Renders the same document as render_view_pdf, but to memory. `pages` is passed straight to
  // build_pdf_bytes.
  return build_pdf_bytes(doc.page, doc.info, std::move(doc.story), pages);
}

}  // namespace corvane::pdf

/*
 * Builds the report family's shared text styles once and turns them into ready-made flowables: the
 * three-column header row with its rule, section headings, tone-coloured banners and two-column
 * key-value tables. report_styles holds a single lazily built ReportStyles that every helper
 * reads. cell_style derives ad-hoc cell styles with a fixed 1.2 leading ratio. The header, banner
 * and key-value helpers only assemble paragraphs into tables and hand them to the layout
 * functions.
 */
#include "pdf/styles.h"

#include "core/files.h"

namespace corvane::pdf {

namespace {

// Sets only these five fields. Every other TextStyle member, such as italic, alignment, spacing,
// indent and wrap, keeps its default until the caller changes it.
TextStyle make(double size, double leading, bool bold = false, Color color = colors::BLACK) {
  TextStyle s;
  s.size = size;
  s.leading = leading;
  s.bold = bold;
  s.color = color;
  return s;
}

ReportStyles build_styles() {
  ReportStyles r;
  r.brand = make(16, 18, true, colors::NAVY);
  r.product_tag = make(13, 15, true);
  r.product_tag.italic = true;
  r.product_tag.align = Align::Right;
  // Copied after the italic and right-align changes, so the small tag inherits both and its 15 pt
  // leading, and differs only in its 8 pt size.
  r.product_tag_small = r.product_tag;
  r.product_tag_small.size = 8;
  r.section_heading = make(11, 18, true);
  r.section_heading.underline = true;
  r.section_heading.space_before = 13;
  r.section_heading.space_after = 4;
  r.section_heading.keep_with_next = true;
  r.body = make(9, 12.5);
  r.narrative = make(9, 12.5);
  r.narrative.space_after = 4;
  r.small = make(7.8, 10.2, false, colors::INK);
  r.notice = make(8, 11, false, colors::INK);
  r.notice.space_after = 10;
  r.bullet = make(8.3, 11.5);
  r.bullet.left_indent = 12;
  r.bullet.space_after = 4;
  r.pre_event_cell = make(7, 8.5);
  r.pre_event_cell.align = Align::Center;
  r.pre_event_cell.wrap = Wrap::Char;
  return r;
}

}  // namespace

const ReportStyles& report_styles() {
  // A function-local static, so it is built on the first call only. The language guarantees a
  // single initialisation even when first calls race, and every later call returns the same
  // object.
  static const ReportStyles styles = build_styles();
  return styles;
}

TextStyle cell_style(double size, bool bold, Align align) {
  // Leading is 1.2 times the size; for example, 8.5 pt gives 10.2 pt and 7.5 pt gives 9 pt.
  TextStyle s = make(size, size * 1.2, bold);
  s.align = align;
  return s;
}

bool logo_available() {
  std::error_code ec;
  return std::filesystem::is_regular_file(files::resource_path("assets/logo_mark.png"), ec);
}

std::vector<FlowablePtr> report_header_block() {
  const ReportStyles& st = report_styles();
  Cell logo(image(files::resource_path("assets/logo_mark.png"), 0.34 * INCH, 0.34 * INCH));
  Cell brand(plain_paragraph("Corvane", st.brand));
  TextStyle tag_small = st.product_tag_small;
  tag_small.leading = st.product_tag.leading;
  Cell tag(std::vector<FlowablePtr>{plain_paragraph("EDR", st.product_tag), plain_paragraph("EVENT DATA RETRIEVAL", tag_small)});
  TableStyle ts;
  ts.pad_top = ts.pad_bottom = ts.pad_left = ts.pad_right = 0;
  ts.grid = 0;
  ts.valign = VAlign::Middle;
  std::vector<FlowablePtr> out;
  // The column widths add up to 6.9 inches, the same width as the single column of status_banner.
  out.push_back(table({0.42 * INCH, 3.03 * INCH, 3.45 * INCH}, {Row{logo, brand, tag}}, ts));
  out.push_back(spacer(4));
  out.push_back(rule(1.2, colors::BLACK, 0, 8));
  return out;
}

FlowablePtr section_heading(std::string_view title) {
  return plain_paragraph(title, report_styles().section_heading);
}

FlowablePtr status_banner(std::string_view label, Tone tone) {
  TextStyle s = report_styles().small;
  s.bold = true;
  s.color = colors::WHITE;
  TableStyle ts;
  ts.pad_top = ts.pad_bottom = 6;
  ts.pad_left = ts.pad_right = 10;
  ts.grid = 0;
  // Any tone other than Ok or Warn, that is Bad, falls through to red.
  ts.background = tone == Tone::Ok ? colors::GREEN : tone == Tone::Warn ? colors::AMBER : colors::RED;
  return table({6.9 * INCH}, {Row{Cell(plain_paragraph(label, s))}}, ts);
}

KeyValue kv(std::string key, std::string_view value) { return {std::move(key), plain_paragraph(value, cell_style(8.5))}; }

KeyValue kv(std::string key, std::string_view value, const TextStyle& value_style) {
  return {std::move(key), plain_paragraph(value, value_style)};
}

FlowablePtr kv_table(const std::vector<KeyValue>& rows) {
  TextStyle key_style = cell_style(8.5, true);
  std::vector<Row> out;
  out.reserve(rows.size());
  for (const KeyValue& r : rows) out.push_back(Row{Cell(plain_paragraph(r.key, key_style)), Cell(r.value)});
  TableStyle ts;  // 3 pt above and below, 5 pt at the sides, 0.5 pt black grid, top-aligned
  return table({2.1 * INCH, 4.4 * INCH}, std::move(out), ts);
}

}  // namespace corvane::pdf

// The look shared by every PDF of the report family: colours, paragraph styles, the report header block
// (logo, brand word, product tag, rule), section headings, key-value tables and status banners.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/layout.h"

namespace corvane::pdf {

namespace colors {
inline constexpr Color NAVY = Color::hex(0x1B2A4A);
inline constexpr Color BLACK = Color::hex(0x000000);
inline constexpr Color WHITE = Color::hex(0xFFFFFF);
inline constexpr Color GRID_GREY = Color::hex(0x888888);
inline constexpr Color FOOTER_GREY = Color::hex(0xBBBBBB);
inline constexpr Color INK = Color::hex(0x222222);
inline constexpr Color GREEN = Color::hex(0x1E6B34);
inline constexpr Color AMBER = Color::hex(0x8A6D1A);
inline constexpr Color RED = Color::hex(0xA02020);
}  // namespace colors

struct ReportStyles {
  TextStyle brand, product_tag, product_tag_small, section_heading, body, narrative, small, notice, bullet,
      pre_event_cell;
};
const ReportStyles& report_styles();

// A style for plain table cells of one font size (the line height of such cells is 1.2 times the size).
TextStyle cell_style(double size, bool bold = false, Align align = Align::Left);

// Logo, brand word and product tag in one row, a 4 pt space, and a 1.2 pt rule with 8 pt after it. The logo
// is resources/assets/logo_mark.png; when it is missing its cell stays empty.
std::vector<FlowablePtr> report_header_block();
// Whether the logo file exists.
bool logo_available();

// A section title in the section-heading style (underlined; kept with what follows it).
FlowablePtr section_heading(std::string_view title);

enum class Tone { Ok, Warn, Bad };
// A full-width coloured bar holding the label in bold white.
FlowablePtr status_banner(std::string_view label, Tone tone);

// Key-value table: bold keys, values in plain 8.5 pt cells unless a row brings its own value flowable.
struct KeyValue {
  std::string key;
  FlowablePtr value;
};
KeyValue kv(std::string key, std::string_view value);                  // plain 8.5 pt value
KeyValue kv(std::string key, std::string_view value, const TextStyle& value_style);
FlowablePtr kv_table(const std::vector<KeyValue>& rows);

// Adds the elements to a story.
inline void append(std::vector<FlowablePtr>& story, std::vector<FlowablePtr> more) {
  for (auto& f : more) story.push_back(std::move(f));
}

}  // namespace corvane::pdf

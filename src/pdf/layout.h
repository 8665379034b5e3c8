// A small page-layout engine over pango and cairo.
//
// A document is a story: a list of flowables (paragraphs, tables, spacers, rules, images, charts) laid into
// one text frame per page. Tables continue on the next page between rows (a single row taller than a page
// is split between lines of its cells), paragraphs between lines. Layout runs fully first; then every page
// is drawn exactly once, with its footer, so a footer can print "Page X of Y". Documents without a footer
// that needs the total stream: each page is drawn and released as soon as it is full, so a very long table
// never holds all of its text layouts at once.
//
// Text reaches pango as plain text plus attributes, never through a markup parser. Paragraph texts may use
// a small inline markup (<b>, <i>, <u>, <br/> and the entities &amp; &lt; &gt; &quot; &#39;); anything else
// in them prints literally. Document text goes through `escape` (or `plain_paragraph`) so that it always
// prints as it stands.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::pdf {

inline constexpr double INCH = 72.0;

struct Color {
  double r = 0, g = 0, b = 0;
  // From 0xRRGGBB.
  static constexpr Color hex(unsigned rgb) {
    return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0};
  }
};

enum class Family { Sans, Mono };  // metric clones of Helvetica and Courier, with a fallback font for the rest
enum class Align { Left, Center, Right };
enum class VAlign { Top, Middle };
enum class Wrap {
  Word,  // between words, and between characters when a single word is wider than the line
  Char,  // between any two characters
};

struct TextStyle {
  Family family = Family::Sans;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  double size = 9;       // points
  double leading = 12.5; // distance between baselines, points
  Color color;
  Align align = Align::Left;
  double space_before = 0;
  double space_after = 0;
  double left_indent = 0;
  Wrap wrap = Wrap::Word;
  bool keep_with_next = false;  // never left alone at the bottom of a page (headings)
};

class Engine;  // text measurement and drawing context of one render

class Flowable;
using FlowablePtr = std::shared_ptr<Flowable>;

// The part of a flowable that fits into a given height, and the rest.
struct Fit {
  FlowablePtr head;  // fits; nullptr when nothing fits
  FlowablePtr tail;  // the rest; nullptr when everything fits
  double head_height = 0;
};

class Flowable {
 public:
  virtual ~Flowable() = default;
  // Splits this flowable at width `w` so that the head is at most `h` high. With `force` (the frame is
  // empty) something is always placed, even when it is taller than `h`.
  virtual Fit fit(Engine& engine, double w, double h, bool force) = 0;
  // The smallest head this flowable can have (used to keep headings with what follows them).
  virtual double min_height(Engine& engine, double w) = 0;
  // Draws the flowable with its top-left corner at (x, y) in a slot of width `w`.
  virtual void draw(Engine& engine, cairo_t* cr, double x, double y, double w) = 0;
  virtual double space_before() const { return 0; }
  virtual double space_after() const { return 0; }
  virtual bool keep_with_next() const { return false; }
  virtual bool is_spacer() const { return false; }
  // Drops cached text layouts once drawn (streaming documents).
  virtual void release() {}
};

// Escapes text for paragraph markup so that it prints literally.
std::string escape(std::string_view text);

// A paragraph of inline markup (see above).
FlowablePtr paragraph(std::string_view markup, const TextStyle& style);
// A paragraph of plain text, printed literally ("\n" breaks the line).
FlowablePtr plain_paragraph(std::string_view text, const TextStyle& style);

FlowablePtr spacer(double height);

// A horizontal rule `width` wide (0: the whole frame), `thickness` thick, centred in the frame.
FlowablePtr rule(double thickness, Color color, double space_before, double space_after, double width = 0);

// A PNG image drawn into a w x h box; nullptr when the file is missing or not a readable PNG.
FlowablePtr image(const std::filesystem::path& png, double w, double h);

// One table cell: a stack of flowables (usually one paragraph).
struct Cell {
  std::vector<FlowablePtr> content;
  Cell() = default;
  Cell(FlowablePtr f) { if (f) content.push_back(std::move(f)); }
  Cell(std::vector<FlowablePtr> f) : content(std::move(f)) {}
};
using Row = std::vector<Cell>;

struct TableStyle {
  double pad_top = 3, pad_bottom = 3, pad_left = 5, pad_right = 5;
  double grid = 0.5;  // width of the grid around and between all cells; 0: none
  Color grid_color;
  VAlign valign = VAlign::Top;
  std::optional<Color> background;
  Align position = Align::Center;  // horizontal place of the table in the frame
};

// A table with fixed column widths. Rows continue on the next page between rows without repeating any row.
FlowablePtr table(std::vector<double> widths, std::vector<Row> rows, const TableStyle& style);

struct ChartSpec {
  double width = 475.2, height = 136.8;
  std::vector<std::pair<double, double>> points;  // (x, y), drawn in order
  std::string title;
  Color line = Color{};
  Color grid = Color::hex(0x888888);
  double tick_size = 6.5;
  double marker_size = 3.2;  // filled diamonds
};

// A line chart placed at the left edge of the frame.
FlowablePtr line_chart(ChartSpec spec);

// Draws single lines of text (footers).
class Canvas {
 public:
  Canvas(Engine& engine, cairo_t* cr) : engine_(engine), cr_(cr) {}
  // Plain text on one line with its baseline at y; `align` says which point of the text sits at x.
  void text(std::string_view plain, const TextStyle& style, double x, double baseline, Align align);
  void line(double x1, double y1, double x2, double y2, double width, Color color);
  cairo_t* cairo() const { return cr_; }

 private:
  Engine& engine_;
  cairo_t* cr_;
};

struct PageSpec {
  double width = 8.5 * INCH;
  double height = 11 * INCH;
  double top = 0.65 * INCH, bottom = 0.85 * INCH, left = 0.75 * INCH, right = 0.75 * INCH;
};

// Called once per page after its content is drawn; `total` is the final page count.
using FooterFn = std::function<void(Canvas& canvas, int page, int total)>;

struct DocumentInfo {
  std::string title;
  FooterFn footer;             // optional
  bool footer_needs_total = true;
};

// Lays out the story and writes the PDF. The file is written whole (atomically) only after rendering
// succeeded. Returns the page count. Throws std::runtime_error when the PDF cannot be produced or written.
int build_pdf(const std::filesystem::path& out, const PageSpec& page, const DocumentInfo& info,
              std::vector<FlowablePtr> story);

// The same, returning the PDF bytes.
std::string build_pdf_bytes(const PageSpec& page, const DocumentInfo& info, std::vector<FlowablePtr> story,
                            int* pages = nullptr);

}  // namespace corvane::pdf

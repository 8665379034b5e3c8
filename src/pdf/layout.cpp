/*
 * Lays out a story of flowables (paragraphs, spacers, rules, images, tables and line charts) on
 * fixed-size pages and renders them to PDF with cairo and pango. Each flowable answers fit() with
 * a head that fits the remaining height and an optional tail to carry to the next page. lay_out
 * pulls flowables from a queue, places the heads and passes each full page to build_pdf_bytes.
 * That function draws each page at once, or, when the footer needs the page total, keeps every
 * page until layout ends. One Engine per render owns the pango context, cached font descriptions
 * and a weak cache of short plain layouts. Paragraph markup is parsed into plain text and
 * byte-range spans before layout.
 */
#include "pdf/layout.h"

#include <cairo-pdf.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <unordered_map>
#include <stdexcept>
#include <utility>

#include "core/files.h"

// Fontconfig keeps its configuration and font caches for the life of the process (pango's font maps hold
// them); in sanitizer builds the leak checker is told so, instead of reporting them at every exit.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// Keeps the leak checker from listing the matched suppressions at exit.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace corvane::pdf {

namespace {

// Tolerance for height comparisons, so that floating-point rounding cannot push a line that
// exactly fits onto the next page.
constexpr double EPS = 1e-6;
// Height used to measure a flowable whole: with this much room and force set, fit returns
// everything as the head.
constexpr double UNLIMITED = 1e12;

// Inline markup parsed into plain text and attribute spans (byte ranges of the text).
enum class SpanKind { Bold, Italic, Underline };
// A byte range [start, end) into RichText::text, not into the markup it came from.
struct Span {
  SpanKind kind;
  std::size_t start, end;
};
struct RichText {
  std::string text;
  std::vector<Span> spans;
};

// Only the input is lowercased, so tokens must be written in lower case. Callers pass pos <
// s.size(), so the subtraction cannot wrap.
bool starts_with_ci(std::string_view s, std::size_t pos, std::string_view token) {
  if (s.size() - pos < token.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    char c = s[pos + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != token[i]) return false;
  }
  return true;
}

// Parses the paragraph markup: <b> <i> <u> (and their closing tags), <br> <br/> <br />, and the five
// entities. Anything else, including unknown tags and stray '<' '>' '&', is kept as text.
RichText parse_markup(std::string_view m) {
  // Tags and entities always turn into fewer bytes than they take up, so the text never outgrows
  // the markup.
  RichText out;
  out.text.reserve(m.size());
  struct Open {
    SpanKind kind;
    std::size_t start;
  };
  // Stack of spans still open, each with the text offset where it began.
  std::vector<Open> open;
  static const std::pair<std::string_view, std::string_view> entities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}};
  static const std::pair<std::string_view, SpanKind> opens[] = {
      {"<b>", SpanKind::Bold}, {"<i>", SpanKind::Italic}, {"<u>", SpanKind::Underline}};
  static const std::pair<std::string_view, SpanKind> closes[] = {
      {"</b>", SpanKind::Bold}, {"</i>", SpanKind::Italic}, {"</u>", SpanKind::Underline}};
  std::size_t i = 0;
  while (i < m.size()) {
    char c = m[i];
    bool consumed = false;
    if (c == '<') {
      // Opening tags are tried first, then closing tags, then line breaks.
      for (auto& [tok, kind] : opens) {
        if (starts_with_ci(m, i, tok)) {
          open.push_back({kind, out.text.size()});
          i += tok.size();
          consumed = true;
          break;
        }
      }
      if (!consumed) {
        for (auto& [tok, kind] : closes) {
          if (starts_with_ci(m, i, tok)) {
            // Close the innermost open span of this kind; a closing tag without an opening one is ignored.
            for (auto it = open.rbegin(); it != open.rend(); ++it) {
              if (it->kind == kind) {
                out.spans.push_back({kind, it->start, out.text.size()});
                // std::next(it).base() is the forward iterator to the same element. Spans need not
                // nest: "<b>a<i>b</b>c</i>" gives Bold [0,2) and Italic [1,3).
                open.erase(std::next(it).base());
                break;
              }
            }
            // The closing tag is consumed even when no span of its kind was open, so it never
            // shows up as text.
            i += tok.size();
            consumed = true;
            break;
          }
        }
      }
      if (!consumed) {
        for (std::string_view tok : {std::string_view("<br/>"), std::string_view("<br />"), std::string_view("<br>")}) {
          if (starts_with_ci(m, i, tok)) {
            // Each line-break form becomes one newline, which pango treats as a paragraph break
            // and so as a new line.
            out.text.push_back('\n');
            i += tok.size();
            consumed = true;
            break;
          }
        }
      }
    } else if (c == '&') {
      for (auto& [tok, repl] : entities) {
        // Entities are matched case-sensitively, unlike tags: "&AMP;" is kept as text.
        if (m.compare(i, tok.size(), tok) == 0) {
          out.text.append(repl);
          i += tok.size();
          consumed = true;
          break;
        }
      }
    }
    // An unrecognized '<' or '&' is copied as one character and scanning goes on right after it,
    // so "a < b" stays as written.
    if (!consumed) {
      out.text.push_back(c);
      ++i;
    }
  }
  for (auto& o : open) out.spans.push_back({o.kind, o.start, out.text.size()});  // unclosed: to the end
  return out;
}

// Valid UTF-8 for pango (a lone surrogate kept by the JSON reader becomes U+FFFD).
std::string valid_utf8(std::string s) {
  // Valid input is returned as it is. Otherwise glib replaces the invalid sequences, which can
  // change the byte length; make_layout checks for that before it applies spans.
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
  gchar* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Engine: one pango context and a cache of font descriptions for one render.

struct TextBlock {
  // Owned by the block and released in the destructor. The line pointers below point into this
  // layout and are valid only while the block lives.
  PangoLayout* layout = nullptr;
  struct Line {
    PangoLayoutLine* line;
    double x;  // offset of the line from the layout's left edge (alignment)
  };
  std::vector<Line> lines;
  double width = 0;  // logical width of the widest line
  ~TextBlock() {
    if (layout) g_object_unref(layout);
  }
};

class Engine {
 public:
  // Resolution 72 makes a pango size equal to PDF points. Hinting is off and glyph positions are
  // not rounded, so measured widths match the vector output at any zoom.
  Engine() {
    PangoFontMap* map = pango_cairo_font_map_get_default();  // one per thread
    ctx_ = pango_font_map_create_context(map);
    pango_cairo_context_set_resolution(ctx_, 72.0);
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(ctx_, opts);
    cairo_font_options_destroy(opts);
    pango_context_set_round_glyph_positions(ctx_, FALSE);
  }
  // Frees every cached description, then the context.
  ~Engine() {
    for (auto& [key, desc] : fonts_) pango_font_description_free(desc);
    g_object_unref(ctx_);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Key for the font cache: family enum value, "b", "i", then the size as std::to_string prints
  // it; a family of value 0, bold, 9.5 pt gives "0b9.500000".
  static std::string font_key(const TextStyle& s) {
    return std::to_string(static_cast<int>(s.family)) + (s.bold ? "b" : "") + (s.italic ? "i" : "") +
           std::to_string(s.size);
  }

  // One description per key for the Engine's lifetime. The returned pointer stays owned by fonts_
  // and must not be freed by callers.
  const PangoFontDescription* font(const TextStyle& s) {
    std::string key = font_key(s);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    PangoFontDescription* d = pango_font_description_new();
    // The family is a comma-separated list, so pango falls back to the second name when the first
    // is not installed.
    pango_font_description_set_family(d, s.family == Family::Mono ? "Nimbus Mono PS,DejaVu Sans Mono"
                                                                  : "Nimbus Sans,DejaVu Sans");
    pango_font_description_set_weight(d, s.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, s.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(d, s.size * PANGO_SCALE);
    fonts_.emplace(key, d);
    return d;
  }

  // Lays out text at `width` (<= 0: one line per paragraph of the text, no wrapping).
  // Short plain texts recur (table cells such as "N/A", states, times); their layouts are shared while alive.
  std::shared_ptr<TextBlock> layout(const RichText& rt, const TextStyle& s, double width) {
    // Text with spans, or longer than 48 bytes, is laid out fresh and never cached.
    if (!rt.spans.empty() || rt.text.size() > 48) return make_layout(rt, s, width);
    // The key covers everything that changes the layout: font, underline, alignment, wrap, width
    // in thousandths of a point (234.5 gives 234500) and, after '|', the text itself.
    std::string key = font_key(s);
    key += s.underline ? 'u' : '-';
    key += static_cast<char>('0' + static_cast<int>(s.align));
    key += static_cast<char>('0' + static_cast<int>(s.wrap));
    key += std::to_string(std::lround(width * 1000));
    key += '|';
    key += rt.text;
    // The cache holds weak pointers, so a layout stays shared only while some flowable holds it.
    // An expired slot is simply refilled.
    auto& slot = cache_[key];
    if (auto hit = slot.lock()) return hit;
    // Past 4096 entries the whole index is dropped, expired slots included. clear() leaves `slot`
    // dangling, which is why the new block is stored through cache_[key] again and not through
    // slot.
    if (cache_.size() > 4096) {  // keep the index small on very long documents
      cache_.clear();
      auto block = make_layout(rt, s, width);
      cache_[key] = block;
      return block;
    }
    auto block = make_layout(rt, s, width);
    slot = block;
    return block;
  }

  std::shared_ptr<TextBlock> make_layout(const RichText& rt, const TextStyle& s, double width) {
    auto block = std::make_shared<TextBlock>();
    PangoLayout* l = pango_layout_new(ctx_);
    block->layout = l;
    pango_layout_set_font_description(l, font(s));
    // Pango needs valid UTF-8; the spans still index rt.text.
    std::string text = valid_utf8(rt.text);
    pango_layout_set_text(l, text.data(), static_cast<int>(text.size()));
    PangoAttrList* attrs = pango_attr_list_new();
    // No hyphens are added where pango breaks a word.
    pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
    // Style-wide underline: this attribute uses the default range, which covers the whole text.
    if (s.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (text.size() == rt.text.size()) {  // spans index the original text
      for (const Span& sp : rt.spans) {
        // Empty spans, for example from "<b></b>", are skipped.
        if (sp.end <= sp.start) continue;
        PangoAttribute* a = nullptr;
        switch (sp.kind) {
          case SpanKind::Bold: a = pango_attr_weight_new(PANGO_WEIGHT_BOLD); break;
          case SpanKind::Italic: a = pango_attr_style_new(PANGO_STYLE_ITALIC); break;
          case SpanKind::Underline: a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE); break;
        }
        a->start_index = static_cast<guint>(sp.start);
        a->end_index = static_cast<guint>(sp.end);
        pango_attr_list_insert(attrs, a);
      }
    }
    pango_layout_set_attributes(l, attrs);
    pango_attr_list_unref(attrs);
    // With width <= 0 no width, wrap or alignment is set, so only newlines break lines;
    // Canvas::text relies on this.
    if (width > 0) {
      pango_layout_set_width(l, static_cast<int>(width * PANGO_SCALE));
      // WORD_CHAR breaks between words and falls back to breaking inside a word only when a single
      // word is wider than the line.
      pango_layout_set_wrap(l, s.wrap == Wrap::Char ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
      pango_layout_set_alignment(l, s.align == Align::Center  ? PANGO_ALIGN_CENTER
                                    : s.align == Align::Right ? PANGO_ALIGN_RIGHT
                                                              : PANGO_ALIGN_LEFT);
    }
    // Records every line with its logical x offset, which is non-zero for centered or
    // right-aligned lines. The widest logical width becomes the block width.
    PangoLayoutIter* it = pango_layout_get_iter(l);
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      block->lines.push_back({pango_layout_iter_get_line_readonly(it), static_cast<double>(logical.x) / PANGO_SCALE});
      block->width = std::max(block->width, static_cast<double>(logical.width) / PANGO_SCALE);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return block;
  }

  // Draws one laid-out line with its baseline at (x, baseline).
  static void show_line(cairo_t* cr, const TextBlock::Line& line, double x, double baseline, Color c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_move_to(cr, x + line.x, baseline);
    pango_cairo_show_layout_line(cr, line.line);
  }

  // Baseline of the first line below the top of a line box of the style's leading.
  static double first_baseline(const TextStyle& s) { return (s.leading - s.size) / 2 + 0.78 * s.size; }

 private:
  PangoContext* ctx_ = nullptr;
  std::map<std::string, PangoFontDescription*> fonts_;
  // Weak entries for short plain layouts; see layout().
  std::unordered_map<std::string, std::weak_ptr<TextBlock>> cache_;
};

// ---------------------------------------------------------------------------------------------------------
// Text and simple flowables

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

namespace {

// Immutable and shared by a paragraph and every piece split from it.
struct ParaSource {
  RichText text;
  TextStyle style;
};

class Paragraph : public Flowable, public std::enable_shared_from_this<Paragraph> {
 public:
  explicit Paragraph(std::shared_ptr<const ParaSource> src) : src_(std::move(src)) {}

  // Lines that fit = floor((h + EPS) / leading): h = 50 and leading 14 give 3 lines, 42 points.
  // The heights do not include space_before or space_after, which lay_out adds.
  Fit fit(Engine& e, double w, double h, bool force) override {
    ensure(e, w);
    std::size_t n = last_ - first_;
    double lead = src_->style.leading;
    // A leading of zero or less counts every line as fitting.
    double fits = lead > 0 ? std::floor((h + EPS) / lead) : static_cast<double>(n);
    std::size_t k = fits <= 0 ? 0 : fits >= static_cast<double>(n) ? n : static_cast<std::size_t>(fits);
    if (k >= n) return {shared_from_this(), nullptr, n * lead};
    // No line fits. Unforced, nothing is placed; forced (top of a page), one line is placed anyway
    // so that layout always moves forward.
    if (k == 0) {
      if (!force) return {};
      k = 1;
    }
    // Head and tail share this layout and differ only in their line range.
    auto head = piece(first_, first_ + k);
    auto tail = piece(first_ + k, last_);
    return {head, tail, k * lead};
  }

  // One line's leading is the least this paragraph can place; lay_out uses it for keep-with-next.
  double min_height(Engine& e, double w) override {
    ensure(e, w);
    return src_->style.leading;
  }

  void draw(Engine& e, cairo_t* cr, double x, double y, double w) override {
    ensure(e, w);
    const TextStyle& s = src_->style;
    double base = y + Engine::first_baseline(s);
    // Lines are drawn from this piece's first line at the piece's own top, so a tail piece starts
    // at the top of its page.
    for (std::size_t i = first_; i < last_; ++i) {
      Engine::show_line(cr, block_->lines[i], x + s.left_indent, base + static_cast<double>(i - first_) * s.leading,
                        s.color);
    }
  }

  double space_before() const override { return first_ == 0 ? src_->style.space_before : 0; }
  double space_after() const override { return ends_paragraph_ ? src_->style.space_after : 0; }
  bool keep_with_next() const override { return src_->style.keep_with_next; }
  // Only a whole paragraph drops its layout, because ensure can rebuild it later. A piece keeps
  // its layout, since its line range refers to that exact layout.
  void release() override {
    if (whole_) block_.reset();
  }

 private:
  std::shared_ptr<const ParaSource> src_;
  std::shared_ptr<TextBlock> block_;
  double block_w_ = -1;
  std::size_t first_ = 0, last_ = 0;
  bool whole_ = true;           // the whole paragraph: its line range follows the layout
  bool ends_paragraph_ = true;  // this piece ends where the paragraph ends

  // A whole paragraph lays out again when the width changes. A piece never does, or its line
  // indices would stop matching. The wrap width is w minus the indent, at least 1 point.
  void ensure(Engine& e, double w) {
    if (block_ && (!whole_ || std::abs(block_w_ - w) < EPS)) return;
    const TextStyle& s = src_->style;
    block_ = e.layout(src_->text, s, std::max(1.0, w - s.left_indent));
    block_w_ = w;
    first_ = 0;
    last_ = block_->lines.size();
  }

  FlowablePtr piece(std::size_t a, std::size_t b) {
    auto p = std::make_shared<Paragraph>(src_);
    p->block_ = block_;
    p->block_w_ = block_w_;
    p->first_ = a;
    p->last_ = b;
    p->whole_ = false;
    // Only the piece that reaches the parent's last line still ends the paragraph.
    p->ends_paragraph_ = ends_paragraph_ && b == last_;
    return p;
  }
};

// A flowable of fixed height that never splits.
class Block : public Flowable, public std::enable_shared_from_this<Block> {
 public:
  virtual double block_height() const = 0;
  // A fixed-height item either fits whole or, when forced, is placed even though it is taller than
  // the space left.
  Fit fit(Engine&, double, double h, bool force) override {
    double bh = block_height();
    if (bh <= h + EPS || force) return {shared_from_this(), nullptr, bh};
    return {};
  }
  double min_height(Engine&, double) override { return block_height(); }
};

class Spacer : public Block {
 public:
  explicit Spacer(double h) : h_(h) {}
  double block_height() const override { return h_; }
  void draw(Engine&, cairo_t*, double, double, double) override {}
  // Marks spacers so that lay_out drops them at the top of a page.
  bool is_spacer() const override { return true; }

 private:
  double h_;
};

class Rule : public Block {
 public:
  Rule(double thickness, Color color, double before, double after, double width)
      : t_(thickness), c_(color), before_(before), after_(after), width_(width) {}
  // The height is the stroke thickness. Stroking at y + t/2 makes the line cover exactly [y, y +
  // t].
  double block_height() const override { return t_; }
  double space_before() const override { return before_; }
  double space_after() const override { return after_; }
  void draw(Engine&, cairo_t* cr, double x, double y, double w) override {
    // A positive width is capped at the frame and centered in it: width 100 in a 400-point frame
    // starts at x + 150.
    double rw = width_ > 0 ? std::min(width_, w) : w;
    double x0 = x + (w - rw) / 2;
    cairo_save(cr);
    cairo_set_source_rgb(cr, c_.r, c_.g, c_.b);
    cairo_set_line_width(cr, t_);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, x0, y + t_ / 2);
    cairo_line_to(cr, x0 + rw, y + t_ / 2);
    cairo_stroke(cr);
    cairo_restore(cr);
  }

 private:
  double t_;
  Color c_;
  double before_, after_, width_;
};

class Image : public Block {
 public:
  // Takes ownership of the surface and destroys it in the destructor; copying is deleted so the
  // surface cannot be destroyed twice.
  Image(cairo_surface_t* s, double w, double h) : s_(s), w_(w), h_(h) {}
  ~Image() override { cairo_surface_destroy(s_); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  double block_height() const override { return h_; }
  void draw(Engine&, cairo_t* cr, double x, double y, double) override {
    // Scales the pixel size to w_ by h_ points without keeping the aspect ratio: 200x100 pixels
    // into 100x50 points is a scale of 0.5 on each axis.
    int iw = cairo_image_surface_get_width(s_), ih = cairo_image_surface_get_height(s_);
    if (iw <= 0 || ih <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, w_ / iw, h_ / ih);
    cairo_set_source_surface(cr, s_, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
  }

 private:
  cairo_surface_t* s_;
  double w_, h_;
};

// Stacks flowables top to bottom in one width; used for the content of table cells.
double item_height(Engine& e, Flowable& f, double w) { return f.fit(e, w, UNLIMITED, true).head_height; }

// Gaps between items are the previous item's space_after plus the next item's space_before, not
// collapsed. There is no gap before the first item or after the last.
double stack_height(Engine& e, const std::vector<FlowablePtr>& items, double w) {
  double h = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) h += items[i - 1]->space_after() + items[i]->space_before();
    h += item_height(e, *items[i], w);
  }
  return h;
}

// Uses the same spacing and heights as stack_height, so drawn cells match the heights they were
// measured with.
void draw_stack(Engine& e, cairo_t* cr, const std::vector<FlowablePtr>& items, double x, double y, double w) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) y += items[i - 1]->space_after() + items[i]->space_before();
    items[i]->draw(e, cr, x, y, w);
    y += item_height(e, *items[i], w);
  }
}

// Splits a stack so that the head is at most h high.
std::pair<std::vector<FlowablePtr>, std::vector<FlowablePtr>> split_stack(Engine& e,
                                                                          const std::vector<FlowablePtr>& items,
                                                                          double w, double h, bool force) {
  // Only the first item may be forced, so a forced split never returns an empty head. Space_before
  // is not counted for the first item placed.
  std::vector<FlowablePtr> head, tail;
  double y = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const FlowablePtr& f = items[i];
    double sb = head.empty() ? 0 : f->space_before();
    Fit r = f->fit(e, w, h - y - sb, force && head.empty());
    if (r.head && !r.tail) {
      head.push_back(r.head);
      y += sb + r.head_height + f->space_after();
      continue;
    }
    if (r.head) head.push_back(r.head);
    // The first item that does not fit whole ends the head: its tail (or the item itself when
    // nothing of it fit) and every later item go to the tail.
    tail.push_back(r.tail ? r.tail : f);
    tail.insert(tail.end(), items.begin() + static_cast<std::ptrdiff_t>(i) + 1, items.end());
    break;
  }
  return {std::move(head), std::move(tail)};
}

// ---------------------------------------------------------------------------------------------------------
// Tables

struct TableData {
  std::vector<double> widths;
  std::vector<Row> rows;
  TableStyle style;
  double total_width = 0;
  std::vector<double> heights;  // measured lazily; < 0 = not yet

  // Each row is padded or cut to the number of columns. Row heights start at -1 and are measured
  // on first use.
  TableData(std::vector<double> w, std::vector<Row> r, const TableStyle& s)
      : widths(std::move(w)), rows(std::move(r)), style(s) {
    for (double x : widths) total_width += x;
    for (auto& row : rows) row.resize(widths.size());
    heights.assign(rows.size(), -1);
  }

  // The cell width inside the horizontal padding, never less than 1 point.
  double content_width(std::size_t col) const {
    return std::max(1.0, widths[col] - style.pad_left - style.pad_right);
  }

  // The tallest cell stack plus the vertical padding, cached per row: cells of 14 and 28 with
  // padding 3 and 3 give 34.
  double row_height(Engine& e, std::size_t i) {
    if (heights[i] < 0) {
      double h = 0;
      for (std::size_t c = 0; c < widths.size(); ++c) h = std::max(h, stack_height(e, rows[i][c].content, content_width(c)));
      heights[i] = h + style.pad_top + style.pad_bottom;
    }
    return heights[i];
  }
};

class TablePiece : public Flowable, public std::enable_shared_from_this<TablePiece> {
 public:
  // Shows rows [begin, end) of a TableData that other pieces may share.
  TablePiece(std::shared_ptr<TableData> d, std::size_t begin, std::size_t end)
      : d_(std::move(d)), begin_(begin), end_(end) {}

  // Whole rows only: with rows of 20, 20 and 30 and h = 45, the head gets rows 0 and 1 (40) and
  // the tail starts at row 2.
  Fit fit(Engine& e, double, double h, bool force) override {
    double y = 0;
    std::size_t i = begin_;
    for (; i < end_; ++i) {
      double rh = d_->row_height(e, i);
      if (y + rh > h + EPS) break;
      y += rh;
    }
    if (i == end_) return {shared_from_this(), nullptr, y};
    if (i > begin_) {
      return {std::make_shared<TablePiece>(d_, begin_, i), std::make_shared<TablePiece>(d_, i, end_), y};
    }
    // Not even the first row fits. Unforced, nothing is placed; forced, the first row's cells are
    // split.
    if (!force) return {};
    return split_first_row(e, h);
  }

  // The first row's height is the least this piece can place.
  double min_height(Engine& e, double) override { return begin_ < end_ ? d_->row_height(e, begin_) : 0; }

  // The background fills the whole piece. With middle alignment each cell stack is centered
  // between the paddings, never above the top padding.
  void draw(Engine& e, cairo_t* cr, double x, double y, double w) override {
    const TableStyle& st = d_->style;
    double x0 = x;
    if (st.position == Align::Center) x0 = x + (w - d_->total_width) / 2;
    if (st.position == Align::Right) x0 = x + w - d_->total_width;
    double total_h = 0;
    for (std::size_t i = begin_; i < end_; ++i) total_h += d_->row_height(e, i);
    if (st.background) {
      cairo_set_source_rgb(cr, st.background->r, st.background->g, st.background->b);
      cairo_rectangle(cr, x0, y, d_->total_width, total_h);
      cairo_fill(cr);
    }
    double ry = y;
    for (std::size_t i = begin_; i < end_; ++i) {
      double rh = d_->row_height(e, i);
      double cx = x0;
      for (std::size_t c = 0; c < d_->widths.size(); ++c) {
        const auto& content = d_->rows[i][c].content;
        double cw = d_->content_width(c);
        double top = ry + st.pad_top;
        if (st.valign == VAlign::Middle) {
          double ch = stack_height(e, content, cw);
          top += std::max(0.0, (rh - st.pad_top - st.pad_bottom - ch) / 2);
        }
        draw_stack(e, cr, content, cx + st.pad_left, top, cw);
        cx += d_->widths[c];
      }
      ry += rh;
    }
    // The outline and the inner lines are built as one path and stroked once.
    if (st.grid > 0) {
      cairo_save(cr);
      cairo_set_source_rgb(cr, st.grid_color.r, st.grid_color.g, st.grid_color.b);
      cairo_set_line_width(cr, st.grid);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
      cairo_rectangle(cr, x0, y, d_->total_width, total_h);
      double ly = y;
      // Horizontal lines go only between the rows of this piece, and vertical lines only between
      // columns.
      for (std::size_t i = begin_; i + 1 < end_; ++i) {
        ly += d_->row_height(e, i);
        cairo_move_to(cr, x0, ly);
        cairo_line_to(cr, x0 + d_->total_width, ly);
      }
      double lx = x0;
      for (std::size_t c = 0; c + 1 < d_->widths.size(); ++c) {
        lx += d_->widths[c];
        cairo_move_to(cr, lx, y);
        cairo_line_to(cr, lx, y + total_h);
      }
      cairo_stroke(cr);
      cairo_restore(cr);
    }
  }

  // Passes release on to the cell flowables of this piece's rows only.
  void release() override {
    for (std::size_t i = begin_; i < end_; ++i)
      for (auto& cell : d_->rows[i])
        for (auto& f : cell.content) f->release();
  }

 private:
  std::shared_ptr<TableData> d_;
  std::size_t begin_, end_;

  // The first row alone is taller than the space: split its cells between lines.
  Fit split_first_row(Engine& e, double h) {
    const TableStyle& st = d_->style;
    // Each cell is split with force into the height left inside the padding, so each head keeps at
    // least its first item.
    double avail = h - st.pad_top - st.pad_bottom;
    Row head_row, tail_row;
    bool any_tail = false;
    for (std::size_t c = 0; c < d_->widths.size(); ++c) {
      auto [head, tail] = split_stack(e, d_->rows[begin_][c].content, d_->content_width(c), avail, true);
      any_tail = any_tail || !tail.empty();
      head_row.emplace_back(std::move(head));
      tail_row.emplace_back(std::move(tail));
    }
    // No cell has anything left for a tail. The row is placed whole and overflows the page, and
    // the remaining rows follow as a separate piece.
    if (!any_tail) {  // cannot be split: place it whole
      auto head = std::make_shared<TablePiece>(d_, begin_, begin_ + 1);
      double rh = d_->row_height(e, begin_);
      if (begin_ + 1 == end_) return {head, nullptr, rh};
      return {head, std::make_shared<TablePiece>(d_, begin_ + 1, end_), rh};
    }
    // The split row gets its own TableData for the head, and a second TableData holds the tail
    // cells followed by the remaining rows. Heights are measured again for both, and the original
    // data stays as it was for the pieces that share it.
    auto hd = std::make_shared<TableData>(d_->widths, std::vector<Row>{std::move(head_row)}, st);
    std::vector<Row> rest;
    rest.push_back(std::move(tail_row));
    rest.insert(rest.end(), d_->rows.begin() + static_cast<std::ptrdiff_t>(begin_) + 1,
                d_->rows.begin() + static_cast<std::ptrdiff_t>(end_));
    auto td = std::make_shared<TableData>(d_->widths, std::move(rest), st);
    double hh = hd->row_height(e, 0);
    return {std::make_shared<TablePiece>(hd, 0, 1), std::make_shared<TablePiece>(td, 0, td->rows.size()), hh};
  }
};

// ---------------------------------------------------------------------------------------------------------
// Line chart

std::string tick_label(double v, double step) {
  // A value within a billionth of a step of zero prints as 0, not as a stray negative zero or
  // rounding noise.
  if (std::abs(v) < step * 1e-9) v = 0;
  // Decimals are the fewest, at most 6, that make the step a whole number: 0.25 needs 2, 2.5 needs
  // 1 and 5 needs 0.
  int decimals = 0;
  double s = step;
  while (decimals < 6 && std::abs(s - std::round(s)) > 1e-9 * std::max(1.0, std::abs(s))) {
    s *= 10;
    ++decimals;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

// Step = the first of 1, 2, 2.5, 5 or 10 times the power of ten at or below span/target that
// reaches span/target. For lo -0.5, hi 10.5 and target 10, raw is 1.1, step is 2, and the ticks
// are 0, 2, ..., 10.
std::vector<double> nice_ticks(double lo, double hi, int target, double* step_out) {
  double span = hi - lo;
  // A zero, negative, NaN or infinite span gives one tick at lo and a step of 1.
  if (!(span > 0) || !std::isfinite(span)) {
    *step_out = 1;
    return {lo};
  }
  double raw = span / target;
  double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = mag;
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    step = m * mag;
    if (step >= raw) break;
  }
  *step_out = step;
  std::vector<double> ticks;
  // The small tolerance keeps a tick at hi when float sums land just past it; at most 100 ticks.
  for (double t = std::ceil(lo / step - 1e-9) * step; t <= hi + step * 1e-9 && ticks.size() < 100; t += step) ticks.push_back(t);
  return ticks;
}

class LineChart : public Block {
 public:
  explicit LineChart(ChartSpec spec) : s_(std::move(spec)) {}
  double block_height() const override { return s_.height; }

  void draw(Engine& e, cairo_t* cr, double x, double y, double) override {
    const double W = s_.width, H = s_.height;
    // Plot box: 46 points on the left for y labels, 24 on the right, 22 at the bottom for x labels
    // and 18 at the top for the title.
    const double px = x + 46, pw = W - 70, ph = H - 40, pb = y + H - 22, pt = pb - ph;
    // With no points every bound stays 0, and the padding below still makes a valid range.
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    if (!s_.points.empty()) {
      xmin = xmax = s_.points[0].first;
      ymin = ymax = s_.points[0].second;
      for (auto& [a, b] : s_.points) {
        xmin = std::min(xmin, a), xmax = std::max(xmax, a);
        ymin = std::min(ymin, b), ymax = std::max(ymax, b);
      }
    }
    // Pads x by 5% of its span (at least 1) and y by 15% (at least 0.5), so both spans are
    // non-zero and X and Y never divide by zero. A single point (3, 7) gives x 2..4 and y
    // 6.5..7.5.
    double mx = std::max(1.0, 0.05 * (xmax - xmin)), my = std::max(0.5, 0.15 * (ymax - ymin));
    double xlo = xmin - mx, xhi = xmax + mx, ylo = ymin - my, yhi = ymax + my;
    auto X = [&](double v) { return px + (v - xlo) / (xhi - xlo) * pw; };
    // Page y grows downward, so larger values are drawn higher.
    auto Y = [&](double v) { return pb - (v - ylo) / (yhi - ylo) * ph; };

    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    double xstep = 1, ystep = 1;
    auto xt = nice_ticks(xlo, xhi, 10, &xstep);
    auto yt = nice_ticks(ylo, yhi, 5, &ystep);
    // Grid
    cairo_set_source_rgb(cr, s_.grid.r, s_.grid.g, s_.grid.b);
    cairo_set_line_width(cr, 0.3);
    for (double t : xt) {
      cairo_move_to(cr, X(t), pt);
      cairo_line_to(cr, X(t), pb);
    }
    for (double t : yt) {
      cairo_move_to(cr, px, Y(t));
      cairo_line_to(cr, px + pw, Y(t));
    }
    cairo_stroke(cr);
    // Axes and ticks
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 0.75);
    cairo_move_to(cr, px, pt);
    cairo_line_to(cr, px, pb);
    cairo_line_to(cr, px + pw, pb);
    for (double t : xt) {
      cairo_move_to(cr, X(t), pb);
      cairo_line_to(cr, X(t), pb + 2.5);
    }
    for (double t : yt) {
      cairo_move_to(cr, px, Y(t));
      cairo_line_to(cr, px - 2.5, Y(t));
    }
    cairo_stroke(cr);
    Canvas canvas(e, cr);
    TextStyle tick;
    tick.size = s_.tick_size;
    tick.leading = s_.tick_size * 1.2;
    // x labels are centered under their ticks. y labels are right-aligned 4 points left of the
    // axis, with the baseline lowered 0.35 em so the text looks centered on the tick.
    for (double t : xt) canvas.text(tick_label(t, xstep), tick, X(t), pb + 3 + s_.tick_size, Align::Center);
    for (double t : yt) canvas.text(tick_label(t, ystep), tick, px - 4, Y(t) + s_.tick_size * 0.35, Align::Right);
    // Line and diamond markers
    cairo_set_source_rgb(cr, s_.line.r, s_.line.g, s_.line.b);
    cairo_set_line_width(cr, 1.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Points are joined in the order given; they are not sorted by x.
    for (std::size_t i = 0; i < s_.points.size(); ++i) {
      double cx = X(s_.points[i].first), cy = Y(s_.points[i].second);
      if (i == 0) cairo_move_to(cr, cx, cy);
      else cairo_line_to(cr, cx, cy);
    }
    cairo_stroke(cr);
    // Each marker is a diamond of half-width m around its point; all markers are filled in one
    // operation.
    double m = s_.marker_size / 2;
    for (auto& [a, b] : s_.points) {
      double cx = X(a), cy = Y(b);
      cairo_move_to(cr, cx, cy - m);
      cairo_line_to(cr, cx + m, cy);
      cairo_line_to(cr, cx, cy + m);
      cairo_line_to(cr, cx - m, cy);
      cairo_close_path(cr);
    }
    cairo_fill(cr);
    // Title
    TextStyle title;
    title.bold = true;
    title.size = 7.5;
    title.leading = 9;
    // The title is centered over the whole chart, not just the plot box, with its baseline 10
    // points below the top.
    canvas.text(s_.title, title, x + W / 2, y + 10, Align::Center);
    cairo_restore(cr);
  }

 private:
  ChartSpec s_;
};

}  // namespace

// Markup is parsed once here; the resulting source is shared by every piece the paragraph is split
// into.
FlowablePtr paragraph(std::string_view markup, const TextStyle& style) {
  return std::make_shared<Paragraph>(std::make_shared<const ParaSource>(ParaSource{parse_markup(markup), style}));
}

// No markup parsing, so '<' and '&' appear literally.
FlowablePtr plain_paragraph(std::string_view text, const TextStyle& style) {
  return std::make_shared<Paragraph>(std::make_shared<const ParaSource>(ParaSource{RichText{std::string(text), {}}, style}));
}

FlowablePtr spacer(double height) { return std::make_shared<Spacer>(height); }

FlowablePtr rule(double thickness, Color color, double space_before, double space_after, double width) {
  return std::make_shared<Rule>(thickness, color, space_before, space_after, width);
}

// Returns null for a missing file or a PNG cairo cannot read. lay_out skips null flowables, so the
// image simply does not appear.
FlowablePtr image(const std::filesystem::path& png, double w, double h) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(png, ec)) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return std::make_shared<Image>(s, w, h);
}

FlowablePtr table(std::vector<double> widths, std::vector<Row> rows, const TableStyle& style) {
  auto d = std::make_shared<TableData>(std::move(widths), std::move(rows), style);
  std::size_t n = d->rows.size();
  return std::make_shared<TablePiece>(std::move(d), 0, n);
}

FlowablePtr line_chart(ChartSpec spec) { return std::make_shared<LineChart>(std::move(spec)); }

// Width 0 turns off wrapping, and only the first line is drawn, so text after a newline is
// dropped. x is moved by the measured width according to the alignment.
void Canvas::text(std::string_view plain, const TextStyle& style, double x, double baseline, Align align) {
  auto block = engine_.layout(RichText{std::string(plain), {}}, style, 0);
  if (block->lines.empty()) return;
  double w = block->width;
  double x0 = align == Align::Center ? x - w / 2 : align == Align::Right ? x - w : x;
  Engine::show_line(cr_, block->lines[0], x0, baseline, style.color);
}

// Save and restore keep the color and line width from carrying over to later drawing.
void Canvas::line(double x1, double y1, double x2, double y2, double width, Color color) {
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, color.r, color.g, color.b);
  cairo_set_line_width(cr_, width);
  cairo_move_to(cr_, x1, y1);
  cairo_line_to(cr_, x2, y2);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

// ---------------------------------------------------------------------------------------------------------
// Documents

namespace {

// y is measured from the top of the frame, not the top of the page.
struct Placed {
  FlowablePtr f;
  double y;
};
using PageContent = std::vector<Placed>;

// Fills pages from the story; `page_done` receives each full page in order.
void lay_out(Engine& e, std::vector<FlowablePtr> story, double w, double h,
             const std::function<void(PageContent&&)>& page_done) {
  // Null flowables are dropped before layout.
  std::deque<FlowablePtr> q;
  for (auto& f : story)
    if (f) q.push_back(std::move(f));
  PageContent page;
  double y = 0;
  // Passes the page on, then clears the moved-from vector so the next page starts empty at y = 0.
  auto next_page = [&] {
    page_done(std::move(page));
    page.clear();
    y = 0;
  };
  while (!q.empty()) {
    FlowablePtr f = q.front();
    q.pop_front();
    bool at_top = page.empty();
    if (f->is_spacer()) {
      // A spacer that does not fit ends the page and is thrown away, not carried over. A spacer's
      // own space_before and space_after are not applied.
      if (at_top) continue;  // a page never starts with empty space
      Fit r = f->fit(e, w, h - y, false);
      if (!r.head) {
        next_page();
        continue;
      }
      y += r.head_height;
      continue;
    }
    // Space above is skipped at the top of a page.
    double sb = at_top ? 0 : f->space_before();
    double avail = h - y - sb;
    // Forced at the top of a page, so a flowable taller than a page is split or overflows instead
    // of being pushed to the next page forever.
    Fit r = f->fit(e, w, avail, at_top);
    if (!r.head) {
      // A flowable that places nothing even when forced is dropped, so the loop cannot spin on it.
      if (at_top) continue;
      next_page();
      q.push_front(f);
      continue;
    }
    if (!r.tail && !at_top && f->keep_with_next() && !q.empty()) {
      const FlowablePtr& nx = q.front();
      double need = r.head_height + f->space_after() + nx->space_before() + nx->min_height(e, w);
      if (need > avail + EPS) {
        next_page();
        q.push_front(f);
        continue;
      }
    }
    y += sb;
    page.push_back({r.head, y});
    y += r.head_height;
    // A tail means the page is full; the tail goes back to the front of the queue to start the
    // next page.
    if (r.tail) {
      next_page();
      q.push_front(r.tail);
      continue;
    }
    // Space below can run past h; the next item then sees negative room and starts a new page.
    y += f->space_after();
  }
  // The last, partly filled page.
  if (!page.empty()) next_page();
}

// cairo's write callback: appends each chunk to the std::string passed as closure and always
// reports success.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string build_pdf_bytes(const PageSpec& ps, const DocumentInfo& info, std::vector<FlowablePtr> story, int* pages_out) {
  std::string bytes;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_bytes, &bytes, ps.width, ps.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    std::string msg = cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    throw std::runtime_error("Cannot create the PDF: " + msg);
  }
  // The title is made valid UTF-8 before it goes into the PDF metadata.
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, valid_utf8(info.title).c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Corvane Nadrel");
  cairo_t* cr = cairo_create(surface);
  int count = 0;
  {
    Engine engine;
    // Frame size = page size minus the margins; flowables are laid out in frame coordinates.
    const double fw = ps.width - ps.left - ps.right, fh = ps.height - ps.top - ps.bottom;
    // Draws a page's items offset by the margins, then the footer, then ends the page. When
    // release is set, layouts are freed after drawing so that memory stays bounded on long
    // documents.
    auto draw_page = [&](PageContent& page, int n, int total, bool release) {
      for (auto& p : page) p.f->draw(engine, cr, ps.left, ps.top + p.y, fw);
      if (info.footer) {
        Canvas canvas(engine, cr);
        info.footer(canvas, n, total);
      }
      cairo_show_page(cr);
      if (release)
        for (auto& p : page) p.f->release();
    };
    // Pages are drawn as soon as they are laid out unless the footer needs the total. In that case
    // every page is kept and drawn afterwards, numbered 1..total, with total passed to the footer.
    bool streaming = !(info.footer && info.footer_needs_total);
    std::vector<PageContent> pages;
    lay_out(engine, std::move(story), fw, fh, [&](PageContent&& page) {
      if (streaming) {
        ++count;
        draw_page(page, count, 0, true);
      } else {
        pages.push_back(std::move(page));
      }
    });
    if (!streaming) {
      int total = static_cast<int>(pages.size());
      for (int i = 0; i < total; ++i) draw_page(pages[static_cast<std::size_t>(i)], i + 1, total, false);
      count = total;
    }
    // An empty story still yields one blank page, numbered 1 of 1 for the footer.
    if (count == 0) {  // an empty story still makes one page
      PageContent empty;
      draw_page(empty, 1, 1, false);
      count = 1;
    }
  }
  cairo_destroy(cr);
  // Finishing flushes the remaining output through the callback. Errors are checked only after it
  // and raised as runtime_error, and the partial bytes are discarded.
  cairo_surface_finish(surface);
  cairo_status_t st = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (st != CAIRO_STATUS_SUCCESS) throw std::runtime_error(std::string("Cannot render the PDF: ") + cairo_status_to_string(st));
  if (pages_out) *pages_out = count;
  return bytes;
}

// The whole PDF is rendered in memory first, so a render failure throws before anything is written
// to `out`.
int build_pdf(const std::filesystem::path& out, const PageSpec& page, const DocumentInfo& info,
              std::vector<FlowablePtr> story) {
  int pages = 0;
  std::string bytes = build_pdf_bytes(page, info, std::move(story), &pages);
  files::atomic_write(out, bytes);
  return pages;
}

}  // namespace corvane::pdf

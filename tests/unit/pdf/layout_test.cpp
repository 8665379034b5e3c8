// The layout engine: inline markup against literal text, two-pass page numbering, tables split between rows,
// cells that wrap instead of running over their borders, headings kept with what follows them.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/files.h"
#include "fixture.h"
#include "pdf/layout.h"
#include "support/support.h"

namespace corvane::pdf {
namespace {

using test::pdf_text;
using test::pdf_words;

// Returns a default style with only the font size and line leading (in points) changed. The 9 pt
// on 12 pt defaults are what the page-count arithmetic in the tests below relies on.
TextStyle body(double size = 9, double leading = 12) {
  TextStyle s;
  s.size = size;
  s.leading = leading;
  return s;
}

// Counts occurrences of needle, overlapping ones included, because the search resumes one
// character after each hit.
std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// paragraph() interprets inline markup, escape() makes its argument print literally inside markup,
// and plain_paragraph() never interprets. Broken markup (an unclosed tag, an unknown tag, a bare
// '&') is expected to print as written.
TEST(Layout, MarkupFormatsWhileEscapedAndPlainTextPrintLiterally) {
  testing::TempDir dir;
  auto out = dir / "markup.pdf";
  std::vector<FlowablePtr> story{
      paragraph("<b>Bold</b> then " + escape("<b>kept</b> & <br/> too") + "<br/>second line", body()),
      plain_paragraph("<i>plain</i> & <u>text</u> &amp;", body()),
      paragraph("<b>never closed & <unknown> tag", body()),
  };
  build_pdf(out, PageSpec{}, DocumentInfo{"Markup", {}, false}, story);
  // Layout mode keeps line breaks. The "\n" right after "too" shows the escaped "<br/>" did not
  // break the line while the real one did.
  std::string text = pdf_text(out, true);
  EXPECT_NE(text.find("Bold then <b>kept</b> & <br/> too\n"), std::string::npos) << text;
  EXPECT_NE(text.find("second line"), std::string::npos);
  EXPECT_NE(text.find("<i>plain</i> & <u>text</u> &amp;"), std::string::npos);
  EXPECT_NE(text.find("never closed & <unknown> tag"), std::string::npos);
  EXPECT_NE(test::run_tool({"pdffonts", out.string()}).find("NimbusSans-Bold"), std::string::npos);
}

// The footer callback receives each page's number and the total, so the total must already be
// known when the first page is drawn.
TEST(Layout, FootersKnowThePageCountAndEveryPageIsEmittedOnce) {
  testing::TempDir dir;
  auto out = dir / "pages.pdf";
  std::vector<FlowablePtr> story;
  for (int i = 0; i < 150; ++i) story.push_back(plain_paragraph("Line " + std::to_string(1000 + i), body()));
  // Centred at 4.25 in, half of the 8.5 in page width, on a baseline 0.45 in above the bottom of
  // the 11 in page.
  DocumentInfo info{"Pages", [](Canvas& c, int page, int total) {
                      c.text("Page " + std::to_string(page) + " of " + std::to_string(total), body(7.5, 9),
                             4.25 * INCH, 11 * INCH - 0.45 * INCH, Align::Center);
                    }};
  int pages = build_pdf(out, PageSpec{}, info, story);
  // 150 lines at 57 per page split 57 + 57 + 36, which is three pages.
  ASSERT_EQ(pages, 3);  // 57 lines of 12 pt fit a 684 pt frame
  EXPECT_EQ(test::pdf_pages(out), 3);
  for (int p = 1; p <= 3; ++p)
    EXPECT_NE(test::pdf_page_text(out, p).find("Page " + std::to_string(p) + " of 3"), std::string::npos);
  std::string text = pdf_text(out);
  // Exactly one occurrence per line means nothing was dropped or drawn twice at a page break.
  for (int i = 0; i < 150; ++i) EXPECT_EQ(count(text, "Line " + std::to_string(1000 + i)), 1u) << i;
}

// The first row is an ordinary row used as a header. Finding "HEADER" once over three or more
// pages shows the split repeats no row.
TEST(Layout, TablesContinueBetweenRowsWithoutRepeatingTheHeader) {
  testing::TempDir dir;
  auto out = dir / "table.pdf";
  std::vector<Row> rows{Row{Cell(plain_paragraph("HEADER", body())), Cell(plain_paragraph("VALUE", body()))}};
  for (int i = 0; i < 120; ++i)
    rows.push_back(Row{Cell(plain_paragraph("row" + std::to_string(100 + i), body())),
                       Cell(plain_paragraph("v" + std::to_string(i), body()))});
  std::vector<FlowablePtr> story{table({2 * INCH, 2 * INCH}, std::move(rows), TableStyle{})};
  int pages = build_pdf(out, PageSpec{}, DocumentInfo{"T", {}, false}, story);
  EXPECT_GE(pages, 3);
  std::string text = pdf_text(out);
  EXPECT_EQ(count(text, "HEADER"), 1u);
  std::size_t last = 0;
  for (int i = 0; i < 120; ++i) {
    std::string label = "row" + std::to_string(100 + i);
    std::size_t at = text.find(label);
    ASSERT_NE(at, std::string::npos) << label;
    EXPECT_EQ(count(text, label), 1u);
    // Strictly increasing positions show rows keep their order across page breaks.
    EXPECT_GT(at, last);  // in order
    last = at;
  }
}

TEST(Layout, OverWideCellTextWrapsInsideItsCell) {
  testing::TempDir dir;
  auto out = dir / "wide.pdf";
  // A plain value wider than its column, and a 2000-character word whose row is taller than a page.
  std::string word(2000, 'x');
  // Wrap::Char lets the third row break its word at any character. The second row uses the default
  // style, and its word must also stay inside the cell.
  TextStyle chars = body();
  chars.wrap = Wrap::Char;
  TableStyle ts;
  ts.position = Align::Left;
  std::vector<FlowablePtr> story{
      table({1.5 * INCH, 1.5 * INCH},
            {Row{Cell(plain_paragraph("key", body())),
                 Cell(plain_paragraph("OBSTACLE_AVOIDANCE - Executing avoidance maneuver; clearance reduced", body()))},
             Row{Cell(plain_paragraph("word", body())), Cell(plain_paragraph(word, body()))},
             Row{Cell(plain_paragraph("chars", body())), Cell(plain_paragraph(word, chars))}},
            ts)};
  int pages = build_pdf(out, PageSpec{}, DocumentInfo{"W", {}, false}, story);
  EXPECT_GE(pages, 3);  // each long row alone is taller than a page
  // 54 pt left margin plus two 108 pt columns, less 5 pt, gives 265 pt. The 0.5 pt allowance
  // absorbs rounding in pdftotext's boxes.
  const double right = 0.75 * INCH + 3 * INCH - 5;  // the table's right border less the padding
  std::size_t xs = 0;
  for (const auto& w : pdf_words(out)) {
    EXPECT_LE(w.x1, right + 0.5) << w.text;
    // Runs of only 'x' are pieces of the two long words. Their lengths must add up to 4000 if no
    // character is lost in wrapping or page splits.
    if (w.text.find_first_not_of('x') == std::string::npos) xs += w.text.size();
  }
  EXPECT_EQ(xs, 2 * word.size());  // nothing lost
}

// After the filler, 36 pt remain. The heading alone (13 pt before plus an 18 pt line) would fit,
// but with at least a 12 pt table row it would not, so keep_with_next moves both to page 2.
TEST(Layout, HeadingsMoveToTheNextPageWithWhatFollowsThem) {
  testing::TempDir dir;
  auto out = dir / "keep.pdf";
  std::vector<FlowablePtr> story;
  for (int i = 0; i < 54; ++i) story.push_back(plain_paragraph("filler", body()));  // 648 of 684 pt
  TextStyle heading = body(11, 18);
  heading.space_before = 13;
  heading.keep_with_next = true;
  story.push_back(plain_paragraph("HEADING", heading));
  story.push_back(table({3 * INCH}, {Row{Cell(plain_paragraph("FIRSTROW", body()))}}, TableStyle{}));
  build_pdf(out, PageSpec{}, DocumentInfo{"K", {}, false}, story);
  int heading_page = 0, row_page = 0;
  for (const auto& w : pdf_words(out)) {
    if (w.text == "HEADING") heading_page = w.page;
    if (w.text == "FIRSTROW") row_page = w.page;
  }
  EXPECT_EQ(heading_page, 2);
  EXPECT_EQ(row_page, 2);
}

TEST(Layout, ABlockTallerThanThePageStandsAloneAndTextContinuesAfterIt) {
  testing::TempDir dir;
  auto out = dir / "tall.pdf";
  // image() yields null for an unloadable file, so the assertion keeps a null block out of the
  // story.
  auto tall = image(files::resource_path("assets/logo_mark.png"), 100, 800);
  ASSERT_NE(tall, nullptr);
  std::vector<FlowablePtr> story{plain_paragraph("BEFORE", body()), tall, plain_paragraph("AFTER", body())};
  // 800 pt is taller than the 684 pt frame; a three-page build with AFTER on page 3 shows the
  // image took a page of its own.
  EXPECT_EQ(build_pdf(out, PageSpec{}, DocumentInfo{"Tall", {}, false}, story), 3);
  int after_page = 0;
  for (const auto& w : pdf_words(out))
    if (w.text == "AFTER") after_page = w.page;
  EXPECT_EQ(after_page, 3);
}

// Missing and non-PNG images both give nullptr rather than throwing. An empty story still yields a
// valid one-page PDF, reported through the pages out-parameter.
TEST(Layout, MissingOrUnreadableImagesAndEmptyStories) {
  testing::TempDir dir;
  EXPECT_EQ(image(dir / "none.png", 10, 10), nullptr);
  testing::write_text(dir / "bad.png", "not a png");
  EXPECT_EQ(image(dir / "bad.png", 10, 10), nullptr);
  int pages = 0;
  std::string bytes = build_pdf_bytes(PageSpec{}, DocumentInfo{"Empty", {}, false}, {}, &pages);
  EXPECT_EQ(pages, 1);
  // rfind("%PDF-", 0) == 0 checks that the bytes begin with the PDF header.
  EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
}

}  // namespace
}  // namespace corvane::pdf

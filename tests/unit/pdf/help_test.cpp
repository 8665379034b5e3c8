// The help sections (one source for the page's help modal and the help PDF) and the help PDF.
#include <gtest/gtest.h>

#include "fixture.h"
#include "pdf/help.h"
#include "support/support.h"

namespace corvane::pdf {
namespace {

// The heading and count checks pin the section list's shape. The loop then requires every
// paragraph and bullet to have some text, and every '<' in it to begin one of the five allowed
// tags, so a stray "<u>" or a bare "<" fails.
TEST(Help, SectionsAreFifteenWithOnlyTheAllowedMarkup) {
  const auto& sections = help_sections();
  ASSERT_EQ(sections.size(), 15u);
  EXPECT_EQ(sections.front().heading, "What this tool does");
  EXPECT_EQ(sections[2].heading, "The top bar: report views");
  EXPECT_EQ(sections[2].paragraphs.size(), 2u);
  EXPECT_EQ(sections.back().heading, "Troubleshooting");
  EXPECT_TRUE(sections.back().paragraphs.empty());
  EXPECT_EQ(sections.back().bullets.size(), 3u);
  for (const auto& s : sections) {
    EXPECT_FALSE(s.paragraphs.empty() && s.bullets.empty()) << s.heading;
    std::vector<std::string> texts = s.paragraphs;
    texts.insert(texts.end(), s.bullets.begin(), s.bullets.end());
    for (const std::string& t : texts) {
      // Visits each '<' in turn. substr(at, 5) takes up to five characters, which is enough for
      // the longest allowed tag "<br/>", and takes fewer when the '<' is near the end of the
      // string.
      for (std::size_t at = t.find('<'); at != std::string::npos; at = t.find('<', at + 1)) {
        std::string rest = t.substr(at, 5);
        bool allowed = false;
        // rfind(tag, 0) == 0 tests whether rest starts with tag. For example, "<b>Yo" matches
        // "<b>", while "<u>x<" matches none of the five.
        for (const char* tag : {"<b>", "</b>", "<i>", "</i>", "<br/>"}) allowed = allowed || rest.rfind(tag, 0) == 0;
        EXPECT_TRUE(allowed) << s.heading << ": " << rest;
      }
      EXPECT_EQ(t.find('&'), std::string::npos) << s.heading;  // no entities: the modal and the PDF agree
    }
  }
}

// Each search starts from the previous hit: the header text, then the title, then every heading in
// turn. A section printed out of order is therefore not found.
TEST(Help, PdfShowsEverySectionInOrderWithBoldAndNoFooter) {
  testing::TempDir dir;
  auto out = dir / HELP_PDF_NAME;
  EXPECT_EQ(render_help_pdf(out), out);
  EXPECT_EQ(test::pdf_info(out, "Title"), "How to use Corvane Nadrel");
  std::string text = test::pdf_text(out);
  std::size_t at = text.find("EVENT DATA RETRIEVAL");
  ASSERT_NE(at, std::string::npos);
  at = text.find("How to use Corvane Nadrel", at);
  ASSERT_NE(at, std::string::npos);
  for (const auto& s : help_sections()) {
    at = text.find(s.heading, at);
    ASSERT_NE(at, std::string::npos) << s.heading;
  }
  EXPECT_NE(text.find("\u2022 No device found: confirm"), std::string::npos);
  EXPECT_NE(text.find("Night mode is in the profile menu -> Settings."), std::string::npos);
  // Raw tags absent from the extracted text show the markup was interpreted rather than printed.
  for (const char* tag : {"<b>", "</b>", "<br"}) EXPECT_EQ(text.find(tag), std::string::npos) << tag;
  EXPECT_EQ(text.find("Page 1"), std::string::npos);
  // pdffonts lists the fonts the file uses; a bold face appears only if some "<b>" became bold
  // text.
  EXPECT_NE(test::run_tool({"pdffonts", out.string()}).find("NimbusSans-Bold"), std::string::npos);
  EXPECT_EQ(help_pdf_bytes().rfind("%PDF-", 0), 0u);
}

// CORVANE_RESOURCES is pointed at an empty directory so the logo cannot be found. The old value is
// put back, or the variable unset, before any assertion runs.
TEST(Help, MissingLogoLeavesTheHeaderBlockOut) {
  testing::TempDir resources, dir;
  const char* old = std::getenv("CORVANE_RESOURCES");
  std::string saved = old ? old : "";
  setenv("CORVANE_RESOURCES", resources.path().c_str(), 1);
  render_help_pdf(dir / "help.pdf");
  if (old) setenv("CORVANE_RESOURCES", saved.c_str(), 1);
  else unsetenv("CORVANE_RESOURCES");
  std::string text = test::pdf_text(dir / "help.pdf");
  EXPECT_EQ(text.find("EVENT DATA RETRIEVAL"), std::string::npos);
  // Position 0 means the title is the very first extracted text, with nothing of the header block
  // before it.
  EXPECT_EQ(text.find("How to use Corvane Nadrel"), 0u);
}

}  // namespace
}  // namespace corvane::pdf

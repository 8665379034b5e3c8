// The help sections: one ordered list that is the single source of the page's help modal and of the help
// PDF, so that the two never differ. Texts are markup with only bold, italic and line-break tags.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::pdf {

struct HelpSection {
  std::string heading;
  std::vector<std::string> paragraphs;  // may be empty
  std::vector<std::string> bullets;     // may be empty
};

// The fifteen sections, in order.
const std::vector<HelpSection>& help_sections();

inline constexpr const char* HELP_TITLE = "How to use Corvane Nadrel";
inline constexpr const char* HELP_PDF_NAME = "corvane_nadrel_help.pdf";

// Writes the help PDF to `path` (creating or replacing it) and returns the path. Throws std::runtime_error
// when it cannot be written.
std::filesystem::path render_help_pdf(const std::filesystem::path& path);

// The help PDF's bytes.
std::string help_pdf_bytes();

}  // namespace corvane::pdf

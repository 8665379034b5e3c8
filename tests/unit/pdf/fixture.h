// The staged mock incident as a sealed package, its report, and helpers that read PDFs back with poppler.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"

namespace corvane::pdf::test {

// The staged incident recorded and sealed by the reference agent (fixed noise seed); built once.
const json::Value& staged_package();
// Its verification result (no key registry) and its report document.
const json::Value& staged_verification();
const json::Value& staged_report();

// Runs a program with its arguments (no shell) and returns its standard output; throws when it fails.
std::string run_tool(const std::vector<std::string>& argv);

// pdftotext (reading order, or -layout when `layout`) of the whole file.
std::string pdf_text(const std::filesystem::path& pdf, bool layout = false);
// pdftotext of one page.
std::string pdf_page_text(const std::filesystem::path& pdf, int page);
// One field of pdfinfo ("Pages", "Title", ...).
std::string pdf_info(const std::filesystem::path& pdf, const std::string& field);
int pdf_pages(const std::filesystem::path& pdf);

// Every word of the PDF with its box in points from the page's top-left corner (pdftotext -bbox).
struct Word {
  int page;
  double x0, y0, x1, y1;
  std::string text;
};
std::vector<Word> pdf_words(const std::filesystem::path& pdf);

// Writes bytes to a file.
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace corvane::pdf::test

// Placeholder until the PDF renderer is wired in: the command line reports that PDF output is missing.
#include "cli/report_pdf.h"

#include <iostream>

#include "cli/commands.h"

namespace corvane::cli {

int write_report_pdf(const json::Value&, const json::Value&, const std::string&, bool, const std::string&) {
  std::cerr << "PDF output is not available in this build.\n";
  return EXIT_FAILED;
}

}  // namespace corvane::cli

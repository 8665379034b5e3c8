// The PDF side of `corvane report --format pdf`: the report PDF (with the redaction banner and notice for a
// redacted report) or a single-view PDF.
#include "cli/report_pdf.h"

#include <iostream>

#include "cli/commands.h"
#include "pdf/report_pdf.h"
#include "report/redaction.h"

namespace corvane::cli {

int write_report_pdf(const json::Value& package, const json::Value& report, const std::string& view, bool redacted,
                     const std::string& out_path) {
  if (view == "summary") {
    std::optional<std::string> notice;
    if (redacted) notice = report::redaction_notice_text(report);
    pdf::render_pdf(report, out_path, &package, notice);
  } else {
    pdf::render_view_pdf(package, view, out_path);
  }
  std::cout << "Wrote " << out_path << "\n";
  return EXIT_OK;
}

}  // namespace corvane::cli

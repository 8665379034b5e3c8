// The PDF side of `corvane report --format pdf`: renders the report PDF (view summary) or a single-view PDF
// (motors, sensors, timeline) to `out_path`. `package` is the package the report was decoded from (for a
// redacted report, the redacted copy), `report` the validated report document. Returns the exit status and
// prints its own messages.
#pragma once

#include <string>

#include "core/json.h"

namespace corvane::cli {

int write_report_pdf(const json::Value& package, const json::Value& report, const std::string& view, bool redacted,
                     const std::string& out_path);

}  // namespace corvane::cli

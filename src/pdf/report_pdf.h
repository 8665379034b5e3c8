// The report PDF: the paginated, crash-data-style printout of a report document, and the single-view PDFs
// of a package's raw telemetry (motors, sensors, timeline).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace corvane::pdf {

// Fixed texts of the report PDF.
extern const char* const IMPORTANT_NOTICE;
extern const char* const DATA_LIMITATIONS[5];
extern const char* const DISCLAIMER_OF_LIABILITY;

// Writes the report PDF of `report` (a report document) to `path`, creating or replacing the file, and
// returns the path. With `sealed_package` (the package the report was decoded from) the contact-force and
// body-tilt pulse sections and the pre-event table are added; with `redaction_notice` the "REDACTED EXPORT"
// banner and the notice go under the header. Members the document lacks print as "N/A". Throws
// std::runtime_error (corvane::Refusal for a file that cannot be written) on failure.
std::filesystem::path render_pdf(const json::Value& report, const std::filesystem::path& path,
                                 const json::Value* sealed_package = nullptr,
                                 const std::optional<std::string>& redaction_notice = std::nullopt);

// The same PDF as bytes; `pages` receives the page count.
std::string report_pdf_bytes(const json::Value& report, const json::Value* sealed_package = nullptr,
                             const std::optional<std::string>& redaction_notice = std::nullopt, int* pages = nullptr);

// Writes the single-view PDF of a package (view "motors", "sensors" or "timeline") to `path` and returns the
// path. A view outside those three is refused (corvane::Refusal, "Unknown view ...") before any file is written.
std::filesystem::path render_view_pdf(const json::Value& sealed_package, std::string_view view,
                                      const std::filesystem::path& path);

std::string view_pdf_bytes(const json::Value& sealed_package, std::string_view view, int* pages = nullptr);

// "Wednesday, July 15 2026 at 14:32:05 UTC" for a time in microseconds since 1970 (footer of the report PDF).
std::string printed_on_text(long long micros);

}  // namespace corvane::pdf

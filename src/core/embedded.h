// Files embedded into the program at build time (page templates, style sheet, scripts).
#pragma once

#include <string_view>

namespace corvane::embedded {

// Bytes of the embedded file with this name (for example "main.html"); empty when there is none.
std::string_view file(std::string_view name);

}  // namespace corvane::embedded

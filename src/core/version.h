// The application version: shown in the top bar and settings, put into the window title, compared by the update
// check and sent with crash reports.
#pragma once

namespace corvane {

inline constexpr const char* APP_VERSION = "1.1.0";

}  // namespace corvane

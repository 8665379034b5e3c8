// Subcommands of the `corvane` command line; each lives in its own file and registers itself on the app.
#pragma once

#include <CLI/CLI.hpp>

namespace corvane::cli {

// Exit statuses shared by every subcommand.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;  // the work was done and something did not verify or was refused
inline constexpr int EXIT_USAGE = 2;

// Each function adds one subcommand; its callback stores the exit status in `status`.
void add_verify_command(CLI::App& app, int& status);
void add_report_command(CLI::App& app, int& status);
void add_subrogation_command(CLI::App& app, int& status);
void add_manufacturer_report_command(CLI::App& app, int& status);
void add_sample_command(CLI::App& app, int& status);

}  // namespace corvane::cli

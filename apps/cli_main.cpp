// corvane: the command line for people and scripts.
#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/commands.h"

// Exactly one subcommand must be named; CLI11 treats none or several as a parse error, which the
// last catch turns into EXIT_USAGE.
int main(int argc, char** argv) {
  CLI::App app{"Corvane Nadrel: verify sealed incident packages and produce reports"};
  app.require_subcommand(1);
  // Starts as EXIT_OK and is handed to every subcommand registration; it becomes the exit code
  // whenever parsing succeeds.
  int status = corvane::cli::EXIT_OK;
  corvane::cli::add_verify_command(app, status);
  corvane::cli::add_report_command(app, status);
  corvane::cli::add_subrogation_command(app, status);
  corvane::cli::add_manufacturer_report_command(app, status);
  corvane::cli::add_sample_command(app, status);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the parse error, but its own code is dropped in favour of EXIT_USAGE.
    app.exit(e);
    return corvane::cli::EXIT_USAGE;
  }
  return status;
}

// corvane-conformance: the recorder-agent conformance self-test against the reference agent.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "conformance/conformance.h"
#include "core/files.h"

int main(int argc, char** argv) {
  CLI::App app{
      "Runs the Corvane v1 conformance suite against the reference recorder agent: one staged scenario per "
      "trigger code, each sealed package checked end to end. Exits 0 when conformant, 1 otherwise."};
  std::optional<std::string> keep_dir;
  app.add_option("--keep-packages", keep_dir,
                 "Also write each staged sealed package to DIR as {TRIGGER_CODE}.json (two-space indentation)")
      ->option_text("DIR");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    // A help request makes app.exit return 0; any other parse error maps to 2, keeping 1 for a run
    // that is not conformant.
    return code == 0 ? 0 : 2;
  }

  namespace conf = corvane::conformance;
  try {
    // Stays default-constructed unless --keep-packages is given.
    conf::PackageObserver keep;
    if (keep_dir) {
      // The lambda captures keep_dir by reference, which lives until main returns; each package is
      // written atomically as DIR/{code}.json with two-space indentation.
      keep = [&](std::string_view code, const corvane::json::Value& package) {
        corvane::files::atomic_write(std::filesystem::path(*keep_dir) / (std::string(code) + ".json"),
                                     corvane::json::pretty(package));
      };
    }
    const corvane::json::Value result = conf::run_conformance(conf::self_test_factory(), std::nullopt, keep);
    std::cout << conf::format_report(result) << std::flush;
    // Only a conformant member equal to true gives 0; anything else gives 1.
    return result.get("conformant") == corvane::json::Value(true) ? 0 : 1;
  } catch (const std::exception& e) {
    // Any exception, including a failed package write, is reported and exits with 1, the same code
    // as a non-conformant run.
    std::cerr << "Conformance run failed: " << e.what() << "\n";
    return 1;
  }
}

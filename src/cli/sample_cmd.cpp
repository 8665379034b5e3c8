// corvane sample [--scenario CODE] [-o FILE]: a real sealed package to try the tool on.
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/files.h"
#include "core/json.h"
#include "sim/fixtures.h"
#include "sim/scenarios.h"

namespace corvane::cli {

namespace {

struct SampleOptions {
  std::string scenario;
  std::string output;
};

// Without --scenario the staged incident is sealed, and with one the named trigger scenario is
// sealed. Any exception from sealing, formatting or writing is reported on standard error and
// returns EXIT_FAILED, so standard output gets no package text after a failure.
int run(const SampleOptions& opt) {
  try {
    const sim::SealedSample sample =
        opt.scenario.empty() ? sim::seal_staged_incident() : sim::seal_trigger_scenario(opt.scenario);
    const std::string text = json::pretty(sample.package);
    if (opt.output.empty()) {
      std::cout << text << "\n" << std::flush;
    } else {
      files::atomic_write(opt.output, text);
    }
    // The public key goes to standard error even when the package goes to a file, so standard
    // output carries nothing but the package text and can be piped straight into a file.
    std::cerr << sample.public_key_hex << "\n";
    return EXIT_OK;
  } catch (const std::exception& e) {
    std::cerr << "corvane sample: " << e.what() << "\n";
    return EXIT_FAILED;
  }
}

}  // namespace

void add_sample_command(CLI::App& app, int& status) {
  // The options sit in a shared pointer because the callback below runs after this function
  // returns. Parsing fills the fields and the callback reads them.
  auto opt = std::make_shared<SampleOptions>();
  CLI::App* cmd = app.add_subcommand(
      "sample",
      "Seal a sample package with a fresh key: the staged household incident (default) or one trigger scenario. "
      "The package goes to standard output (or -o FILE), the public key (64 hexadecimal digits, key id " +
          std::string(sim::SAMPLE_SIGNING_KEY_ID) + ") to standard error");
  // IsMember checks --scenario against every trigger code, so the command line hands
  // seal_trigger_scenario only a listed code.
  const std::vector<std::string> codes(sim::ALL_TRIGGER_CODES.begin(), sim::ALL_TRIGGER_CODES.end());
  cmd->add_option("--scenario", opt->scenario, "Trigger code of the scenario to stage instead of the incident")
      ->option_text("CODE")
      ->check(CLI::IsMember(codes));
  cmd->add_option("-o,--output", opt->output, "Write the package to FILE (two-space indentation)")
      ->option_text("FILE");
  cmd->callback([opt, &status] { status = run(*opt); });
}

}  // namespace corvane::cli

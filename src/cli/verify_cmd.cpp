// corvane verify FILE... [--key-registry FILE] [--json]
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/json.h"
#include "records/registry.h"

namespace corvane::cli {

namespace {

struct VerifyOptions {
  std::vector<std::string> files;
  std::string key_registry;
  bool json_lines = false;
};

// A result line for a file that could not be verified at all (unreadable, not JSON, not an object).
json::Value unreadable(const std::string& file, const std::string& why) {
  // The placeholder package_id "<missing>" and verified false make an unreadable file count as a
  // failed verification in the exit status and in the text output.
  return json::Object{{"file", file}, {"package_id", "<missing>"}, {"verified", false}, {"detail", why}};
}

// A registry that is named but absent or refused is a usage error, reported before any package is
// read. With no registry named, keys stays null and full_verification gets a null registry.
int run(const VerifyOptions& opt) {
  std::unique_ptr<records::KeyRegistry> keys;
  if (!opt.key_registry.empty()) {
    try {
      if (!files::read_if_exists(opt.key_registry)) {
        std::cerr << "corvane verify: key registry not found: " << opt.key_registry << "\n";
        return EXIT_USAGE;
      }
      keys = std::make_unique<records::KeyRegistry>(records::KeyRegistry::load(opt.key_registry));
    } catch (const Refusal& e) {
      std::cerr << "corvane verify: " << e.what() << "\n";
      return EXIT_USAGE;
    }
  }
  // Every file is processed even after an earlier one fails. The run returns EXIT_OK only when
  // every result line reports verified true.
  bool all_verified = true;
  for (const auto& file : opt.files) {
    json::Value line;
    try {
      std::string text = files::read(file);
      json::Value package;
      try {
        package = json::parse(text);
      } catch (const json::ParseError& e) {
        // The parse error is rewrapped as Refusal so the catch below turns it into an unreadable
        // line for this file instead of ending the whole run.
        throw Refusal(std::string("not a JSON document (") + e.what() + ")");
      }
      if (!package.is_object()) throw Refusal("not a sealed package (the document is not a JSON object)");
      json::Value result = records::full_verification(package, keys.get());
      json::Object out;
      out.push_back("file", file);
      // The file name comes first, then the verification result's members in the order the result
      // holds them.
      for (const auto& m : result.as_object()) out.push_back(m.first, m.second);
      line = json::Value(std::move(out));
    } catch (const Refusal& e) {
      line = unreadable(file, std::string("Cannot verify ") + file + ": " + e.what());
    }
    // Only an exact boolean true counts. A missing or non-boolean verified member reads as not
    // verified.
    bool ok = line.get("verified") == json::Value(true);
    all_verified = all_verified && ok;
    if (opt.json_lines) {
      std::cout << json::compact(line) << "\n";
    } else {
      // A non-string package_id, such as null when the member is absent, is printed as compact
      // JSON instead.
      const json::Value& id = line.get("package_id");
      std::cout << (id.is_string() ? id.as_string() : json::compact(id)) << "  "
                << (ok ? "VERIFIED" : "NOT VERIFIED") << "  " << line.get("detail").string_or("") << "\n";
      // Schema errors are listed only when schema_valid is explicitly false, one indented line
      // each under the file's line.
      if (line.get("schema_valid") == json::Value(false))
        for (const auto& err : line.get("schema_errors").as_array())
          std::cout << "    schema: " << err.as_string() << "\n";
    }
  }
  std::cout.flush();
  return all_verified ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

void add_verify_command(CLI::App& app, int& status) {
  auto opt = std::make_shared<VerifyOptions>();
  CLI::App* cmd = app.add_subcommand("verify", "Verify sealed packages: schema, content hash, signature and, with "
                                               "a key registry, the signing key");
  cmd->add_option("FILE", opt->files, "Sealed package files")->required();
  cmd->add_option("--key-registry", opt->key_registry,
                  "Key registry JSON (signing_key_id -> public key); without it keys are not authenticated");
  cmd->add_flag("--json", opt->json_lines, "Print one JSON object per file instead of a line of text");
  // The callback stores the command's exit code in the caller's status, which must outlive
  // argument parsing.
  cmd->callback([opt, &status] { status = run(*opt); });
}

}  // namespace corvane::cli

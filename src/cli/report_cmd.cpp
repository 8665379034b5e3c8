// corvane report FILE [--format json|pdf] [--view summary|motors|sensors|timeline] [--redacted] [-o OUT]
// corvane subrogation FILE [--json]
// corvane manufacturer-report FILE [-o OUT]
//
// Every command verifies the package first (with --key-registry the signing key is authenticated too) and
// refuses, with exit status 1, a package that does not verify or a document that fails its schema.
#include <iostream>
#include <memory>
#include <optional>

#include "cli/commands.h"
#include "cli/report_pdf.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/json.h"
#include "records/registry.h"
#include "report/manufacturer.h"
#include "report/redaction.h"
#include "report/report.h"
#include "report/subrogation.h"
#include "report/view_data.h"

namespace corvane::cli {

namespace {

// Common input of the three commands.
struct PackageInput {
  std::string file;
  // An empty key_registry passes no registry to full_verification, so the signing key is not
  // authenticated.
  std::string key_registry;
};

// Thrown inside a command to end it with a message on standard error and an exit status.
struct Stop {
  // One of the EXIT_ values, returned by guarded as the command's status.
  int status;
  std::string message;
};

struct Verified {
  // The decoded package and the result object from full_verification, kept together so later steps
  // can use both.
  json::Value package;
  json::Value verification;
};

// Reads, parses and verifies the package; stops unless it verified.
Verified verified_package(const PackageInput& in) {
  std::optional<records::KeyRegistry> keys;
  if (!in.key_registry.empty()) {
    try {
      // Stop is not a Refusal, so this one passes the catch below unchanged. A registry that
      // exists but fails to load is caught there, and both cases give usage status 2.
      if (!files::read_if_exists(in.key_registry)) throw Stop{EXIT_USAGE, "key registry not found: " + in.key_registry};
      keys.emplace(records::KeyRegistry::load(in.key_registry));
    } catch (const Refusal& e) {
      throw Stop{EXIT_USAGE, e.what()};
    }
  }
  json::Value package;
  try {
    package = json::parse(files::read(in.file));
  } catch (const json::ParseError& e) {
    // Parse and read failures give status 1, because the package itself is the problem, not the
    // command line.
    throw Stop{EXIT_FAILED, in.file + " is not a JSON document (" + e.what() + ")."};
  } catch (const Refusal& e) {
    throw Stop{EXIT_FAILED, e.what()};
  }
  // A JSON text that is not an object is refused before verification is attempted.
  if (!package.is_object()) throw Stop{EXIT_FAILED, in.file + " is not a sealed package (not a JSON object)."};
  json::Value result = records::full_verification(package, keys ? &*keys : nullptr);
  // Only a literal true passes. A missing, false or non-boolean verified member refuses the
  // package.
  if (result.get("verified") != json::Value(true)) {
    std::string message = "Package did not verify: " + result.get("detail").string_or("");
    // Each schema error goes on its own indented line; an error that is not text is shown as its
    // compact JSON.
    for (const json::Value& e : result.get("schema_errors").is_array() ? result.get("schema_errors").as_array()
                                                                        : json::Array{})
      message += "\n  schema: " + e.string_or(json::compact(e));
    throw Stop{EXIT_FAILED, message};
  }
  return {std::move(package), std::move(result)};
}

void require_valid(const json::Value& validation, const std::string& what) {
  // An invalid result is expected to carry errors as a list of texts, one per message line.
  if (validation.get("valid") == json::Value(true)) return;
  std::string message = what;
  for (const json::Value& e : validation.get("errors").as_array()) message += "\n  " + e.as_string();
  throw Stop{EXIT_FAILED, message};
}

// Writes a document to OUT in the report file form, or prints it.
void emit(const json::Value& document, const std::string& out) {
  // With no output path, the report's JSON text goes to standard output followed by a line feed.
  if (out.empty()) {
    std::cout << report::report_json_text(document) << "\n";
  } else {
    report::write_report_json(document, out);
    std::cout << "Wrote " << out << "\n";
  }
}

// When report_id is not text, "report" is used, and default PDF names start from it.
std::string id_text(const json::Value& id) { return id.is_string() ? id.as_string() : "report"; }

// Runs a command body and turns its stops and failures into a message and an exit status.
template <typename Body>
int guarded(const char* name, Body body) {
  // A Stop keeps its own status. Any other std::exception gives status 1, and both print "corvane
  // NAME: message" to standard error. Exceptions not derived from std::exception are not caught.
  try {
    return body();
  } catch (const Stop& s) {
    std::cerr << "corvane " << name << ": " << s.message << "\n";
    return s.status;
  } catch (const std::exception& e) {
    std::cerr << "corvane " << name << ": " << e.what() << "\n";
    return EXIT_FAILED;
  }
}

struct ReportOptions {
  PackageInput in;
  std::string format = "json";
  std::string view = "summary";
  bool redacted = false;
  std::string out;
};

int run_report(const ReportOptions& opt) {
  return guarded("report", [&] {
    // This is checked before any file is read, so a bad option combination fails fast with status
    // 2.
    if (opt.redacted && opt.view != "summary")
      throw Stop{EXIT_USAGE, "--redacted applies to the summary report only, not to --view " + opt.view + "."};
    auto [package, verification] = verified_package(opt.in);

    json::Value document;
    // The PDF reads the verified package unless the redacted branch replaces it with the redacted
    // copy.
    json::Value pdf_package = package;
    if (opt.redacted) {
      // The redacted copy carries the verification of the package it derives from.
      report::RedactedReport r = report::build_redacted_report(package, verification);
      // The redacted report gets its own schema check through validate_report, separate from the
      // unredacted path.
      require_valid(report::validate_report(r.report), "Report failed schema validation.");
      document = std::move(r.report);
      pdf_package = std::move(r.package);
    } else {
      report::ValidatedReport r = report::decode_and_validate(package, verification);
      require_valid(r.validation, "Report failed schema validation.");
      document = std::move(r.report);
    }

    const std::string id = id_text(document.get("report_id"));
    if (opt.format == "pdf") {
      std::string out = opt.out;
      // With report_id "R1": the summary gives "R1_incident_report.pdf", --view motors gives
      // "R1_motors_incident_report.pdf", and --redacted gives "R1_redacted_report.pdf".
      if (out.empty())
        out = opt.redacted ? id + "_redacted_report.pdf"
                           : id + (opt.view == "summary" ? "" : "_" + opt.view) + "_incident_report.pdf";
      return write_report_pdf(pdf_package, document, opt.view, opt.redacted, out);
    }
    // A non-summary view is built from the verified package, but the report is still decoded and
    // validated first. A schema failure therefore refuses a view too.
    emit(opt.view == "summary" ? document : report::view_data(package, opt.view), opt.out);
    return EXIT_OK;
  });
}

struct SubrogationOptions {
  PackageInput in;
  bool json_out = false;
};

int run_subrogation(const SubrogationOptions& opt) {
  return guarded("subrogation", [&] {
    auto [package, verification] = verified_package(opt.in);
    report::ValidatedReport r = report::decode_and_validate(package, verification);
    require_valid(r.validation, "Report failed schema validation.");
    json::Value flags = report::classify_subrogation(r.report);
    if (opt.json_out) {
      std::cout << json::pretty(flags) << "\n";
      return EXIT_OK;
    }
    // The text form expects category and confidence as texts, score as an integer, reasoning as a
    // list of texts and disclaimer as text.
    std::cout << flags.get("category").as_string() << " (" << flags.get("confidence").as_string()
              << " confidence), score " << flags.get("score").as_int() << "\n\n";
    for (const json::Value& reason : flags.get("reasoning").as_array()) std::cout << "- " << reason.as_string() << "\n";
    std::cout << "\n" << flags.get("disclaimer").as_string() << "\n";
    return EXIT_OK;
  });
}

struct ManufacturerOptions {
  PackageInput in;
  std::string out;
};

int run_manufacturer(const ManufacturerOptions& opt) {
  return guarded("manufacturer-report", [&] {
    auto [package, verification] = verified_package(opt.in);
    report::ValidatedReport r = report::decode_and_validate(package, verification);
    require_valid(r.validation, "Report failed schema validation.");
    // The manufacturer document is derived from the already validated report and then checked
    // against its own schema.
    report::ValidatedManufacturerReport m = report::decode_manufacturer_report_and_validate(r.report);
    require_valid(m.validation, "Manufacturer report failed schema validation.");
    emit(m.report, opt.out);
    return EXIT_OK;
  });
}

void add_package_input(CLI::App* cmd, PackageInput& in) {
  // FILE is a required positional argument, so CLI11 rejects a call without it before any callback
  // runs.
  cmd->add_option("FILE", in.file, "Sealed package file")->required();
  cmd->add_option("--key-registry", in.key_registry,
                  "Key registry JSON (signing_key_id -> public key); without it the signing key is not "
                  "authenticated");
}

}  // namespace

void add_report_command(CLI::App& app, int& status) {
  // CLI11 binds the options to members of this object, and the callback holds the shared_ptr. The
  // storage therefore outlives this function until parsing and the callback are done.
  auto opt = std::make_shared<ReportOptions>();
  CLI::App* cmd = app.add_subcommand("report", "Verify a sealed package and write its incident report (JSON or "
                                               "PDF), a telemetry view or a redacted report");
  add_package_input(cmd, opt->in);
  cmd->add_option("--format", opt->format, "Output format (default json)")
      ->check(CLI::IsMember({"json", "pdf"}));
  cmd->add_option("--view", opt->view, "summary (the full report, default) or one telemetry view")
      ->check(CLI::IsMember({"summary", "motors", "sensors", "timeline"}));
  cmd->add_flag("--redacted", opt->redacted, "Leave out camera and audio readings (summary report only)");
  cmd->add_option("-o,--output", opt->out, "Write to this file instead of standard output (PDF: default "
                                           "{report_id}_incident_report.pdf)");
  // The callback runs after a successful parse; status refers to the caller's int, which must
  // outlive the app.
  cmd->callback([opt, &status] { status = run_report(*opt); });
}

void add_subrogation_command(CLI::App& app, int& status) {
  auto opt = std::make_shared<SubrogationOptions>();
  CLI::App* cmd = app.add_subcommand("subrogation", "Verify a sealed package and print its subrogation flags "
                                                    "(defect-vs-misuse triage)");
  add_package_input(cmd, opt->in);
  cmd->add_flag("--json", opt->json_out, "Print the result object as JSON");
  cmd->callback([opt, &status] { status = run_subrogation(*opt); });
}

void add_manufacturer_report_command(CLI::App& app, int& status) {
  auto opt = std::make_shared<ManufacturerOptions>();
  CLI::App* cmd = app.add_subcommand("manufacturer-report", "Verify a sealed package and write its anonymised "
                                                            "manufacturer report");
  add_package_input(cmd, opt->in);
  cmd->add_option("-o,--output", opt->out, "Write to this file instead of standard output");
  cmd->callback([opt, &status] { status = run_manufacturer(*opt); });
}

}  // namespace corvane::cli

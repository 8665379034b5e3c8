// corvane-lookup: the plain lookup server (public verification routes, no window, no sign-in).
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

#include "core/files.h"
#include "server/app.h"

namespace {

// The program's root directory: the source tree it was built from when that is still there, otherwise the
// folder above the one holding the program.
std::filesystem::path root_dir() {
  std::error_code ec;
#ifdef CORVANE_ROOT_DIR
  if (std::filesystem::is_directory(CORVANE_ROOT_DIR, ec)) return CORVANE_ROOT_DIR;
#endif
  return corvane::files::program_dir().parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Corvane public verification lookup"};
  std::string registry = (root_dir() / "out" / "verification_registry.json").string();
  std::string host = "127.0.0.1";
  int port = 8080;
  app.add_option("--registry", registry,
                 "Path to the verification registry JSON (default: out/verification_registry.json)");
  app.add_option("--host", host);
  app.add_option("--port", port);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }

  corvane::server::Config config;
  config.registry_path = registry;
  auto server = corvane::server::create_app(config);
  std::cerr << "Corvane lookup server on http://" << host << ":" << port << " (registry: " << registry << ")"
            << std::endl;
  if (!server->listen(host, port)) {
    std::cerr << "Cannot listen on " << host << ":" << port << std::endl;
    return 1;
  }
  return 0;
}

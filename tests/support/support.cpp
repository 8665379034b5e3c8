/*
 * Implements the shared test helpers. TempDir makes a newly created, randomly named folder under
 * the system's temporary folder and removes it recursively on destruction. The path functions
 * return folders fixed by build-time macros, and fixture_dir builds on source_dir. read_text and
 * write_text move whole files as binary and throw runtime_error when that fails.
 */
#include "support/support.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace corvane::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("corvane-test-" + std::to_string(rd()));
    std::error_code ec;
    // create_directory returns false when the name already exists, so a collision just draws
    // another random name, up to 100 tries.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(path_, ec);
}

fs::path shared_dir() { return fs::path(CORVANE_SHARED_DIR); }
fs::path source_dir() { return fs::path(CORVANE_SOURCE_DIR); }
fs::path bin_dir() { return fs::path(CORVANE_BIN_DIR); }

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Checking the stream after the write catches both a file that could not be opened and a write
  // that failed.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace corvane::testing

namespace corvane::testing {

fs::path fixture_dir() { return source_dir() / "tests" / "fixtures" / "packages"; }
std::string fixture_text(const std::string& name) { return read_text(fixture_dir() / name); }

}  // namespace corvane::testing

// Shared test helpers: temporary folders and paths to the shared peer test data.
#pragma once

#include <filesystem>
#include <string>

namespace corvane::testing {

// A fresh folder under the system's temporary folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::filesystem::path shared_dir();   // ../shared beside the source tree
std::filesystem::path source_dir();   // the source tree
std::filesystem::path bin_dir();      // the build's program folder

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace corvane::testing

namespace corvane::testing {

// The damaged-package fixtures and their expected verdicts (tests/fixtures/packages/verdicts.json).
std::filesystem::path fixture_dir();
std::string fixture_text(const std::string& name);

}  // namespace corvane::testing

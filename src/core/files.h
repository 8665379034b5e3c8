// Local files: whole-file reads, atomic whole-file writes, exclusive locks for read-modify-write, and the
// program's resource folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::files {

// The file's bytes; nothing when it does not exist. Throws Refusal when it exists but cannot be read.
std::optional<std::string> read_if_exists(const std::filesystem::path& path);
// The file's bytes; throws Refusal when it is missing or cannot be read.
std::string read(const std::filesystem::path& path);

// Replaces the file's content atomically: a temporary file in the same folder is written, flushed to
// stable storage and renamed over the target, so a reader sees the old file or the new one, never half.
// Missing parent folders are created. `mode` applies to a newly written file (0600 for secrets).
void atomic_write(const std::filesystem::path& path, std::string_view content, unsigned mode = 0644);

// Exclusive advisory lock on "<path>.lock" beside a shared file, held for the object's lifetime. Serialises
// read-modify-write between threads (each lock opens its own descriptor) and between processes.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// The folder of the program's resources (schemas, assets): $CORVANE_RESOURCES when set, otherwise the
// "resources" folder beside the running program, otherwise the source tree's "resources" folder.
std::filesystem::path resource_dir();
std::filesystem::path resource_path(std::string_view relative);

// The folder that holds the running program.
std::filesystem::path program_dir();

}  // namespace corvane::files

/*
 * Implements whole-file I/O over POSIX descriptors and locates the program's resources.
 * read_if_exists reads until end of file, retrying interrupted reads, and read turns a missing
 * file into a Refusal. atomic_write writes a randomly named sibling file, syncs it, renames it
 * over the target and then syncs the folder. FileLock holds an flock on a separate ".lock" file
 * from construction to destruction. I/O failures surface as a Refusal that carries the path and
 * the system's error text.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/crypto.h"
#include "core/errors.h"

namespace corvane::files {

namespace fs = std::filesystem;

std::optional<std::string> read_if_exists(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only ENOENT means absent. Any other open failure, such as a permission error, is thrown.
    if (errno == ENOENT) return std::nullopt;
    throw Refusal("Cannot read " + path.string() + ": " + std::strerror(errno));
  }
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved before close, because close may overwrite it.
      int err = errno;
      ::close(fd);
      throw Refusal("Cannot read " + path.string() + ": " + std::strerror(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string read(const fs::path& path) {
  auto content = read_if_exists(path);
  if (!content) throw Refusal("File not found: " + path.string());
  return *content;
}

void atomic_write(const fs::path& path, std::string_view content, unsigned mode) {
  fs::path dir = path.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    // Errors creating the folder are ignored here; if the folder is still missing, opening the
    // temporary file fails and throws.
    fs::create_directories(dir, ec);
  }
  fs::path tmp = path;
  // The temporary name adds 12 random hex digits to the target name. O_EXCL makes the open fail
  // instead of reusing a file that already has that name.
  tmp += ".tmp-" + crypto::to_hex(crypto::random_bytes(6));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw Refusal("Cannot write " + path.string() + ": " + std::strerror(errno));
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      throw Refusal("Cannot write " + path.string() + ": " + std::strerror(err));
    }
    // A partial write advances the pointer and the loop writes the rest.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data is synced before the rename, so the name never points at unwritten content. On
  // failure the temporary file is removed and the target keeps its old content.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw Refusal("Cannot write " + path.string() + ": " + std::strerror(err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw Refusal("Cannot write " + path.string() + ": " + std::strerror(err));
  }
  // Make the rename itself durable.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened or synced is skipped without error, since the new file is
  // already in place.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

FileLock::FileLock(const fs::path& path) {
  fs::path lock = path;
  lock += ".lock";
  std::error_code ec;
  if (!lock.parent_path().empty()) fs::create_directories(lock.parent_path(), ec);
  // The lock file is created when missing and is never deleted, so it stays beside the shared
  // file.
  fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw Refusal("Cannot lock " + path.string() + ": " + std::strerror(errno));
  // flock blocks until every other holder releases the lock. Only an interruption by a signal is
  // retried.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int err = errno;
      ::close(fd_);
      throw Refusal("Cannot lock " + path.string() + ": " + std::strerror(err));
    }
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

fs::path program_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Where /proc/self/exe cannot be read, the current working folder stands in for the program's
  // folder.
  if (ec) return fs::current_path();
  return exe.parent_path();
}

fs::path resource_dir() {
  // An empty CORVANE_RESOURCES is treated as unset.
  if (const char* env = std::getenv("CORVANE_RESOURCES"); env && *env) return fs::path(env);
  fs::path beside = program_dir() / "resources";
  std::error_code ec;
  if (fs::is_directory(beside, ec)) return beside;
#ifdef CORVANE_SOURCE_RESOURCES
  return fs::path(CORVANE_SOURCE_RESOURCES);
#else
  return beside;
#endif
}

fs::path resource_path(std::string_view relative) { return resource_dir() / fs::path(relative); }

}  // namespace corvane::files

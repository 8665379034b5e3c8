/*
 * Runs a built program directly with fork and execv, with no shell, and captures its output. The
 * child's stdout and stderr go to two files in a temporary folder, and its stdin comes from
 * /dev/null. The parent waits for the child, then reads both files back into a ProgramResult. The
 * TempDir lasts for the whole call, so the capture files are removed when it returns.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/support.h"

namespace corvane::testing {

namespace {
// Reads the whole file as binary. Unlike read_text, it does not check that the file opened.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args) {
  TempDir dir;
  const auto out_path = dir / "out";
  const auto err_path = dir / "err";
  const std::string exe = (bin_dir() / program).string();
  // argv points into exe and args, which outlive the execv call, and argv[0] is the full path of
  // the program.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // execv needs a null pointer to end the argument list.
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = ::open("/dev/null", O_RDONLY);
    // dup2 puts the capture files and /dev/null onto descriptors 1, 2 and 0 before the program
    // image replaces this one.
    dup2(out, 1);
    dup2(err, 2);
    dup2(in, 0);
    execv(exe.c_str(), argv.data());
    // This is reached only if execv fails. _exit skips the stdio flushing and exit handlers copied
    // from the parent, and the parent then sees status 127.
    _exit(127);
  }
  ProgramResult r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  return r;
}

}  // namespace corvane::testing

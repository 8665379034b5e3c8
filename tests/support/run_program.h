// Runs one of the project's programs with an argument vector and captures what it prints.
#pragma once

#include <string>
#include <vector>

namespace corvane::testing {

struct ProgramResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// `program` is a name under the build's program folder (bin_dir()); no shell is involved.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args);

}  // namespace corvane::testing

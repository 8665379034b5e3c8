// The one error type for refusals: it carries the user-facing message that a route or command line shows.
#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

class Refusal : public std::runtime_error {
 public:
  explicit Refusal(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace corvane

// A usage error: the option (or argument) at fault and what it accepts, thrown where a value or
// a combination of options is found wrong, and reported once by parse_command_line.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

namespace tpccgen::command_line {

class usage_error {
 public:
  usage_error(std::string option, std::string message)
      : option_(std::move(option)), message_(std::move(message)) {}

  // Prints "tpccgen: OPTION: MESSAGE" on one line (control characters escaped), then a hint
  // to --help, on `err`; returns 2, the exit status of a usage error.
  int report(std::FILE* err) const;

 private:
  std::string option_;
  std::string message_;
};

}  // namespace tpccgen::command_line

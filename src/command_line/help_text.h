// The texts of --help and --version. The help is one literal block with every default filled
// in; the manual page is generated from it, so its bytes are the manual's.
#pragma once

#include <cstdio>

namespace tpccgen::command_line {

// Print the help, or the version line, on `out`. Each returns the exit status: 0 once the text
// is out, 1 when `out` cannot take it (reported on `err`).
int print_help(std::FILE* out, std::FILE* err);
int print_version(std::FILE* out, std::FILE* err);

}  // namespace tpccgen::command_line

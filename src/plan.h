// --plan: what a run would write, printed instead of writing it. For each chosen table its
// rows and its file's bytes (plain, and compressed as --compress says), the total, the disk
// the files need and the free space of the directory they would go to. The figures are the
// estimates the free-space check before a run uses (output/size_estimate.h).
#pragma once

#include <cstdio>
#include <string>

#include "command_line.h"

namespace tpccgen {

// Prints the plan of the run `options` describe on `out`; touches no file. Returns the exit
// status: 0, or 1 after reporting on stderr that the output directory cannot be examined or
// `out` cannot take the plan.
int print_plan(const run_options& options, std::FILE* out);

// The W --size chose, for the start of a run or a plan: "--size 100GB: W = 1484, whose files
// take about 99,963,123,178 bytes (W = 1485: 100,031,097,425)"; empty when -w gave W.
std::string size_choice_line(const run_options& options);

}  // namespace tpccgen

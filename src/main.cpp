#include "command_line.h"
#include "generation.h"

int main(int argc, char* argv[]) {
  tpccgen::run_options options;
  const int status = tpccgen::parse_command_line(argc, argv, options, stdout, stderr);
  if (status >= 0) return status;
  return tpccgen::run_generation(options);
}

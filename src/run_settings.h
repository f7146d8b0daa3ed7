// What every table writer needs to know about the run: where tables go, which warehouses this
// process writes, and the seed that fixes every value. A warehouse's rows depend on nothing
// else, not even on how many warehouses the whole data set has.
// A plain value; tables read it from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "output/row_format.h"

namespace tpccgen {

class progress_meter;
struct rule_set;

struct run_settings {
  std::string directory;                     // where the table files go
  const row_format* format = &k_csv_format;  // how the rows are written as text
  const rule_set* rules = nullptr;           // how rows are drawn; never null in a run
  int first_warehouse = 1;                   // this run writes warehouses first..last of 1..W
  int last_warehouse = 20;
  std::uint64_t seed = 0;              // with the table and block, fixes every random value
  progress_meter* progress = nullptr;  // told of every block written; may be null
  bool quiet = false;                  // print nothing on stdout

  bool writes_first_shard() const { return first_warehouse == 1; }
};

}  // namespace tpccgen

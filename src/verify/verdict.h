// The outcome of checking one table, and how the outcomes of a run are reported: one line per
// table in the tables' order, on stdout ("stock: 10,000,000 rows as generated", or the first
// difference); with -q the matches are silent and the differences go to stderr.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "command_line.h"
#include "tables/registry.h"

namespace tpccgen {

class progress_meter;

// A table's read that did not finish, for a reason that is no difference in the data; the
// run's failure then names the tables proven meanwhile.
class read_not_finished : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct table_verdict {
  bool matches = false;
  std::string line;  // "stock: 10,000,000 rows as generated" or the first difference
};

// The line of a table whose rows all match.
std::string as_generated_line(const table_entry& table, std::uint64_t rows);

// Runs `check` on every table the options choose (but the item table outside the first shard),
// side by side on `jobs` workers; one failure cancels the others and is rethrown (the earliest
// table's of several; a read_not_finished as a load_error that adds the tables that matched
// meanwhile). Then prints the verdicts. Returns 0 when all match, else 1.
int check_tables(const run_options& options, bool first_shard, int jobs, progress_meter* progress,
                 const std::function<table_verdict(const table_entry&)>& check);

}  // namespace tpccgen

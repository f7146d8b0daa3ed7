// The members that every server's session shares (server_load.h): a query's first value, and
// the commit that writes the load record's rows with the session's own.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "load/load_error.h"
#include "load/server_load.h"

namespace tpccgen {

namespace {

// "its rows" for a table without warehouses, else "the rows of warehouses 3-4".
std::string rows_text(const committed_part& part) {
  return part.first == 0 ? std::string("its rows")
                         : "the rows of warehouses " + std::to_string(part.first) + "-" +
                               std::to_string(part.last);
}

}  // namespace

std::string server_session::value(const std::string& sql, const std::string& step) {
  const text_rows found = rows(sql, step);
  if (found.empty() || found.front().empty()) return {};
  return found.front().front();
}

void server_session::record_on_commit(const committed_part& part) {
  record_parts_.push_back(part);
}

void server_session::commit(const std::string& step) {
  try {
    if (!record_parts_.empty() && !record_guard_.empty()) execute(record_guard_, step);
    for (const committed_part& part : record_parts_) {
      if (!rows(record_conflict_query(part), step).empty()) {
        throw load_error(step + ": " + rows_text(part) +
                         " were committed by another load meanwhile: two rows steps over the same"
                         " warehouses ran at once; this one stops, the rows committed stay");
      }
      execute(record_part_sql(part), step);
    }
    execute("COMMIT", step);
  } catch (const load_error&) {
    // The transaction ends at once, and the guard's lock with it: the other sessions of this
    // load and of others wait on that lock, and this load cannot end while its own do.
    try {
      execute("ROLLBACK", step);
    } catch (const load_error&) {
      // The connection is gone, and the server ends the transaction itself.
    }
    throw;
  }
  record_parts_.clear();
}

std::vector<std::string> first_fields(text_rows rows) {
  std::vector<std::string> fields(rows.size());
  std::transform(rows.begin(), rows.end(), fields.begin(),
                 [](std::vector<std::string>& row) { return std::move(row.front()); });
  return fields;
}

}  // namespace tpccgen

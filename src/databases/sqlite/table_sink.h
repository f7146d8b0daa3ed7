// A table's rows into SQLite: each range of rows is a sink of its own. Its row encoder turns
// the text blocks into typed values on the generator's threads (load/typed_rows.h); write()
// inserts them in order through one prepared statement under the writer's lock, which the
// tables' sinks take in turn, a block at a time. commit() commits the range with the load record's
// row for it, and with it what the other tables' sinks inserted meanwhile: a resumed load takes out
// the rows of ranges the record does not hold.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "databases/sqlite/database.h"
#include "output/row_format.h"
#include "output/sink.h"

namespace tpccgen {

// The sink of one range of `table` (as messages name it), loaded into the table `name` of
// `database` and committed with `record_part`, the record's SQL for the range; the rows come
// in `format`. Throws load_error when the table is missing.
std::unique_ptr<table_sink> open_sqlite_table_sink(const sqlite_database& database,
                                                   std::mutex& writer, std::string table,
                                                   const std::string& name, std::string record_part,
                                                   const row_format& format);

}  // namespace tpccgen

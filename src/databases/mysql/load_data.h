// The LOAD DATA LOCAL INFILE statement that streams a table's rows, as text in the run's row
// format, into the staging table: nullable columns read into variables, an empty field stored
// as NULL (LOAD DATA would store 0 or a zero date, with a warning). A plain function.
#pragma once

#include <functional>
#include <string>

#include "load/load_record.h"
#include "output/row_format.h"

namespace tpccgen {

// The statement for the rows of `table` (its name for LOAD DATA's stream) into the table
// `identifier` (quoted), whose columns are `columns` in order, each its name and "YES" when
// it is nullable, as information_schema.columns gives them. `literal` quotes a text as a
// string literal of the connection.
std::string load_data_statement(const std::string& table, const std::string& identifier,
                                const text_rows& columns, const row_format& format,
                                const std::function<std::string(const std::string&)>& literal);

}  // namespace tpccgen

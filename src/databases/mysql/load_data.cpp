#include "databases/mysql/load_data.h"

#include <vector>

namespace tpccgen {

std::string load_data_statement(const std::string& table, const std::string& identifier,
                                const text_rows& columns, const row_format& format,
                                const std::function<std::string(const std::string&)>& literal) {
  std::string fields;
  std::string sets;
  for (const std::vector<std::string>& column : columns) {
    const bool nullable = column[1] == "YES";
    fields += (fields.empty() ? "" : ", ") + std::string(nullable ? "@" : "") + column[0];
    if (nullable) {
      sets += (sets.empty() ? " SET " : ", ") + column[0] + " = NULLIF(@" + column[0] + ", '')";
    }
  }
  return "LOAD DATA LOCAL INFILE 'tpccgen-" + table + "' INTO TABLE " + identifier +
         " CHARACTER SET ascii FIELDS TERMINATED BY " + literal(std::string(1, format.separator)) +
         " ESCAPED BY '' IGNORE 1 LINES (" + fields + ")" + sets;
}

}  // namespace tpccgen

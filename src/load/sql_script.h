// The statements of one of our own SQL scripts (schema/*.sql), one by one, so that the load can
// run them on several sessions and name the one that failed. The scripts hold no ';' and no
// "--" inside a quoted string, which is all the splitting relies on. Plain functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tpccgen {

// The statements of `script`, without comments, surrounding blanks or the closing ';'.
std::vector<std::string> sql_statements(std::string_view script);

// `text` without the blanks around it.
std::string_view trimmed(std::string_view text);

// The pieces of `text` between the `separator`s, trimmed.
std::vector<std::string> split_trimmed(std::string_view text, std::string_view separator);

// The comma-separated names between the first `opening` in `statement` (a keyword and its "(",
// as "PRIMARY KEY (") and the ")" after it, trimmed; nullopt when `opening` is not there.
std::optional<std::vector<std::string>> names_after(std::string_view statement,
                                                    std::string_view opening);

// The word after `keyword` in `statement` ("ALTER TABLE stock ADD CONSTRAINT stock_pkey ...",
// keyword "CONSTRAINT": "stock_pkey"); empty when the keyword is not there.
std::string word_after(std::string_view statement, std::string_view keyword);

// A CREATE TABLE statement without its FOREIGN KEY constraints: each item of its column list
// that names FOREIGN KEY left out, with its comma.
std::string without_foreign_keys(std::string_view create_table);

}  // namespace tpccgen

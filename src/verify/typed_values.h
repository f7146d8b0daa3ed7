// How a value read from a database is compared with the generated one: both sides parsed into
// the kind of value the database holds, so that the database's own rendering of a number or a
// date is not a difference, and a value it changed (rounded, cut, padded) is:
//   integer    both whole numbers, equal
//   real       both parsed as IEEE doubles, equal to 15 significant digits (what every double
//              keeps through a decimal round trip; a database's parser may land one double
//              off the nearest): "7.5e-05" and "0.000075" are one value; a real rounded to fewer
//              digits is another
//   decimal    both exact decimals, equal in value: "300000.00" and "300000" are one value,
//              "0.1234" and "0.123" are not
//   date       both "YYYY-MM-DD HH:MM:SS[.fraction]", equal to the second (a fraction of 0
//              only)
//   text       byte for byte; blank-padded CHAR(n) without its trailing blanks
// A NULL equals an empty generated field only (the benchmark population's empty fields load as
// NULLs). Plain functions.
#pragma once

#include <string_view>

namespace tpccgen {

enum class value_kind { integer, real, decimal, date, text, padded_text };

// The field a NULL reads as: an empty view at a place of its own, told apart by is_null.
extern const std::string_view k_null_field;
inline bool is_null(std::string_view field) { return field.data() == k_null_field.data(); }

// Whether the database's `found`, of `kind`, holds the value of the generated field.
bool same_value(value_kind kind, std::string_view found, std::string_view generated);

}  // namespace tpccgen

#include "verify/typed_values.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace tpccgen {

namespace {

constexpr char k_null_place[] = "";

std::optional<std::int64_t> integer_of(std::string_view text) {
  std::int64_t value = 0;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> real_of(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

// Whether two doubles agree to 15 significant digits, the precision any double keeps through a
// decimal round trip: a database that parses a decimal text into the double next to the
// nearest one (a database's parser can) holds the same value; one rounded to fewer digits
// does not.
bool same_to_15_digits(double a, double b) {
  if (a == b) return true;
  char x[32];
  char y[32];
  std::snprintf(x, sizeof x, "%.15g", a);
  std::snprintf(y, sizeof y, "%.15g", b);
  return std::strcmp(x, y) == 0;
}

// A decimal in a form that is the same for the same value: sign, digits without leading
// zeros, '.', fraction without trailing zeros ("-0012.3400" -> "-12.34", "0.0" -> "0").
std::optional<std::string> decimal_of(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  const auto not_digit = [](char c) { return c < '0' || c > '9'; };
  if (std::any_of(whole.begin(), whole.end(), not_digit) ||
      std::any_of(fraction.begin(), fraction.end(), not_digit)) {
    return std::nullopt;
  }
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  if (whole.empty() && fraction.empty()) return std::string("0");
  std::string form;
  if (negative) form.push_back('-');
  form.append(whole.empty() ? std::string_view("0") : whole);
  if (!fraction.empty()) {
    form.push_back('.');
    form.append(fraction);
  }
  return form;
}

// "YYYY-MM-DD HH:MM:SS" with a fraction of zeros, or a 'T' between, left out.
std::optional<std::string_view> seconds_of(std::string_view text) {
  constexpr std::size_t k_seconds = 19;
  if (text.size() < k_seconds) return std::nullopt;
  std::string_view rest = text.substr(k_seconds);
  if (!rest.empty()) {
    if (rest.front() != '.' || rest.size() == 1) return std::nullopt;
    const std::string_view fraction = rest.substr(1);
    if (std::any_of(fraction.begin(), fraction.end(), [](char c) { return c != '0'; })) {
      return std::nullopt;
    }
  }
  return text.substr(0, k_seconds);
}

bool same_date(std::string_view found, std::string_view generated) {
  const auto a = seconds_of(found);
  const auto b = seconds_of(generated);
  if (!a || !b) return false;
  for (std::size_t i = 0; i < a->size(); ++i) {
    const bool separator = i == 10;
    const char x = (*a)[i];
    const char y = (*b)[i];
    if (x != y && !(separator && (x == 'T' || x == ' ') && (y == 'T' || y == ' '))) return false;
  }
  return true;
}

}  // namespace

// An empty view with an address of its own, so that a NULL is told from an empty text by its
// data pointer.
const std::string_view k_null_field(k_null_place, 0);  // NOLINT(bugprone-string-constructor)

bool same_value(value_kind kind, std::string_view found, std::string_view generated) {
  if (is_null(found)) return generated.empty();
  if (found == generated) return true;
  switch (kind) {
    case value_kind::integer: {
      const auto a = integer_of(found);
      return a && a == integer_of(generated);
    }
    case value_kind::real: {
      const auto a = real_of(found);
      const auto b = real_of(generated);
      return a && b && same_to_15_digits(*a, *b);
    }
    case value_kind::decimal: {
      const auto a = decimal_of(found);
      return a && a == decimal_of(generated);
    }
    case value_kind::date:
      return same_date(found, generated);
    case value_kind::padded_text: {
      while (!found.empty() && found.back() == ' ') found.remove_suffix(1);
      return found == generated;
    }
    case value_kind::text:
      break;
  }
  return false;
}

}  // namespace tpccgen

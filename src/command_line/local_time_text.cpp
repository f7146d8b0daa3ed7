#include <string>

#include "command_line.h"
#include "command_line/whole_number.h"

namespace tpccgen {

std::string local_time_text(std::time_t clock) {
  std::tm local{};
  char text[32] = "";
  if (localtime_r(&clock, &local) != nullptr) {
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  }
  return text;
}

std::optional<std::time_t> parse_local_time(std::string_view text) {
  // Positions of the digits in "YYYY-MM-DD HH:MM:SS"; the others hold the separators.
  constexpr std::string_view k_form = "0000-00-00 00:00:00";
  if (text.size() != k_form.size()) return std::nullopt;
  for (std::size_t i = 0; i < k_form.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (k_form[i] == '0' ? !digit : text[i] != k_form[i]) return std::nullopt;
  }
  const auto field = [&](std::size_t at, std::size_t length) {
    return *command_line::parse_number<int>(text.substr(at, length), 0, 9999);
  };
  std::tm fields{};
  fields.tm_year = field(0, 4) - 1900;
  fields.tm_mon = field(5, 2) - 1;
  fields.tm_mday = field(8, 2);
  fields.tm_hour = field(11, 2);
  fields.tm_min = field(14, 2);
  fields.tm_sec = field(17, 2);
  fields.tm_isdst = -1;
  if (fields.tm_year < 70 || fields.tm_year > 9998 - 1900) return std::nullopt;
  std::tm normalised = fields;
  const std::time_t instant = std::mktime(&normalised);
  // mktime moves a day or time that does not exist (30 February, a skipped DST hour).
  std::tm back{};
  if (instant < 0 || localtime_r(&instant, &back) == nullptr || back.tm_year != fields.tm_year ||
      back.tm_mon != fields.tm_mon || back.tm_mday != fields.tm_mday ||
      back.tm_hour != fields.tm_hour || back.tm_min != fields.tm_min ||
      back.tm_sec != fields.tm_sec) {
    return std::nullopt;
  }
  return instant;
}

}  // namespace tpccgen

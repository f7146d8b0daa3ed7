#include "command_line.h"

#include <getopt.h>
#include <oneapi/tbb/info.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "load/database_load.h"
#include "load/target_passwords.h"
#include "output/size_estimate.h"

namespace tpccgen {

namespace {

constexpr const char* k_usage_hint = "Try 'tpccgen --help' for more information.\n";

constexpr const char* k_help = R"(Usage: tpccgen [options]
Writes the tables of the TPC-C schema as CSV files, one file per table (see --tables).

  -o, --output-dir DIR   directory for the table files; must exist, is not created; "-"
                         writes the one table chosen with -t to standard output
                         [default: %s]
  -w, --warehouses N     warehouse count W, 1..%d [default: %d]
      --size SIZE        in place of -w: the largest W whose files (the chosen tables of
                         warehouses 1..W, all shards, compressed as --compress says; with
                         --load the nine tables' plain CSV) take at most SIZE, as --plan
                         estimates them; printed at the start. SIZE is a number and its
                         unit, nothing between: kB, MB, GB, TB (powers of 1000) or KiB, MiB,
                         GiB, TiB (powers of 1024), or B: 100GB, 1.5TiB
  -s, --seed N           seed for reproducible data, 0..2^64-1 [default: one 32-bit value
                         from the random device]
      --now TIME         pin the clock that every date is drawn from, "YYYY-MM-DD HH:MM:SS"
                         in local time [default: the live clock, read at every draw]
  -t, --tables LIST      %s
      --shard I/N        write only the I-th of N contiguous warehouse ranges
                         (1 <= I <= N <= W) [default: 1/1]
  -j, --jobs N           worker threads, 1..%d [default: %d, the CPUs this process may use]
      --rules RULES      the value rules: basic, this tool's own, or tpcc, the TPC-C
                         benchmark's initial population (orders, new orders and order lines
                         consistent; NULLs as empty fields; fixed decimals; every date the
                         load time: --now, or the clock at the start) [default: basic]
      --compress KIND    compress each table with zstd (<table>.csv.zst) or gzip
                         (<table>.csv.gz), each block a frame or member of its own, so the
                         blocks compress on all workers [default: none]
      --compress-level N
                         level, 1..%d for zstd, 1..%d for gzip [default: 1, the fastest]
      --no-space-check   write the files even when the file system seems to lack the room
                         they take, as estimated for the chosen tables, warehouses and
                         compression (a file system that compresses may hold them)
                         [default: a run that cannot fit fails before writing anything]
      --progress, --no-progress
                         progress bar on stderr [default: only when stderr is a terminal]
  -q, --quiet            print nothing on stdout
  -v, --verbose          print the run's settings on stderr before it starts, as options
                         that repeat it (the seed and clock included)
      --load TARGET      load the tables straight into a database instead of writing files:
                         postgresql://[USER@]HOST[:PORT]/DB or "host=... dbname=..." (libpq;
                         password from PGPASSWORD or ~/.pgpass),
                         mysql://[USER@]HOST[:PORT]/DB[?socket=PATH] (password from
                         MYSQL_PWD or ~/.my.cnf), sqlite:PATH. A password written in
                         TARGET is never shown and is wiped from the process's arguments
                         once read, but other users can read it there until then, and it
                         stays in the shell's history: PGPASSWORD, ~/.pgpass, MYSQL_PWD and
                         ~/.my.cnf are the safe ways to give it
      --load-step LIST   comma-separated steps of the load: create (the empty tables, out of
                         sight, and the load record: --seed, --now, -w, --rules), rows (this
                         run's warehouses; with --shard, one shard; refused when its settings
                         differ from the record's or its warehouses are in already), keys
                         (refused until the rows of warehouses 1..W are in; primary and
                         foreign keys, statistics, then the tables take their place)
                         [default: create,rows,keys]
      --replace          let the load replace the nine tables if they exist (dropped when the
                         new ones take their place) [default: the load fails if they exist]
      --load-range N     warehouses of a table's rows that one transaction commits, with the
                         load record's row for them: what a stopped load keeps [default: 10]
      --resume           go on with the load a killed or failed run left in the staging area:
                         the same command, with --resume; the ranges the record holds are not
                         sent again, settings that differ from the record's are refused. A
                         lost server or a full disk keeps the staging area for it
      --reconnect-wait S
                         a load whose server is lost waits up to S seconds for it to come
                         back, then goes on as --resume would; 0: fail at once [default: 60]
      --verify           write nothing: generate what the other options describe (--seed and
                         --now needed) and compare it with the files in the output directory
                         (compressed as --compress says) or, with --load, with the
                         database's tables (read only: SELECT is enough); print one line per
                         table, "stock: 2,000,000 rows as generated" or its first difference
                         by key and column, and exit 1 if any table differs. A database's
                         values are compared by the type it holds them in: integers and exact
                         decimals by value, reals to 15 significant digits, dates to the
                         second, CHAR(n) without its padding, other text byte for byte (so
                         another rendering is no difference, a rounded value is); under
                         --rules tpcc the 12 consistency conditions are checked too
      --foreign-keys WHICH
                         yes, or no: the load builds the primary keys and indexes only, no
                         foreign key (SQLite declares them with the tables, so it is the
                         create step's choice there, the keys step's on a server)
                         [default: yes]
      --table-name RENAMING
                         TABLE=NAME: the load names the table TABLE NAME, and its keys and
                         indexes after it (orders_pkey: NAME_pkey), for a driver that expects
                         other names; NAME is letters, digits and '_', at most 40, quoted
                         (PostgreSQL keeps its case); give it once per table; the CSV files
                         keep their names [default: the tables' own names]
      --plan             write nothing: print the rows and bytes of each table the other
                         options choose (plain, and as --compress compresses them, at the
                         ratios measured on this generator's output; within about 3 %%), the
                         total, the disk the files need and the free space where they go; with
                         --load the rows and CSV bytes it sends, and the database's size as
                         measured per warehouse on each kind of database
  -h, --help             this text
  -V, --version          version

Each file is written under a hidden temporary name and renamed into place once complete.
With --rules tpcc the run first prints "c_last NURand C: N": the constant C of the NURand
behind c_last, derived from the seed. A benchmark driver must run with a C_run such that
65 <= |C_run - N| <= 119, and C_run - N neither 96 nor 112 (nor their negatives).
A load is all or nothing: on any failure the database is left as it was.
--verify proves that the files or tables hold the rows these options generate (seed, clock,
W, rules, shard, tables); it names only each table's first difference, so after a benchmark
run has changed the rows it reports the first change of each table.
Exit status: 0 success, 1 failure (a file, the database or the random device; with --verify,
a table that differs), 2 usage error, 128+N killed by signal N (130 for Ctrl-C).
)";

constexpr int k_max_jobs = 1024;

// An option's description in the help: from column 25 on, broken at spaces into lines of at
// most 92 characters, each next line indented to column 25.
std::string help_description(const std::string& text) {
  constexpr std::size_t k_column = 25;
  constexpr std::size_t k_width = 92;
  std::string lines;
  std::size_t line_length = k_column;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t space = std::min(text.find(' ', start), text.size());
    const std::size_t word = space - start;
    if (start > 0) {
      const bool fits = line_length + 1 + word <= k_width;
      lines += fits ? std::string(" ") : "\n" + std::string(k_column, ' ');
      line_length = fits ? line_length + 1 : k_column;
    }
    lines.append(text, start, word);
    line_length += word;
    start = space + 1;
  }
  return lines;
}

enum option_id : int {
  opt_output_dir = 'o',
  opt_warehouses = 'w',
  opt_seed = 's',
  opt_tables = 't',
  opt_jobs = 'j',
  opt_quiet = 'q',
  opt_verbose = 'v',
  opt_help = 'h',
  opt_version = 'V',
  opt_now = 256,
  opt_shard,
  opt_progress,
  opt_no_progress,
  opt_rules,
  opt_compress,
  opt_compress_level,
  opt_load,
  opt_load_step,
  opt_replace,
  opt_resume,
  opt_load_range,
  opt_no_space_check,
  opt_reconnect_wait,
  opt_verify,
  opt_foreign_keys,
  opt_table_name,
  opt_plan,
  opt_size,
};

// A leading ':' makes getopt_long report a missing value apart from an unknown option.
constexpr const char* k_short_options = ":o:w:s:t:j:qvhV";

constexpr option k_long_options[] = {
    {"output-dir", required_argument, nullptr, opt_output_dir},
    {"warehouses", required_argument, nullptr, opt_warehouses},
    {"seed", required_argument, nullptr, opt_seed},
    {"now", required_argument, nullptr, opt_now},
    {"tables", required_argument, nullptr, opt_tables},
    {"shard", required_argument, nullptr, opt_shard},
    {"jobs", required_argument, nullptr, opt_jobs},
    {"rules", required_argument, nullptr, opt_rules},
    {"compress", required_argument, nullptr, opt_compress},
    {"compress-level", required_argument, nullptr, opt_compress_level},
    {"progress", no_argument, nullptr, opt_progress},
    {"no-progress", no_argument, nullptr, opt_no_progress},
    {"quiet", no_argument, nullptr, opt_quiet},
    {"verbose", no_argument, nullptr, opt_verbose},
    {"load", required_argument, nullptr, opt_load},
    {"load-step", required_argument, nullptr, opt_load_step},
    {"replace", no_argument, nullptr, opt_replace},
    {"resume", no_argument, nullptr, opt_resume},
    {"load-range", required_argument, nullptr, opt_load_range},
    {"no-space-check", no_argument, nullptr, opt_no_space_check},
    {"reconnect-wait", required_argument, nullptr, opt_reconnect_wait},
    {"verify", no_argument, nullptr, opt_verify},
    {"foreign-keys", required_argument, nullptr, opt_foreign_keys},
    {"table-name", required_argument, nullptr, opt_table_name},
    {"plan", no_argument, nullptr, opt_plan},
    {"size", required_argument, nullptr, opt_size},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

std::string option_name(int id) {
  for (const option& entry : k_long_options) {
    if (entry.name == nullptr || entry.val != id) continue;
    const std::string long_name = std::string("--") + entry.name;
    return id < 256 ? std::string("-") + static_cast<char>(id) + "/" + long_name : long_name;
  }
  return std::string{'-', static_cast<char>(id)};
}

// `text` with each control character written as an escape ("\n", "\x02"), so that a message
// quoting it stays on one line.
std::string printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (byte < 0x20 || byte == 0x7f) {
      constexpr std::string_view k_hex = "0123456789abcdef";
      shown += {'\\', 'x', k_hex[byte >> 4], k_hex[byte & 0xf]};
    } else {
      shown += c;
    }
  }
  return shown;
}

// Ends --help or --version: 0 once the text is out, 1 when stdout could not take it.
int finish_text(std::FILE* out, std::FILE* err) {
  if (std::fflush(out) == 0 && std::ferror(out) == 0) return 0;
  std::fprintf(err, "tpccgen: stdout: %s\n", std::strerror(errno));
  return 1;
}

// A usage error: the option, what it accepts, what it got.
class usage_error {
 public:
  usage_error(std::string option, std::string message)
      : option_(std::move(option)), message_(std::move(message)) {}
  int report(std::FILE* err) const {
    std::fprintf(err, "tpccgen: %s: %s\n%s", printable(option_).c_str(),
                 printable(message_).c_str(), k_usage_hint);
    return 2;
  }

 private:
  std::string option_;
  std::string message_;
};

// A whole decimal number in [low, high]: digits only, no sign, no space, no suffix.
template <typename Number>
std::optional<Number> parse_number(std::string_view text, Number low, Number high) {
  Number value{};
  const char* end = text.data() + text.size();
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < low || value > high) return std::nullopt;
  return value;
}

int number_option(int id, std::string_view text, int low, int high) {
  if (const auto value = parse_number<int>(text, low, high)) return *value;
  throw usage_error(option_name(id), "expected a whole number from " + std::to_string(low) +
                                         " to " + std::to_string(high) + ", got '" +
                                         std::string(text) + "'");
}

std::bitset<k_table_count> parse_tables(std::string_view list) {
  std::bitset<k_table_count> chosen;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view name = list.substr(start, comma - start);
    const table_entry* table = find_table(name);
    if (table == nullptr) {
      throw usage_error(option_name(opt_tables), "unknown table '" + std::string(name) +
                                                     "'; expected a comma-separated list of " +
                                                     table_names());
    }
    chosen.set(table_index(*table));
    start = comma + 1;
  }
  return chosen;
}

void parse_shard(std::string_view text, run_options& options) {
  const std::size_t slash = text.find('/');
  const std::optional<int> index =
      slash == std::string_view::npos
          ? std::nullopt
          : parse_number<int>(text.substr(0, slash), 1, k_max_warehouses);
  const std::optional<int> count =
      slash == std::string_view::npos
          ? std::nullopt
          : parse_number<int>(text.substr(slash + 1), 1, k_max_warehouses);
  if (!index || !count || *index > *count) {
    throw usage_error(option_name(opt_shard),
                      "expected I/N with 1 <= I <= N <= W, got '" + std::string(text) + "'");
  }
  options.shard_index = *index;
  options.shard_count = *count;
}

std::bitset<3> parse_load_steps(std::string_view list) {
  constexpr std::string_view k_steps[] = {"create", "rows", "keys"};
  std::bitset<3> chosen;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view name = list.substr(start, comma - start);
    std::size_t index = 0;
    while (index < std::size(k_steps) && k_steps[index] != name) ++index;
    if (index == std::size(k_steps)) {
      throw usage_error(option_name(opt_load_step),
                        "unknown step '" + std::string(name) +
                            "'; expected a comma-separated list of create, rows, keys");
    }
    chosen.set(index);
    start = comma + 1;
  }
  return chosen;
}

void apply_option(int id, const char* value, run_options& options) {
  const std::string_view text = value != nullptr ? value : "";
  switch (id) {
    case opt_output_dir:
      if (text.empty()) throw usage_error(option_name(id), "expected a directory, got ''");
      options.directory = text;
      break;
    case opt_warehouses:
      options.warehouses = number_option(id, text, 1, k_max_warehouses);
      break;
    case opt_seed:
      options.seed =
          parse_number<std::uint64_t>(text, 0, std::numeric_limits<std::uint64_t>::max());
      if (!options.seed) {
        throw usage_error(option_name(id),
                          "expected a whole number from 0 to 18446744073709551615, got '" +
                              std::string(text) + "'");
      }
      break;
    case opt_now:
      options.now = parse_local_time(text);
      if (!options.now) {
        throw usage_error(option_name(id),
                          "expected a local time \"YYYY-MM-DD HH:MM:SS\" that exists in this "
                          "time zone, from 1970-01-01 00:00:00 UTC to the end of 9998, got '" +
                              std::string(text) + "'");
      }
      break;
    case opt_tables:
      options.tables = parse_tables(text);
      break;
    case opt_shard:
      parse_shard(text, options);
      break;
    case opt_jobs:
      options.jobs = number_option(id, text, 1, k_max_jobs);
      break;
    case opt_rules:
      options.rules = find_rule_set(text);
      if (options.rules == nullptr) {
        throw usage_error(option_name(id),
                          "expected " + rule_set_names() + ", got '" + std::string(text) + "'");
      }
      break;
    case opt_compress:
      if (text == "zstd") {
        options.compression.kind = compression::zstd;
      } else if (text == "gzip") {
        options.compression.kind = compression::gzip;
      } else {
        throw usage_error(option_name(id),
                          "expected zstd or gzip, got '" + std::string(text) + "'");
      }
      break;
    case opt_progress:
      options.progress = progress_mode::on;
      break;
    case opt_no_progress:
      options.progress = progress_mode::off;
      break;
    case opt_quiet:
      options.quiet = true;
      break;
    case opt_verbose:
      options.verbose = true;
      break;
    case opt_load: {
      std::string reason;
      if (!load_target_kind_known(std::string(text), reason)) {
        throw usage_error(option_name(id), reason);
      }
      options.load = text;
      break;
    }
    case opt_load_step:
      options.load_steps = parse_load_steps(text);
      break;
    case opt_resume:
      options.resume = true;
      break;
    case opt_load_range:
      options.load_range = number_option(id, text, 1, k_max_warehouses);
      break;
    case opt_reconnect_wait:
      options.reconnect_wait = number_option(id, text, 0, 86400);
      break;
    case opt_replace:
      options.replace = true;
      break;
    case opt_no_space_check:
      options.space_check = false;
      break;
    case opt_verify:
      options.verify = true;
      break;
    case opt_plan:
      options.plan = true;
      break;
    case opt_size:
      if (!parse_byte_size(text)) {
        throw usage_error(option_name(id),
                          "expected a number and its unit, nothing between: kB, MB, GB, TB "
                          "(powers of 1000), KiB, MiB, GiB, TiB (powers of 1024) or B, as in "
                          "100GB, got '" +
                              std::string(text) + "'");
      }
      options.size = text;
      break;
    case opt_foreign_keys:
      if (text != "yes" && text != "no") {
        throw usage_error(option_name(id), "expected yes or no, got '" + std::string(text) + "'");
      }
      options.foreign_keys = text == "yes";
      break;
    case opt_table_name:
      try {
        options.table_names.rename(text);
      } catch (const std::invalid_argument& error) {
        throw usage_error(option_name(id), error.what());
      }
      break;
    default:
      break;
  }
}

// Standard output takes one table; a compression level needs a compression within its range.
void check_output(run_options& options, std::optional<int> level) {
  if (options.verify && (!options.seed || !options.now)) {
    throw usage_error(option_name(opt_verify),
                      "needs --seed and --now, which fix the rows it compares (a run's -v line "
                      "gives both)");
  }
  if (options.plan && options.verify) {
    throw usage_error(option_name(opt_plan), "--verify writes nothing already; choose one");
  }
  if (options.verify && options.directory == k_standard_output) {
    throw usage_error(option_name(opt_verify),
                      "checks the files of a directory or a database, not standard output; "
                      "name the directory with -o");
  }
  if (options.directory == k_standard_output && options.tables.count() != 1) {
    throw usage_error(option_name(opt_output_dir), "'-' writes one table to standard output, but " +
                                                       std::to_string(options.tables.count()) +
                                                       " tables are chosen; name the one with -t");
  }
  if (!level) return;
  if (options.compression.kind == compression::none) {
    throw usage_error(option_name(opt_compress_level), "needs --compress zstd or gzip");
  }
  const int highest = max_compression_level(options.compression.kind);
  if (*level > highest) {
    throw usage_error(option_name(opt_compress_level),
                      std::string("expected a whole number from 1 to ") + std::to_string(highest) +
                          " for " +
                          (options.compression.kind == compression::zstd ? "zstd" : "gzip") +
                          ", got " + std::to_string(*level));
  }
  options.compression.level = *level;
}

// `text` as one word for a POSIX shell: as it is when it holds no character the shell reads,
// else in single quotes, or in $'...' with escapes when it holds a control character.
std::string shell_word(std::string_view text) {
  constexpr std::string_view k_plain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_/.,:=+-@%";
  if (!text.empty() && text.find_first_not_of(k_plain) == std::string_view::npos) {
    return std::string(text);
  }
  const bool control = std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  std::string word = control ? "$'" : "'";
  for (const char c : text) {
    if (control && (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\' || c == '\'')) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
      word += escape;
    } else if (!control && c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

// Options that only a load takes, and options that only files take.
void check_load_options(const std::bitset<512>& given, const run_options& options) {
  if (options.load.empty()) {
    for (const int id : {opt_load_step, opt_replace, opt_foreign_keys, opt_resume, opt_load_range,
                         opt_reconnect_wait, opt_table_name}) {
      if (given.test(static_cast<std::size_t>(id))) {
        throw usage_error(option_name(id), "only a load takes it; add --load TARGET");
      }
    }
    return;
  }
  if (options.verify) {
    for (const int id : {opt_load_step, opt_replace, opt_foreign_keys}) {
      if (given.test(static_cast<std::size_t>(id))) {
        throw usage_error(option_name(id), "--verify reads the database, it loads nothing");
      }
    }
    if (given.test(static_cast<std::size_t>(opt_table_name))) {
      throw usage_error(option_name(opt_table_name),
                        "--verify reads the tables under their own names only");
    }
  }
  for (const int id :
       {opt_output_dir, opt_tables, opt_compress, opt_compress_level, opt_no_space_check}) {
    // A verify reads the tables -t chooses.
    if (given.test(static_cast<std::size_t>(id)) && !(options.verify && id == opt_tables)) {
      throw usage_error(option_name(id),
                        "a load writes no files and loads all nine tables; "
                        "leave it out with --load");
    }
  }
}

// --size in place of -w: the largest W whose files take at most the size.
void choose_warehouses(const std::bitset<512>& given, run_options& options) {
  if (!given.test(opt_size)) return;
  if (given.test(opt_warehouses)) {
    throw usage_error(option_name(opt_size), "takes the place of -w/--warehouses; give one");
  }
  const std::uint64_t bytes = *parse_byte_size(options.size);
  const auto files_of = [&](int warehouses) {
    return estimated_files_bytes(options.tables, options.rules->name, options.compression.kind,
                                 1, warehouses);
  };
  if (files_of(k_max_warehouses + 1) <= bytes) {
    throw usage_error(option_name(opt_size),
                      "'" + options.size + "' is more than the files of the most warehouses, " +
                          std::to_string(k_max_warehouses) + " (about " +
                          byte_size_text(files_of(k_max_warehouses)) + ")");
  }
  options.warehouses = warehouses_within(bytes, options.tables, options.rules->name,
                                         options.compression.kind, k_max_warehouses);
  if (options.warehouses == 0) {
    throw usage_error(option_name(opt_size), "'" + options.size +
                                                 "' is less than the files of one warehouse "
                                                 "(about " +
                                                 byte_size_text(files_of(1)) + ")");
  }
}

}  // namespace

std::string settings_line(const run_options& options, std::uint64_t seed, std::time_t clock,
                          int jobs) {
  const std::string time_text = local_time_text(clock);
  std::string tables;
  for (std::size_t table = 0; table < k_table_count; ++table) {
    if (!options.tables.test(table)) continue;
    if (!tables.empty()) tables += ',';
    tables += k_tables[table].name;
  }
  // A load's target is shown without its password.
  const std::string destination =
      options.load.empty() ? "-o " + shell_word(options.directory)
                           : "--load " + shell_word(load_target_without_password(options.load));
  std::string line = "tpccgen " + destination + " -w " + std::to_string(options.warehouses) +
                     " -s " + std::to_string(seed) + " --now " + shell_word(time_text) +
                     " --shard " + std::to_string(options.shard_index) + "/" +
                     std::to_string(options.shard_count) +
                     (options.load.empty() || options.verify ? " -t " + tables : std::string()) +
                     " -j " + std::to_string(jobs);
  if (!options.load.empty() && !options.verify) {
    std::string steps;
    constexpr const char* k_step_names[] = {"create", "rows", "keys"};
    for (std::size_t step = 0; step < options.load_steps.size(); ++step) {
      if (options.load_steps.test(step))
        steps += std::string(steps.empty() ? "" : ",") + k_step_names[step];
    }
    line += " --load-step " + steps + (options.replace ? " --replace" : "") +
            (options.foreign_keys ? "" : " --foreign-keys no") + options.table_names.as_options() +
            (options.resume ? " --resume" : "") + " --load-range " +
            std::to_string(options.load_range);
  }
  line += " --rules " + std::string(options.rules->name);
  if (options.compression.kind != compression::none) {
    line += std::string(" --compress ") +
            (options.compression.kind == compression::zstd ? "zstd" : "gzip") +
            " --compress-level " + std::to_string(options.compression.level);
  }
  if (options.verify) line += " --verify";
  line += std::string("  # tpccgen ") + TPCCGEN_VERSION +
          (options.now ? ", clock pinned" : ", live clock from its start, pinned here");
  return line;
}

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
    return *parse_number<int>(text.substr(at, length), 0, 9999);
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

int parse_command_line(int argc, char* argv[], run_options& options, std::FILE* out,
                       std::FILE* err) {
  std::optional<int> level;  // --compress-level, checked against --compress once both are read
  opterr = 0;
  optind = 0;  // glibc: start afresh, so the parser can be called more than once
  try {
    std::bitset<512> options_given;  // the options that appear, by id
    for (;;) {
      int long_index = -1;
      const int id = getopt_long(argc, argv, k_short_options, k_long_options, &long_index);
      if (id == -1) break;
      if (id == opt_help) {
        std::fprintf(
            out, k_help, k_default_directory, k_max_warehouses, k_default_warehouses,
            help_description("comma-separated subset of: " + table_names() + " [default: all]")
                .c_str(),
            k_max_jobs, oneapi::tbb::info::default_concurrency(),
            max_compression_level(compression::zstd), max_compression_level(compression::gzip));
        return finish_text(out, err);
      }
      if (id == opt_version) {
        std::fprintf(out, "tpccgen %s\n", TPCCGEN_VERSION);
        return finish_text(out, err);
      }
      if (id == ':') throw usage_error(option_name(optopt), "missing value");
      if (id == '?') {
        const std::string given = argv[optind - 1];
        // optopt is 0 for an unknown long option, the option's id for a known long option
        // given a value it does not take, the letter for an unknown short option.
        if (optopt != 0 && given.starts_with("--")) {
          throw usage_error(option_name(optopt), "takes no value, got '" + given + "'");
        }
        throw usage_error(optopt != 0 ? std::string{'-', static_cast<char>(optopt)} : given,
                          "unknown option");
      }
      options_given.set(static_cast<std::size_t>(id));
      if (id == opt_compress_level) {
        level = number_option(id, optarg, k_min_compression_level,
                              std::max(max_compression_level(compression::zstd),
                                       max_compression_level(compression::gzip)));
        continue;
      }
      apply_option(id, optarg, options);
      // The password stays readable to other users in the process's arguments unless wiped
      // there; the options hold their own copy.
      if (id == opt_load) wipe_passwords(optarg);
    }
    if (optind < argc) {
      throw usage_error(argv[optind], "unexpected argument; tpccgen takes options only");
    }
    check_output(options, level);
    check_load_options(options_given, options);
    choose_warehouses(options_given, options);
    if (options.shard_count > options.warehouses) {
      throw usage_error(option_name(opt_shard),
                        "expected I/N with 1 <= I <= N <= W, got " +
                            std::to_string(options.shard_index) + "/" +
                            std::to_string(options.shard_count) +
                            " with W = " + std::to_string(options.warehouses));
    }
  } catch (const usage_error& error) {
    return error.report(err);
  }
  return -1;
}

}  // namespace tpccgen

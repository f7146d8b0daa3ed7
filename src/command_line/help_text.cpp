#include "command_line/help_text.h"

#include <oneapi/tbb/info.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "command_line.h"
#include "command_line/option_table.h"
#include "databases/registry.h"
#include "output/compressed.h"
#include "tables/registry.h"

namespace tpccgen::command_line {

namespace {

constexpr const char* k_help = R"(Usage: tpccgen [options]
  or:  tpccgen --combine -o DIR [options] SHARD_DIR...
Writes the tables of the TPC-C schema as CSV files, one file per table (see --tables), or
combines the files of shards written with --manifest into those of one whole run.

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
      --manifest         once every table is written, write tpccgen.manifest beside them: the
                         settings that fix their rows (seed, clock, W, rules, shard) and each
                         file's bytes and CRC-32, which --combine checks [default: the table
                         files only]
      --combine          combine the shards in the SHARD_DIRs, each written with --manifest,
                         into the files of the whole run in -o DIR (tpccgen --combine -o all
                         shard-*): refused, naming the shard, unless they are shards 1..N of
                         one data set and every file is as its shard wrote it; one header per
                         table, the rows in shard order, compressed files frame by frame,
                         each table an atomic file; takes -t, -j (tables side by side), -q,
                         --manifest and --no-space-check, its settings from the manifests
  -q, --quiet            print nothing on stdout
  -v, --verbose          print the run's settings on stderr before it starts, as options
                         that repeat it (the seed and clock included)
      --load TARGET      load the tables straight into a database instead of writing files:
                         %s. A password written in
                         TARGET is never shown and is wiped from the process's arguments
                         once read, but other users can read it there until then, and it
                         stays in the shell's history: PGPASSWORD, ~/.pgpass, MYSQL_PWD and
                         ~/.my.cnf are the safe ways to give it
      --load-step LIST   comma-separated steps of the load: create (the empty tables, out of
                         sight, and the load record: --seed, --now, -w, --rules,
                         --partitions), rows (this run's warehouses; with --shard, one shard;
                         refused when its settings differ from the record's or its warehouses
                         are in already), keys (refused until the rows of warehouses 1..W
                         are in; primary and foreign keys, statistics, then the tables take
                         their place) [default: create,rows,keys]
      --replace          let the load replace the nine tables if they exist (dropped when the
                         new ones take their place) [default: the load fails if they exist]
      --load-range N     warehouses of a table's rows that one transaction commits, with the
                         load record's row for them: what a stopped load keeps (a Galera
                         cluster's write-set limits may need fewer: the load names the range
                         that fits) [default: 10]
      --resume           go on with the load a killed or failed run left in the staging area:
                         the same command, with --resume; the ranges the record holds are not
                         sent again, settings that differ from the record's are refused. A
                         lost server or a full disk keeps the staging area for it
      --reconnect-wait S
                         a load whose server is lost waits up to S seconds for it to come
                         back, then goes on as --resume would; one that finds no connection
                         free (loads side by side took them) waits as long for one, and a
                         table refused one goes on with the sessions it has; 0: fail at once
                         [default: 60]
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
      --partitions COUNT
                         PostgreSQL: partition stock, customer, history, orders, new_orders
                         and order_line by range of warehouse into COUNT partitions of equal
                         warehouse counts (1..256, at most W; named TABLE_p1, TABLE_p2, ...),
                         each one's rows streamed and its keys built as soon as they are in,
                         side by side with the others'; the parents' keys come last and
                         take the partitions' as theirs. auto: a count from W and --jobs. A rows
                         step takes the create step's (auto: the record's), the keys step
                         the record's [default: no partitions]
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

// Where an option's description starts on each of its lines.
constexpr std::size_t k_column = 25;

// An option's description in the help: from column 25 on, broken at spaces into lines of at
// most 92 characters, each next line indented to column 25.
std::string help_description(const std::string& text) {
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

// The forms of --load's targets, each kind's as its row gives them, each line after the first
// indented to the descriptions' column.
std::string load_forms() {
  std::string forms;
  for (const database_kind& kind : database_kinds()) {
    for (const char c : kind.help) {
      forms += c;
      if (c == '\n') forms.append(k_column, ' ');
    }
  }
  return forms;
}

// Ends --help or --version: 0 once the text is out, 1 when stdout could not take it.
int finish_text(std::FILE* out, std::FILE* err) {
  if (std::fflush(out) == 0 && std::ferror(out) == 0) return 0;
  std::fprintf(err, "tpccgen: stdout: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace

int print_help(std::FILE* out, std::FILE* err) {
  std::fprintf(
      out, k_help, k_default_directory, k_max_warehouses, k_default_warehouses,
      help_description("comma-separated subset of: " + table_names() + " [default: all]").c_str(),
      k_max_jobs, oneapi::tbb::info::default_concurrency(),
      max_compression_level(compression::zstd), max_compression_level(compression::gzip),
      load_forms().c_str());
  return finish_text(out, err);
}

int print_version(std::FILE* out, std::FILE* err) {
  std::fprintf(out, "tpccgen %s\n", TPCCGEN_VERSION);
  return finish_text(out, err);
}

}  // namespace tpccgen::command_line

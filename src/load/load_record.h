// The load record: what the staging area of a direct load holds about the load, so that steps
// and shards run apart (other processes, other machines) fit together. The create step writes
// the settings that fix the rows; every run of the rows step adds, in the transaction of each
// of its sessions, the part of a table's warehouse range that session committed. The checks
// here are pure: a dialect reads the record with its own SQL and asks them.
//
// Plain values and functions; safe from any thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tpccgen {

inline constexpr std::string_view k_live_clock_from = "live from ";

// The settings that fix a load's rows: the same seed, clock, W and rules give the same rows;
// and the partitions the create step made, which every step's rows must go into.
struct load_identity {
  std::string seed;
  // The --now value; on the live clock, k_live_clock_from, the second the run started and its
  // process, so that the steps of one run (a reconnect) fit together and those of another run
  // do not.
  std::string clock;
  int warehouses = 1;
  std::string rules = "basic";
  int partitions = 0;  // the partitions of the tables keyed by warehouse; 0: none
};

// The record's settings as (name, value) pairs, in the order they are compared and stored;
// the rows' format version among them, so that rows of another format are told apart.
using record_settings = std::vector<std::pair<std::string, std::string>>;
record_settings record_settings_of(const load_identity& identity);

// Nullopt when `run` has the settings the staging area was created with; else the first that
// differs, as "staging was created with --seed 7, this run has --seed 99".
std::optional<std::string> settings_difference(const record_settings& staged,
                                               const record_settings& run);

// One session's committed share of a table's rows: part `part` of `parts` of warehouses
// first..last (0..0 for the item table, which has no warehouses). A range of a table is in
// once all its parts are.
struct committed_part {
  std::string table;
  int first = 0;
  int last = 0;
  int part = 1;
  int parts = 1;
};

// Nullopt when no committed part of a table that has warehouses shares a warehouse with
// first..last; else "warehouses 3-4 have rows in the staging area already".
std::optional<std::string> overlap_with(const std::vector<committed_part>& committed, int first,
                                        int last);

// What the keys step still lacks: empty when every table of `tables` (those with warehouses
// and "item") has whole ranges covering 1..warehouses; else "the rows of warehouses 2, 5-7
// are missing" and, for the item table, "the item table's rows are missing".
std::string missing_rows(const std::vector<committed_part>& committed,
                         const std::vector<std::string>& tables, int warehouses);

// The rows a record's whole ranges hold, table by table and warehouse by warehouse, whatever
// the bounds the ranges were sent in: a resume sends exactly the warehouses no whole range holds.
// The item table's rows are its warehouse 0.
class committed_rows {
 public:
  committed_rows() = default;
  explicit committed_rows(const std::vector<committed_part>& committed);

  // Whether a whole range holds `warehouse`'s rows of `table`.
  bool holds(const std::string& table, int warehouse) const;
  // How many whole ranges hold rows of warehouses first..last, the item table's among them
  // when first is 1.
  std::size_t ranges_within(int first, int last) const;

 private:
  // By table: the whole ranges, in order, and the warehouses they hold, as disjoint spans.
  std::map<std::string, std::vector<std::pair<int, int>>> ranges_;
  std::map<std::string, std::vector<std::pair<int, int>>> spans_;
};

// The statements that take out, before a resumed rows step of warehouses first..last, the rows
// that no whole committed range holds, of that span and of every range not whole that reaches
// into it (a range whose sessions did not all commit, rows an interrupted transaction left),
// and the record's parts of those ranges; the item table's rows too, unless whole, when the
// span starts at warehouse 1. What is left is exactly what the record's whole ranges hold.
std::vector<std::string> resume_cleanup_sql(const std::vector<committed_part>& committed, int first,
                                            int last);

// The warehouses a rows step of first..last and the settings of `run` is for.
struct rows_step {
  int first = 1;
  int last = 1;
  bool resume = false;  // goes on from the record, sending only what it lacks
  bool keys = false;    // the keys step follows in the same run
};

// What keeps a rows step from going on with the staging area, empty when nothing: settings
// that differ from the record's; unless resuming, rows of its warehouses committed already;
// when the keys follow in the same run, rows that neither the record nor the step holds.
std::string rows_refusal(const record_settings& staged,
                         const std::vector<committed_part>& committed, const load_identity& run,
                         const rows_step& step);

// What the keys step lacks, empty when nothing: missing_rows() over the nine tables and the
// warehouses the staging area was created for.
std::string keys_refusal(const record_settings& staged,
                         const std::vector<committed_part>& committed);

// The record's SQL, the same in every dialect but for the text type and the quoting of values.
// Its two tables sit beside the nine in the staging area, and go with it.
inline constexpr const char* k_record_settings_table = "tpccgen_load_record";
inline constexpr const char* k_record_ranges_table = "tpccgen_load_ranges";

// The statements that create the record's tables in the current schema or database and store
// `settings`; `literal` quotes a value as the dialect does, `text_type` is its type for names.
std::vector<std::string> record_create_sql(
    const record_settings& settings, std::string_view text_type,
    const std::function<std::string(const std::string&)>& literal);
// The statement that records one committed part; table names are the generator's own.
std::string record_part_sql(const committed_part& part);
// A query whose rows are the committed parts that keep `part` from being committed: any part
// of the same table that shares a warehouse with it, but the earlier parts of its own range,
// which its own load committed. Rows steps run at once over the same warehouses meet here.
std::string record_conflict_query(const committed_part& part);
// Queries whose rows are the record's settings (name, value) and its committed parts (table,
// first, last, part, parts).
std::string record_settings_query();
std::string record_parts_query();

// The rows of those queries, as text, read back into the record.
using text_rows = std::vector<std::vector<std::string>>;
record_settings settings_from_rows(const text_rows& rows);
std::vector<committed_part> parts_from_rows(const text_rows& rows);

}  // namespace tpccgen

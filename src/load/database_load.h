// A direct load into a database, in the three steps of --load-step: create the nine tables out
// of sight (a staging schema or database, a temporary file), stream the rows into them through
// the sinks this factory opens, then build the keys and put the tables in place in one short
// step. Each step is all or nothing: a failure, or a signal, leaves the database as it was
// before the step, and a load run whole leaves it as it was before the load.
//
// The tables' sinks are opened from several threads at once; the steps are called from one.
#pragma once

#include <bitset>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "load/load_record.h"
#include "load/table_name_map.h"
#include "load/warehouse_partitions.h"
#include "output/row_format.h"
#include "output/sink.h"
#include "tables/registry.h"

namespace tpccgen {

class progress_meter;

enum class load_step { create, rows, keys };
using load_steps = std::bitset<3>;

inline bool has_step(const load_steps& steps, load_step step) {
  return steps.test(static_cast<std::size_t>(step));
}

// --partitions auto: as many partitions as W and the jobs make worthwhile.
inline constexpr int k_auto_partitions = -1;

struct load_settings {
  std::string target;    // the --load value, as given; never printed (it may hold a password)
  load_steps steps;      // which steps this run does
  bool replace = false;  // drop the nine tables, if they exist, when the new ones take their place
  bool foreign_keys = true;  // false: the primary keys and indexes only
  bool resume = false;       // go on with the staging area a stopped load left, by its record
  table_name_map table_names;  // the names the tables are loaded under
  int jobs = 1;              // the run's worker threads; bounds the sessions per table
  int warehouses = 1;        // how many warehouses this run loads
  int first_warehouse = 1;   // this run loads warehouses first_warehouse..last_warehouse
  int last_warehouse = 1;
  int load_range = 10;       // warehouses of a table's rows one transaction commits (--load-range)
  // Seconds the load waits for a lost server to come back, or for a connection to come free.
  int reconnect_wait = 60;
  // The partitions of the tables keyed by warehouse (--partitions): 0 none, k_auto_partitions
  // auto (on a later step: the record's). Only a load of a kind that takes them is given any.
  int partitions = 0;
  load_identity identity;              // the settings that fix the rows, for the load record
  progress_meter* progress = nullptr;  // may be null
  const row_format* format = &k_csv_format;  // how the rows come as text
  // The rule set the rows are drawn by, whose tables are those of its own schema/<rules>/
  // where it has one (schema/tpcc/), else of schema/ (load/schema_sql.h).
  std::string_view rules = "basic";
};

class database_load {
 public:
  virtual ~database_load() = default;
  database_load(const database_load&) = delete;
  database_load& operator=(const database_load&) = delete;

  // A table's rows of warehouses first..last (0..0 for the item table), committed on their own
  // with the load record's row for them when the sink commits, so that a stopped load keeps
  // them; streamed on the sessions of `lane`, one of range_lanes(table). The sinks are opened
  // from several threads at once.
  virtual std::unique_ptr<table_sink> open_range(const table_entry& table, int first, int last,
                                                 std::size_t lane) = 0;
  // Before a table's first range: takes what its ranges stream on (a server load's sessions,
  // fewer when the server refuses more), which range_lanes() then counts.
  virtual void start_table(const table_entry& /*table*/) {}
  // How many ranges of a table may stream at once, each on a lane of its own sessions: one,
  // but for a table in partitions, whose partitions may each stream on their own. The ranges
  // of one partition stream one after another, on one lane.
  virtual std::size_t range_lanes(const table_entry& /*table*/) const { return 1; }
  // After every range of the table that this run sends was committed.
  virtual void table_rows_sent(const table_entry& /*table*/) {}
  // Whether a resumed load has `warehouse`'s rows of the table in already (the item table's
  // as warehouse 0), so that they are not sent again.
  bool rows_in(const std::string& table, int warehouse) const {
    return resumed_.holds(table, warehouse);
  }
  // After a failure that --resume can go on from: the staging area stays, whatever the run
  // would drop on a failure.
  void keep_staging() { keep_staging_ = true; }
  // The last warehouse of the range of rows that starts at `first`: at most `range_size`
  // warehouses, none past `last` nor past the end of the partition `first` is in.
  int range_end(int first, int range_size, int last) const {
    return partitions_.range_end(first, range_size, last);
  }
  // How many ranges of warehouses first..last a resumed load found in, for the console; 0
  // unless resuming.
  std::size_t ranges_in(int first, int last) const { return resumed_.ranges_within(first, last); }
  // The partition (from 1) that holds `warehouse`'s rows of `table`, 0 for an unpartitioned
  // table.
  int partition_holding(const table_entry& table, int warehouse) const {
    return partitions_.holding(table, warehouse);
  }

  // Before the rows: creates the nine empty tables where the rows step finds them.
  virtual void create_tables() = 0;
  // After every table's sink is committed: makes the rows of this run stick.
  virtual void commit_rows() = 0;
  // Builds the primary and foreign keys and the statistics, then puts the tables in place.
  virtual void build_keys() = 0;
  // The tables of the rows step, in rounds: each round's stream side by side, one round after
  // another, so that they fit the connections the load has. All nine at once by default.
  virtual std::vector<std::bitset<k_table_count>> table_rounds() const {
    return {std::bitset<k_table_count>().set()};
  }
  // What was loaded, for the console: "<kind> database tpcc" and what else places the tables.
  // Never holds a password.
  virtual std::string description() const = 0;

 protected:
  database_load() = default;

  // The tables keyed by warehouse are in `partitions` partitions (none when 0) of warehouses
  // 1..warehouses.
  void set_partitions(int warehouses, int partitions) {
    partitions_ = warehouse_partitions(warehouses, partitions);
  }
  int partitions() const { return partitions_.count(); }
  // Whether `warehouse` is the first, or the last, of its partition.
  bool starts_partition(int warehouse) const { return partitions_.starts_partition(warehouse); }
  bool ends_partition(int warehouse) const { return partitions_.ends_partition(warehouse); }

  // When resuming, what the record's whole ranges hold, read before any row is sent.
  committed_rows resumed_;
  bool keep_staging_ = false;

 private:
  warehouse_partitions partitions_;
};

// The load record's checks, on its rows as a dialect read them (record_settings_query(),
// record_parts_query()): throws load_error "rows: <reason>" when a rows step of `settings` may
// not go on with the staging area, "keys: <reason>" when the keys step lacks rows.
void check_rows_step(const text_rows& staged_settings, const text_rows& staged_parts,
                     const load_settings& settings);
void check_keys_step(const text_rows& staged_settings, const text_rows& staged_parts);

// Connects to the database `settings.target` names, by its kind (databases/registry.h), and
// checks that the steps asked for can run. Throws load_error.
std::unique_ptr<database_load> open_database_load(const load_settings& settings);

}  // namespace tpccgen

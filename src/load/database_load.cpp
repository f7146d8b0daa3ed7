#include "load/database_load.h"

#include <algorithm>
#include <string_view>

#include "databases/mysql/load.h"
#include "databases/postgresql/load.h"
#include "databases/postgresql/partitions.h"
#include "databases/sqlite/load.h"
#include "load/load_error.h"
#include "load/target_passwords.h"
#include "tables/registry.h"

namespace tpccgen {

load_target load_target_kind(std::string_view target) {
  if (target.starts_with("postgresql://") || target.starts_with("postgres://")) {
    return load_target::postgresql;
  }
  if (target.starts_with("mysql://")) return load_target::mysql;
  if (target.starts_with("sqlite:")) return load_target::sqlite;
  // A libpq "key=value" string: no scheme, and a '=' after its first keyword.
  if (target.find("://") == std::string_view::npos && target.find('=') != std::string_view::npos &&
      !target.starts_with("=")) {
    return load_target::postgresql;
  }
  return load_target::unknown;
}

bool load_target_kind_known(const std::string& target, std::string& reason) {
  if (load_target_kind(target) != load_target::unknown) {
    if (target == "sqlite:") {
      reason = "expected sqlite:PATH, with the database file's path";
      return false;
    }
    return true;
  }
  // The value may hold a password: it is not repeated.
  reason =
      "expected postgresql://..., postgres://..., a libpq \"key=value\" string, "
      "mysql://user[:password]@host[:port]/database, or sqlite:PATH";
  return false;
}

std::string load_target_without_password(const std::string& target) {
  switch (load_target_kind(target)) {
    case load_target::postgresql:
      return postgresql_target_without_password(target);
    case load_target::mysql:
      return without_passwords(target);
    case load_target::sqlite:
    case load_target::unknown:
      break;
  }
  return target;
}

int database_load::range_end(int first, int range_size, int last) const {
  int end = std::min(last, first + range_size - 1);
  if (partitions_ > 0) {
    const int partition = partition_of(first, partitioned_warehouses_, partitions_);
    end = std::min(
        end, partition_spans(partitioned_warehouses_, partitions_)[static_cast<std::size_t>(partition - 1)].last);
  }
  return end;
}

int database_load::partition_holding(const table_entry& table, int warehouse) const {
  if (partitions_ == 0 || partition_column(table.name).empty()) return 0;
  return partition_of(warehouse, partitioned_warehouses_, partitions_);
}

bool database_load::ends_partition(int warehouse) const {
  return partitions_ > 0 &&
         partition_of(warehouse, partitioned_warehouses_, partitions_) !=
             partition_of(warehouse + 1, partitioned_warehouses_, partitions_);
}

void check_rows_step(const text_rows& staged_settings, const text_rows& staged_parts,
                     const load_settings& settings) {
  const std::string refusal =
      rows_refusal(settings_from_rows(staged_settings), parts_from_rows(staged_parts),
                   settings.identity,
                   {.first = settings.first_warehouse,
                    .last = settings.last_warehouse,
                    .resume = settings.resume,
                    .keys = has_step(settings.steps, load_step::keys)});
  if (!refusal.empty()) throw load_error("rows: " + refusal);
}

void check_keys_step(const text_rows& staged_settings, const text_rows& staged_parts) {
  const std::string missing =
      keys_refusal(settings_from_rows(staged_settings), parts_from_rows(staged_parts));
  if (!missing.empty())
    throw load_error("keys: " + missing + ": run --load-step rows for them first");
}

std::unique_ptr<database_load> open_database_load(const load_settings& settings) {
  switch (load_target_kind(settings.target)) {
    case load_target::postgresql:
      return open_postgresql_load(settings);
    case load_target::mysql:
      return open_mysql_load(settings);
    case load_target::sqlite:
      return open_sqlite_load(settings);
    case load_target::unknown:
      break;
  }
  throw load_error("connect: unknown kind of database");
}

}  // namespace tpccgen

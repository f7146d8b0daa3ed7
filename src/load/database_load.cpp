#include "load/database_load.h"

#include "databases/registry.h"
#include "load/load_error.h"
#include "tables/registry.h"

namespace tpccgen {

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
  const database_kind* kind = find_database_kind(settings.target);
  if (kind == nullptr) throw load_error("connect: unknown kind of database");
  return kind->open_load(settings);
}

}  // namespace tpccgen

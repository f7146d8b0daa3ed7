// The one list of the kinds of database a --load value may name. Each row gives what the rest
// of the program needs of a kind: the form of its targets (how a --load value is known as one,
// how it is shown without a password), opening a load and opening a reader for --verify, its
// size once loaded for --plan, and the options it refuses. The load, --verify, --plan and the
// command line read these rows and name no database; adding a kind is its folder and its row.
// Constant; safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tpccgen {

class database_load;
class database_reader;
struct load_settings;

// A kind's size once loaded with its keys, under one rule set: its bytes per warehouse, and the
// rest (the item table, each table's own overhead).
struct database_size {
  std::string_view rules;
  double warehouse_bytes;
  double item_bytes;
};

// An option a load into the kind refuses, and why.
struct refused_option {
  std::string_view option;  // "--partitions", as the command line spells it
  std::string_view reason;
};

struct database_kind {
  std::string_view name;  // "postgresql": what a load of this kind is known by
  // What its targets start with ("mysql://"); no two kinds share one.
  std::span<const std::string_view> schemes;
  // Whether a target that starts with no kind's scheme is one of this kind's (a libpq
  // "key=value" string); null when every target of the kind has its scheme.
  bool (*names_schemeless)(std::string_view target);
  // Its targets' forms as an error lists what is expected: "mysql://user@host/database".
  std::string_view forms;
  // Its targets' forms as --help lists them, where to find a password, and what comes before
  // the next kind's: its lines as --help breaks them, by '\n' (the next line is indented).
  std::string_view help;
  // Why a target of its scheme still names no database ("sqlite:" names no file), or an empty
  // view when it names one; null when every such target names one.
  std::string_view (*malformed)(std::string_view target);
  // The target for showing, any password left out; null when the kind's targets hold none.
  std::string (*without_password)(const std::string& target);
  // Connects and checks that the steps asked for can run. Throws load_error.
  std::unique_ptr<database_load> (*open_load)(const load_settings& settings);
  // Connects for reading only. Throws load_error.
  std::unique_ptr<database_reader> (*open_reader)(const std::string& target);
  // A server: the one its sizes were measured on ("PostgreSQL 15"). Empty for an embedded
  // database, a file on this machine.
  std::string_view measured_on;
  // An embedded database: the path of the file a target names. Null for a server.
  std::string (*file_of)(std::string_view target);
  std::span<const database_size> sizes;  // one per rule set
  std::span<const refused_option> refused;
};

// Every kind, in the order an error lists their forms.
std::span<const database_kind> database_kinds();

// The kind whose target `target` is, by its form alone: by its scheme, else by a kind's
// schemeless form; null when it is no kind's.
const database_kind* find_database_kind(std::string_view target);

// Whether `target` is a --load value of a known kind that names a database; the reason when
// it is not, which never repeats the value (it may hold a password).
bool database_target_known(std::string_view target, std::string& reason);

// `target` with any password left out, for showing (as its kind shows it; a target of no kind
// as it is).
std::string target_without_password(const std::string& target);

// About how many bytes a database of `kind` takes once loaded with its keys, for warehouses
// first..last, the item table's only when first is 1, under the rule set named `rules`; 0 for
// a rule set it has no size for. REQUIRES: 1 <= first <= last.
std::uint64_t estimated_database_bytes(const database_kind& kind, std::string_view rules,
                                       int first, int last);

}  // namespace tpccgen

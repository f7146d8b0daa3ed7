# Shared by the load-* commands (sourced, not run): the table list, argument checks and the
# list of files to load. Needs bash; the caller has set -euo pipefail.
#
# Each loader writes file paths into commands that the database client reads (psql's \copy,
# sqlite3's .import, MySQL's LOAD DATA), so a path must not be able to end its quoted string
# or its line there: load_files accepts only paths without quotes, backslashes and control
# characters, and makes every path absolute, so no path can start with the '|' or '~' that
# some clients read as a command or a home directory.

load_name=${0##*/}
load_schema_dir=$(cd "$(dirname "$(readlink -f "$0")")/../schema" && pwd -P)
# The DDL of the tables and their keys for the files' rule set (see load_set_rules).
load_tables_dir=$load_schema_dir
load_rules=basic

# In the order they are loaded; parents before children, so a foreign key added after the
# load finds its parent rows in place.
load_tables=(warehouse item stock district customer history orders new_orders order_line)

load_die() {
  printf '%s: %s\n' "$load_name" "$*" >&2
  exit 1
}

load_usage_error() {
  printf '%s: %s\n' "$load_name" "$1" >&2
  printf "Try '%s --help' for more information.\n" "$load_name" >&2
  exit 2
}

# load_set_rules RULES: the rule set the files were written with, as tpccgen's --rules: basic
# (the default) or tpcc, whose DDL is in schema/tpcc/.
load_set_rules() {
  load_rules=$1
  case $1 in
    basic) load_tables_dir=$load_schema_dir ;;
    tpcc) load_tables_dir=$load_schema_dir/tpcc ;;
    *) load_usage_error "--rules: expected basic or tpcc, got '$1'" ;;
  esac
}

# load_set_foreign_keys yes|no: whether the load builds the foreign keys (--foreign-keys).
load_foreign_keys=yes
load_set_foreign_keys() {
  case $1 in
    yes | no) load_foreign_keys=$1 ;;
    *) load_usage_error "--foreign-keys: expected yes or no, got '$1'" ;;
  esac
}

# The names the tables are loaded under (--table-name TABLE=NAME), as tpccgen's --table-name
# takes them: NAME is letters, digits and '_', not first a digit, at most 40 characters, not
# starting with tpccgen_, and no other table's name in any case. The files keep their names.
declare -A load_table_names=()
for load_table in "${load_tables[@]}"; do load_table_names[$load_table]=$load_table; done
unset load_table
load_set_table_name() {
  local table=${1%%=*} name=${1#*=} other
  [[ $1 == *=* ]] || load_usage_error "--table-name: expected TABLE=NAME, got '$1'"
  [[ -n $table && -n ${load_table_names[$table]+set} ]] ||
    load_usage_error "--table-name: no table '$table': expected one of ${load_tables[*]}"
  [[ ${load_table_names[$table]} == "$table" ]] ||
    load_usage_error "--table-name: $table is renamed twice"
  local LC_ALL=C
  [[ $name =~ ^[A-Za-z_][A-Za-z0-9_]{0,39}$ ]] ||
    load_usage_error "--table-name: expected a name of letters, digits and '_', not first a digit, at most 40 characters, got '$name'"
  [[ ${name,,} != tpccgen_* ]] ||
    load_usage_error "--table-name: '$name': names that start with tpccgen_ are the load's own"
  for other in "${load_tables[@]}"; do
    [[ $other == "$table" || ${load_table_names[$other],,} != "${name,,}" ]] ||
      load_usage_error "--table-name: '$name' is the name of the $other table already"
  done
  load_table_names[$table]=$name
}

# load_table_identifier TABLE QUOTE: TABLE's name for SQL, between QUOTEs when renamed.
load_table_identifier() {
  local name=${load_table_names[$1]}
  if [[ $name == "$1" ]]; then printf '%s' "$name"; else printf '%s%s%s' "$2" "$name" "$2"; fi
}

# load_sql FILE QUOTE: prints the statements of one of the schema's SQL files (each ended by
# ';' at the end of a line) without their comments; with --foreign-keys no, without the
# foreign keys: an ALTER TABLE that adds one is left out, and so is each item of a CREATE
# TABLE's column list that declares one. A renamed table's name, and each name that starts
# with it and '_' (its keys and indexes), take the new name, between QUOTEs; quoted strings
# and names stay as they are.
load_sql() {
  local renames='' table
  for table in "${load_tables[@]}"; do
    [[ ${load_table_names[$table]} == "$table" ]] ||
      renames+="$table=${load_table_names[$table]} "
  done
  "${AWK:-awk}" -v foreign_keys="$load_foreign_keys" -v renames="$renames" -v quote="$2" '
    BEGIN {
      count = split(renames, pairs, " ")
      for (i = 1; i <= count; i++) {
        split(pairs[i], pair, "=")
        renamed[pair[1]] = pair[2]
      }
    }
    function with_names(text,    out, c, end, word, table, rest) {
      out = ""
      while (text != "") {
        c = substr(text, 1, 1)
        if (c == "\047" || c == "\"" || c == "`") {
          end = index(substr(text, 2), c) + 1
          if (end == 1) end = length(text)
          out = out substr(text, 1, end)
          text = substr(text, end + 1)
        } else if (match(text, /^[A-Za-z0-9_]+/)) {
          word = substr(text, 1, RLENGTH)
          text = substr(text, RLENGTH + 1)
          for (table in renamed) {
            rest = substr(word, length(table) + 1)
            if (substr(word, 1, length(table)) == table && (rest == "" || rest ~ /^_/)) {
              word = quote renamed[table] rest quote
              break
            }
          }
          out = out word
        } else {
          out = out c
          text = substr(text, 2)
        }
      }
      return out
    }
    function without_foreign_keys(statement,    first, last, depth, start, i, c, item, kept) {
      first = index(statement, "(")
      last = length(statement)
      while (last > first && substr(statement, last, 1) != ")") last--
      if (first == 0 || last <= first) return statement
      kept = ""
      depth = 0
      start = first + 1
      for (i = first + 1; i <= last; i++) {
        c = substr(statement, i, 1)
        if (c == "(") depth++
        if (c == ")" && i != last) depth--
        if ((c == "," && depth == 0) || i == last) {
          item = substr(statement, start, i - start)
          if (item !~ /FOREIGN KEY/) kept = kept (kept == "" ? "" : ",") item
          start = i + 1
        }
      }
      return substr(statement, 1, first) kept substr(statement, last)
    }
    { sub(/--.*/, "") }
    /^[[:space:]]*$/ { next }
    {
      statement = statement $0 "\n"
      if ($0 !~ /;[[:space:]]*$/) next
      if (foreign_keys == "no") {
        if (statement ~ /^[[:space:]]*ALTER TABLE/ && statement ~ /FOREIGN KEY/) statement = ""
        if (statement ~ /^[[:space:]]*CREATE TABLE/) statement = without_foreign_keys(statement)
      }
      printf "%s", (count ? with_names(statement) : statement)
      statement = ""
    }
  ' "$1"
}

# Fails unless the path can be quoted safely in the clients' commands.
load_check_path() {
  local LC_ALL=C
  case $1 in
    *[[:cntrl:]\'\\]*)
      load_die "$1: a path with a single quote, a backslash or a control character cannot be" \
        "loaded safely; rename it or use a symbolic link"
      ;;
  esac
}

# load_table_file DIR TABLE: prints the path of TABLE's file in DIR, TABLE.csv or one compressed
# by tpccgen --compress (TABLE.csv.zst, TABLE.csv.gz), or nothing when there is none. More than
# one, or one whose decompressor is missing, is an error.
load_table_file() {
  local dir=$1 table=$2 suffix found=()
  for suffix in .csv .csv.zst .csv.gz; do
    [[ -f $dir/$table$suffix ]] && found+=("$dir/$table$suffix")
  done
  ((${#found[@]} <= 1)) ||
    load_die "$dir: more than one file of the $table table (${found[*]##*/}); keep one"
  ((${#found[@]} == 1)) || return 0
  [[ -r ${found[0]} ]] || load_die "${found[0]}: not readable"
  case ${found[0]} in
    *.zst) command -v zstd >/dev/null || load_die "${found[0]}: zstd not found (apt-get install zstd)" ;;
    *.gz) command -v gzip >/dev/null || load_die "${found[0]}: gzip not found (apt-get install gzip)" ;;
  esac
  printf '%s\n' "${found[0]}"
}

# load_files DIR...: sets load_file_tables and load_file_paths to the table files present in
# the directories, table by table in load_tables order, directories in the order given. Every
# directory must hold at least one table file (a shard other than the first has no item.csv).
# Each path is also exported as LOAD_FILE_<index>, for load_read_command.
load_files() {
  load_file_tables=()
  load_file_paths=()
  local dirs=() dir absolute table found path i
  for dir in "$@"; do
    [[ -d $dir ]] || load_die "$dir: not a directory"
    absolute=$(cd -- "$dir" && pwd) || load_die "$dir: cannot enter the directory"
    load_check_path "$absolute"
    found=0
    for table in "${load_tables[@]}"; do
      path=$(load_table_file "$absolute" "$table") || exit 1
      [[ -z $path ]] || found=1
    done
    ((found)) || load_die "$dir: no table file (warehouse.csv, item.csv, ...) in the directory"
    dirs+=("$absolute")
  done
  for table in "${load_tables[@]}"; do
    for dir in "${dirs[@]}"; do
      path=$(load_table_file "$dir" "$table") || exit 1
      if [[ -n $path ]]; then
        load_file_tables+=("$table")
        load_file_paths+=("$path")
      fi
    done
  done
  for i in "${!load_file_paths[@]}"; do export "LOAD_FILE_$i=${load_file_paths[i]}"; done
}

# load_is_compressed PATH: true for a .csv.zst or .csv.gz file.
load_is_compressed() { [[ $1 == *.zst || $1 == *.gz ]]; }

# load_read PATH: writes the CSV text of PATH on stdout, decompressed when it is compressed.
load_read() {
  case $1 in
    *.zst) zstd -dcq -- "$1" ;;
    *.gz) gzip -dc -- "$1" ;;
    *) cat -- "$1" ;;
  esac
}

# load_read_command I: a command for sh that writes the CSV text of load_file_paths[I] on
# stdout, for a client that runs a program (psql's FROM PROGRAM, sqlite3's '|'). The path
# reaches it through the variable LOAD_FILE_I that load_files exported, so no character of
# the path is ever read by a shell or a client's command language.
load_read_command() {
  local tool
  case ${load_file_paths[$1]} in
    *.zst) tool='zstd -dcq' ;;
    *.gz) tool='gzip -dc' ;;
    *) tool=cat ;;
  esac
  printf '%s -- "$LOAD_FILE_%d"' "$tool" "$1"
}

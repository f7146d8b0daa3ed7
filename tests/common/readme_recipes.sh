# Reading the README's recipes for a test that runs them as written (sourced): the caller sets
# readme to the README's path and defines fail.

# The first fenced block after the first line holding $1.
block_after() {
  awk -v marker="$1" '
    !found && index($0, marker) { found = 1; next }
    found && !inside && /^```/ { inside = 1; next }
    inside && /^```/ { exit }
    inside { print }' "$readme"
}

# Replaces $2 by $3 in $1, failing when $2 is not there (the README changed: mend the test).
substitute() {
  [[ $1 == *"$2"* ]] || fail "the README's recipe no longer holds '$2': $1"
  printf '%s' "${1//"$2"/"$3"}"
}

# substitute for each pair after $1 in turn: $2 by $3, $4 by $5, ...
substitute_each() {
  local text=$1
  shift
  while (($# >= 2)); do
    text=$(substitute "$text" "$1" "$2")
    shift 2
  done
  printf '%s' "$text"
}

# The command of the first fenced block after the first line holding $1, shown as typed at a
# prompt: its first line without the "$ ".
prompt_command_after() {
  block_after "$1" | sed -n '1s/^\$ //p'
}

# bash completion for tpccgen. The options and the table names are read from the program's own
# --help, so that they follow the program; -t completes table names after each comma, options
# taking a directory (DIR) complete directories, other values nothing.

_tpccgen_help() {
  # "--help" once per shell: the program's path may change between calls, so key it.
  if [[ ${_tpccgen_help_of-} != "$1" ]]; then
    _tpccgen_help_text=$("$1" --help 2>/dev/null)
    _tpccgen_help_of=$1
  fi
}

_tpccgen() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  COMPREPLY=()
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  _tpccgen_help "${COMP_WORDS[0]}"
  local help=$_tpccgen_help_text

  # The value an option line gives: "  -o, --output-dir DIR   ..." -> DIR.
  local value=
  if [[ $prev =~ ^--?[A-Za-z][A-Za-z-]*$ ]]; then
    value=$(printf '%s\n' "$help" |
      sed -nE "s/^ +(-[A-Za-z], )?(--[a-z-]+, )*(${prev//-/\\-})(, --[a-z-]+)* ([A-Z][A-Z/]*) .*/\\5/p" |
      head -n 1)
  fi
  case $value in
    DIR)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      compopt -o filenames 2>/dev/null
      return
      ;;
    LIST)
      # The table names: the words between "subset of:" and "[default" in the help.
      local tables done=${cur%"${cur##*,}"} last=${cur##*,}
      tables=$(printf '%s\n' "$help" | tr '\n' ' ' |
        sed -nE 's/.*subset of:([a-z_, ]*)\[default.*/\1/p' | tr -d ',')
      mapfile -t COMPREPLY < <(compgen -P "$done" -W "$tables" -- "$last")
      compopt -o nospace 2>/dev/null
      return
      ;;
    ?*) return ;;
  esac

  if [[ $cur == -* || -z $cur ]]; then
    local options
    options=$(printf '%s\n' "$help" | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z-]*' | tr -d ' ,' | sort -u)
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  fi
}
complete -F _tpccgen tpccgen

# bash completion for tpccgen. Everything is read from the program itself, so that it follows
# the program: the options from --help; an option's choices (table names after -t, after each
# comma; the rules; the compressions) from the usage error that an empty value gets; options
# taking a directory (DIR) complete directories, and so do the shards' directories that
# --combine takes; other values nothing.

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
      sed -nE "s/^ +(-[A-Za-z], )?(--[a-z-]+, )*(${prev//-/\\-})(, --[a-z-]+)* ([A-Z][A-Z/]*)( .*)?$/\\5/p" |
      head -n 1)
  fi
  case $value in
    "") ;;
    DIR)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      compopt -o filenames 2>/dev/null
      return
      ;;
    *)
      # The choices, as the program's usage error for an empty value names them: "expected
      # a comma-separated list of a, b, c" or "expected a or b, got ''". A usage error stops
      # the program before it touches anything.
      local expected choices
      expected=$("${COMP_WORDS[0]}" "$prev" '' 2>&1 >/dev/null | head -n 1)
      if [[ $expected =~ expected\ a\ comma-separated\ list\ of\ ([a-z0-9_, ]+)$ ]]; then
        choices=${BASH_REMATCH[1]//,/}
        local done=${cur%"${cur##*,}"} last=${cur##*,}
        mapfile -t COMPREPLY < <(compgen -P "$done" -W "$choices" -- "$last")
        compopt -o nospace 2>/dev/null
      elif [[ $expected =~ expected\ ([a-z0-9_]+(\ or\ [a-z0-9_]+)+),\ got ]]; then
        choices=${BASH_REMATCH[1]// or / }
        mapfile -t COMPREPLY < <(compgen -W "$choices" -- "$cur")
      fi
      return
      ;;
  esac

  # A word that is no option's value is one of the shards' directories of --combine.
  if [[ $cur != -* && " ${COMP_WORDS[*]} " == *" --combine "* ]]; then
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    compopt -o filenames 2>/dev/null
    return
  fi
  if [[ $cur == -* || -z $cur ]]; then
    local options
    options=$(printf '%s\n' "$help" | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z-]*' | tr -d ' ,' | sort -u)
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  fi
}
complete -F _tpccgen tpccgen

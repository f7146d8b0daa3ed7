#!/usr/bin/env bash
# What `cmake --install` puts under a prefix, checked there and nowhere else: the program runs;
# a load command found through bin/ loads a run with the schema under share/tpccgen; the manual
# page renders with every option of --help, its sections, and examples that the README gives;
# the bash completion offers every option of --help, the table names after -t, the rule sets
# after --rules and only directories after -o.
#
# Usage:
#   installed_tree.sh --stage BUILD_DIR SOURCE_DIR   installs BUILD_DIR into a temporary
#                                                    DESTDIR with prefix /usr, checks it there
#   installed_tree.sh --installed SOURCE_DIR         checks what the system has in /usr
set -euo pipefail

failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case ${1-} in
  --stage)
    build_dir=$2 source_dir=$3
    DESTDIR=$work/stage cmake --install "$build_dir" --prefix /usr >/dev/null
    root=$work/stage/usr
    ;;
  --installed)
    source_dir=$2
    root=/usr
    ;;
  *)
    echo "usage: $0 --stage BUILD_DIR SOURCE_DIR | --installed SOURCE_DIR" >&2
    exit 2
    ;;
esac

bin=$root/bin
share=$root/share
for file in "$bin/tpccgen" "$share/bash-completion/completions/tpccgen" \
  "$share/tpccgen/schema/postgresql.sql" "$share/tpccgen/schema/sqlite-keys.sql" \
  "$share/tpccgen/scripts/load-common.sh" "$share/tpccgen/slurm/submit-common.sh"; do
  [[ -f $file ]] || fail "$file: not installed"
done
for command in generate.sbatch load.sbatch submit-generate submit-load; do
  [[ -x $share/tpccgen/slurm/$command ]] || fail "$share/tpccgen/slurm/$command: not installed"
done
for command in load-postgresql load-sqlite load-mysql; do
  [[ -x $bin/tpccgen-$command ]] || fail "$bin/tpccgen-$command: not installed"
done

# The program and a load command, from a directory outside the checkout.
mkdir "$work/out"
(cd "$work" && TZ=UTC "$bin/tpccgen" -w 1 -o out -s 7 --now "2027-01-01 00:00:00" >stdout) ||
  fail "installed tpccgen -w 1 failed"
grep -qx 'Data generation completed.' "$work/stdout" || fail "no completion line"
if (cd "$work" && "$bin/tpccgen-load-sqlite" tpcc.db out >/dev/null); then
  [[ $(sqlite3 "$work/tpcc.db" 'SELECT count(*) FROM customer') == 30000 ]] ||
    fail "installed tpccgen-load-sqlite: wrong customer count"
else
  fail "installed tpccgen-load-sqlite failed"
fi

help=$("$bin/tpccgen" --help)
options=$(grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z-]*' <<<"$help" | tr -d ' ,' | sort -u)
[[ $(wc -l <<<"$options") -ge 20 ]] || fail "too few options read from --help: $options"

# The manual page, in the stage; a system's own may be left out by its dpkg settings.
page=$share/man/man1/tpccgen.1.gz
if [[ -f $page ]]; then
  shown=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
  for option in $options; do
    grep -qE -- "(^|[ ,])$option([ ,=]|$)" <<<"$shown" || fail "man page: no $option"
  done
  # Each option's entry heads its own paragraph: the help text keeps two spaces or a line
  # between an option and its description, or the page runs them together.
  while IFS= read -r heading; do
    [[ $heading =~ ^\ {7}(-[A-Za-z],\ )?--?[A-Za-z][A-Za-z-]*(\ [A-Z][A-Z/]*)?(,\ --[a-z-]+)*$ ]] ||
      fail "man page: an option's entry runs into its description: $heading"
  done < <(sed -n '/^DESCRIPTION$/,/^[A-Z]/p' <<<"$shown" | grep -E '^ {7}-')
  for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' FILES ENVIRONMENT EXAMPLES; do
    grep -qx "$section" <<<"$shown" || fail "man page: no section $section"
  done
  grep -qE '^ +TZ ' <<<"$shown" || fail "man page: TZ not described"
  examples=$(sed -n '/^EXAMPLES$/,/^[A-Z]/p' <<<"$shown" | sed -nE 's/^ +(tpccgen .*[^ ]) *$/\1/p')
  [[ -n $examples ]] || fail "man page: no example"
  while IFS= read -r example; do
    grep -qF -- "$example" "$source_dir/README.md" || fail "man page example not in README: $example"
  done <<<"$examples"
elif [[ $root != /usr ]]; then
  fail "$page: not installed"
fi

# The completion, in a shell of its own, with the installed program first on PATH.
mkdir "$work/complete" "$work/complete/dir_a" && touch "$work/complete/file_b"
complete_words() {
  PATH=$bin:$PATH bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _tpccgen; printf "%s\n" "${COMPREPLY[@]}"' _ "$share/bash-completion/completions/tpccgen" "$@"
}
offered=$(complete_words tpccgen "" | sort -u)
[[ $offered == "$options" ]] || fail "completion offers: $offered; --help has: $options"
tables=$(complete_words tpccgen -t "" | sort | tr '\n' ' ')
[[ $tables == "customer district history item new_orders order_line orders stock warehouse " ]] ||
  fail "completion after -t: $tables"
[[ $(complete_words tpccgen --tables stock,cu) == stock,customer ]] ||
  fail "completion after a comma: $(complete_words tpccgen --tables stock,cu)"
[[ $(complete_words tpccgen --rules "" | tr '\n' ' ') == "basic tpcc " ]] ||
  fail "completion after --rules: $(complete_words tpccgen --rules "")"
[[ $(complete_words tpccgen -o "$work/complete/") == "$work/complete/dir_a" ]] ||
  fail "completion after -o: $(complete_words tpccgen -o "$work/complete/")"
[[ $(complete_words tpccgen --combine -o all "$work/complete/") == "$work/complete/dir_a" ]] ||
  fail "completion of --combine's directories: $(complete_words tpccgen --combine -o all "$work/complete/")"

((failures == 0)) || exit 1
echo "installed tree under $root: ok"

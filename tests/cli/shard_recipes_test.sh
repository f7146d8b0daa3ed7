#!/usr/bin/env bash
# The README's recipes for many machines, run or compared as the README gives them: the GNU
# parallel recipe runs with local jobs (-S :) on a small data set, and the recipe that makes
# one set of files of its shards gives exactly the files of one whole run; the Slurm and
# Kubernetes recipes give the same tpccgen command line as the parallel one.
#
# Usage: shard_recipes_test.sh TPCCGEN_BINARY SOURCE_DIR
set -euo pipefail
tpccgen=$(readlink -f "$1")
readme=$2/README.md

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}

# The first fenced block after the first line holding $1.
block_after() {
  awk -v marker="$1" '
    !found && index($0, marker) { found = 1; next }
    found && !inside && /^```/ { inside = 1; next }
    inside && /^```/ { exit }
    inside { print }' "$readme"
}

# Replaces $2 by $3 in $1, failing when $2 is not there (the README changed: mend this test).
substitute() {
  [[ $1 == *"$2"* ]] || fail "the README's recipe no longer holds '$2': $1"
  printf '%s' "${1//"$2"/"$3"}"
}

parallel_recipe=$(block_after "GNU parallel over ssh")
combine_recipe=$(block_after "To make one set of files instead")
slurm_recipe=$(block_after "A Slurm job array")
kubernetes_recipe=$(block_after "A Kubernetes Indexed Job")
[[ -n $parallel_recipe && -n $combine_recipe && -n $slurm_recipe && -n $kubernetes_recipe ]] ||
  fail "a recipe is missing from the README"

# The parallel recipe, with local jobs, a small W and three shards, into a scratch directory.
recipe=$(substitute "$parallel_recipe" "-S host1,host2,host3" "-S :")
recipe=$(substitute "$recipe" "/data/tpcc" "$work/data")
recipe=$(substitute "$recipe" "seq 1 40" "seq 1 3")
recipe=$(substitute "$recipe" "/40" "/3")
recipe=$(substitute "$recipe" "-w 10000" "-w 3")
mkdir -p "$work/bin" "$work/home/.parallel"
ln -s "$tpccgen" "$work/bin/tpccgen"
touch "$work/home/.parallel/will-cite"
export PATH=$work/bin:$PATH HOME=$work/home TZ=UTC
bash -c "set -euo pipefail; $recipe" || fail "the parallel recipe failed: $recipe"
for i in 1 2 3; do
  [[ -f $work/data/shard-$i/customer.csv ]] || fail "shard $i wrote no customer.csv"
done

combine=$(substitute "$combine_recipe" "seq 1 40" "seq 1 3")
(cd "$work/data" && bash -c "set -uo pipefail; $combine") || fail "the combining recipe failed"
mkdir "$work/whole"
tpccgen -q -w 3 -s 42 --now "2027-01-01 00:00:00" -o "$work/whole"
for table in warehouse item stock district customer history orders new_orders order_line; do
  cmp "$work/whole/$table.csv" "$work/data/all/$table.csv" ||
    fail "$table.csv of the combined shards differs from the whole run's"
done

# The same command line in every recipe, whatever names the shard and its directory.
command_of() {
  grep -oE 'tpccgen -[^'"'"']*' <<<"$1" | head -n 1 |
    sed -E 's#--shard [^ /]+/#--shard I/#; s# -o .*$##'
}
expected=$(command_of "$parallel_recipe")
[[ $expected == *"--shard I/40"* ]] || fail "no shard option in the parallel recipe: $expected"
for name in slurm kubernetes; do
  recipe_var=${name}_recipe
  got=$(command_of "${!recipe_var}")
  [[ $got == "$expected" ]] || fail "the $name recipe runs '$got', the parallel one '$expected'"
done
grep -q -- '--array=1-40' <<<"$slurm_recipe" || fail "the Slurm array is not 1-40"
grep -q 'JOB_COMPLETION_INDEX + 1' <<<"$kubernetes_recipe" ||
  fail "the Kubernetes recipe does not number shards from 1"
echo "shard recipes: ok"

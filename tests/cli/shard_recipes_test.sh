#!/usr/bin/env bash
# The README's recipes for many machines, run or compared as the README gives them: the GNU
# parallel recipe runs with local jobs (-S :) on a small data set, with one shard made to fail,
# which the combine recipe then refuses, and run again with --resume-failed; the combine then
# gives exactly the files of one whole run; the Kubernetes recipe gives the same tpccgen command
# line as the parallel one. (tests/slurm runs the Slurm recipe on a cluster.)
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

# shellcheck source=tests/common/readme_recipes.sh
source "$2/tests/common/readme_recipes.sh"

parallel_recipe=$(block_after "GNU parallel over ssh")
combine_recipe=$(block_after "with every shard's directory on one machine")
kubernetes_recipe=$(block_after "A Kubernetes Indexed Job")
[[ -n $parallel_recipe && -n $combine_recipe && -n $kubernetes_recipe ]] ||
  fail "a recipe is missing from the README"

# The parallel recipe, with local jobs, a small W and three shards, into a scratch directory.
recipe=$(substitute_each "$parallel_recipe" "-S host1,host2,host3" "-S :" "/data/tpcc" "$work/data" \
  "seq 1 40" "seq 1 3" "/40" "/3" "-w 10000" "-w 3")
mkdir -p "$work/bin" "$work/home/.parallel" "$work/data"
ln -s "$tpccgen" "$work/bin/tpccgen"
touch "$work/home/.parallel/will-cite"
export PATH=$work/bin:$PATH HOME=$work/home TZ=UTC
cd "$work"
# Shard 2 fails: a file stands where its directory goes. parallel says how many failed.
touch "$work/data/shard-2"
status=0
bash -c "set -euo pipefail; $recipe" 2>/dev/null || status=$?
((status == 1)) || fail "with shard 2 failing, the parallel recipe exited $status, expected 1"
[[ -f $work/data/shard-1/tpccgen.manifest && -f $work/data/shard-3/tpccgen.manifest ]] ||
  fail "the shards that did not fail have no manifest"
# The combine refuses the set without shard 2.
output=$(cd "$work/data" && bash -c "set -euo pipefail; ${combine_recipe//\/data\/tpcc/$work/data}" 2>&1) &&
  fail "the combine recipe succeeded with shard 2 missing"
[[ $output == *'shard-2/tpccgen.manifest: Not a directory'* ]] ||
  fail "the combine recipe did not name the missing shard: $output"
rm "$work/data/shard-2"
rerun=$(substitute "$recipe" "--joblog shards.log" "--joblog shards.log --resume-failed")
bash -c "set -euo pipefail; $rerun" || fail "the rerun of the failed shard failed: $rerun"
[[ $(grep -c 'shard-' "$work/shards.log") == 4 ]] ||
  fail "the rerun ran other shards than the failed one: $(<"$work/shards.log")"

combine=${combine_recipe//\/data\/tpcc/$work/data}
bash -c "set -euo pipefail; $combine" >/dev/null || fail "the combine recipe failed: $combine"
mkdir "$work/whole"
tpccgen -q -w 3 -s 42 --now "2027-01-01 00:00:00" -o "$work/whole"
for table in warehouse item stock district customer history orders new_orders order_line; do
  cmp "$work/whole/$table.csv" "$work/data/all/$table.csv" ||
    fail "$table.csv of the combined shards differs from the whole run's"
done

# The same command line in the Kubernetes recipe, whatever names the shard and its directory.
command_of() {
  grep -oE 'tpccgen -[^'"'"']*' <<<"$1" | head -n 1 |
    sed -E 's#--shard [^ /]+/#--shard I/#; s# -o .*$##'
}
expected=$(command_of "$parallel_recipe")
[[ $expected == *"--shard I/40 --manifest"* ]] ||
  fail "no shard option or manifest in the parallel recipe: $expected"
got=$(command_of "$kubernetes_recipe")
[[ $got == "$expected" ]] || fail "the Kubernetes recipe runs '$got', the parallel one '$expected'"
grep -q 'JOB_COMPLETION_INDEX + 1' <<<"$kubernetes_recipe" ||
  fail "the Kubernetes recipe does not number shards from 1"
echo "shard recipes: ok"

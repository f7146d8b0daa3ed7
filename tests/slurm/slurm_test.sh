#!/usr/bin/env bash
# The Slurm recipe of scripts/slurm/ run as the README gives it, on a one-host cluster that the
# fixture cases start and stop (slurm_cluster.sh):
#   start     starts the cluster in STATE_DIR                    (FIXTURES_SETUP slurm)
#   stop      stops it and removes STATE_DIR                     (FIXTURES_CLEANUP slurm)
#   generate  the README's submit-generate writes a data set in shards as a job array (3 shards
#             of W = 3 for its 40 of W = 10000), one task made to fail:
#             the task is FAILED with exit status 1, the combine the wrapper prints refuses the
#             shards, the task run again by the command the wrapper prints gives the same
#             bytes, and the shards combined are the one-process run's files
# The direct load's recipe runs against the database tests' PostgreSQL server
# (tests/db/slurm_load_test.sh).
#
# Usage: slurm_test.sh TPCCGEN_BINARY SOURCE_DIR STATE_DIR CASE
set -euo pipefail
tpccgen=$(readlink -f "$1")
source_dir=$2
state=$3
case_name=$4
failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}
# shellcheck source=tests/slurm/slurm_cluster.sh
source "$(dirname "$0")/slurm_cluster.sh"
# shellcheck source=tests/common/readme_recipes.sh
source "$source_dir/tests/common/readme_recipes.sh"
readme=$source_dir/README.md

# The case's own directory, on PATH the program as the jobs run it; the jobs take the
# submitter's environment.
slurm_case_setup() {
  work=$state/cases/$case_name
  rm -rf "$work"
  mkdir -p "$work/bin"
  ln -s "$tpccgen" "$work/bin/tpccgen"
  export PATH=$work/bin:$PATH TZ=UTC
  slurm_use "$state"
}

# The lines submit-generate printed: the pinned options, the array's id, the commands.
case_generate() {
  local dir=$work/data said array combine rerun pinned
  mkdir -p "$dir"
  touch "$dir/shard-2"  # a file where task 2's directory goes: the task fails
  # The README's command, for 3 shards of W = 3 on 2 CPUs each.
  local command
  command=$(substitute_each "$(prompt_command_after "A Slurm job array")" \
    "scripts/slurm/" "$source_dir/scripts/slurm/" "40 /scratch/tpcc" "3 $dir" \
    "--cpus-per-task=8" "--cpus-per-task=2 --output=$work/task-%a.out" "-w 10000" "-w 3")
  said=$(bash -c "$command") || { fail "submit-generate failed: $said"; return; }
  array=$(sed -n 's/^shards: job array \([0-9]*\), .*/\1/p' <<<"$said")
  pinned=$(sed -n 's/^pinned for every job: TZ=[^ ]* //p' <<<"$said")
  combine=$(grep -A1 '^once every task is COMPLETED' <<<"$said" | tail -n 1)
  rerun=$(grep -A1 '^a task that failed' <<<"$said" | tail -n 1)
  [[ -n $array && $pinned == "-s "*" --now "* && $combine == *--combine* && $rerun == *sbatch* ]] ||
    { fail "submit-generate did not print what the README shows: $said"; return; }
  slurm_wait "$array" || return
  [[ $(slurm_state "${array}_2") == "FAILED 1:0" ]] ||
    fail "task 2 is $(slurm_state "${array}_2"), expected FAILED with exit status 1"
  local task
  for task in 1 3; do
    [[ $(slurm_state "${array}_$task") == "COMPLETED 0:0" ]] ||
      fail "task $task is $(slurm_state "${array}_$task"): $(cat "$work/task-$task.out")"
  done
  local output
  output=$(bash -c "$combine" 2>&1) && fail "the combine succeeded without shard 2: $output"
  [[ $output == *"shard-2/tpccgen.manifest: Not a directory"* ]] ||
    fail "the combine without shard 2 did not name it: $output"

  rm "$dir/shard-2"
  local again
  again=$(bash -c "${rerun/--array=TASK/--array=2 --parsable}") || { fail "the rerun failed: $rerun"; return; }
  slurm_wait "${again%%;*}" || return
  [[ $(slurm_state "${again%%;*}_2") == "COMPLETED 0:0" ]] ||
    fail "the task run again is $(slurm_state "${again%%;*}_2"): $(cat "$work/task-2.out")"
  output=$(bash -c "$combine" 2>&1) || { fail "the combine failed: $output"; return; }
  mkdir "$work/whole"
  eval "tpccgen -q -w 3 $pinned -o \"\$work/whole\"" || { fail "the one-process run failed"; return; }
  local table
  for table in warehouse item stock district customer history orders new_orders order_line; do
    cmp -s "$work/whole/$table.csv" "$dir/all/$table.csv" ||
      fail "$table.csv of the combined shards differs from the one-process run's"
  done
}

case $case_name in
  start) slurm_start "$state" ;;
  stop) slurm_stop "$state" ;;
  *)
    slurm_case_setup
    if declare -F "case_$case_name" >/dev/null; then "case_$case_name"; else fail "no case $case_name"; fi
    rm -rf "$work"
    ;;
esac
if ((failures)); then
  printf '%d checks failed\n' "$failures" >&2
  exit 1
fi
echo "slurm $case_name: ok"

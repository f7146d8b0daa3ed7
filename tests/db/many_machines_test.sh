#!/usr/bin/env bash
# The README's recipes for a load from many machines, run as written into the PostgreSQL server
# of the database cases (the hooks of postgresql_test.sh): the steps with GNU parallel (local
# jobs for the hosts), one shard's machine failing and run again alone with --resume; and
# scripts/slurm/submit-load, its jobs on the one-host cluster of the slurm fixture
# (tests/slurm/slurm_cluster.sh, found through TPCCGEN_SLURM_STATE): the create job, the rows
# as a job array and the keys job, each after the one before, and a rows task cancelled
# mid-load, run again by the command the wrapper prints, after which the keys job completes.
# Each load then verifies.
#
# Usage: many_machines_test.sh TPCCGEN_BINARY SOURCE_DIR STATE_DIR CASE
# shellcheck source=tests/db/postgresql_test.sh
source "$(dirname "$0")/postgresql_test.sh"
# shellcheck source=tests/common/readme_recipes.sh
source "$source_dir/tests/common/readme_recipes.sh"
# shellcheck source=tests/slurm/slurm_cluster.sh
source "$source_dir/tests/slurm/slurm_cluster.sh"
readme=$source_dir/README.md

# The steps recipe with W = 4 in 4 shards over local jobs, into the database steps; the machine
# of shard 3 fails the first time (a tpccgen on PATH that refuses it while a marker file is
# there), and its rows are missing until the rerun the README gives runs it alone.
case_steps_recipe() {
  local recipe rerun
  local -a local_jobs=("-S host1,host2,host3" "-S :" "postgresql://bench@db1/tpcc" "dbname=steps"
    "seq 1 40" "seq 1 4" "/40" "/4" "-w 10000" "-w 4")
  recipe=$(substitute_each "$(block_after "Shards from many machines into one database")" \
    "${local_jobs[@]}")
  rerun=$(substitute_each "$(block_after "which runs only the")" "${local_jobs[@]}")
  [[ $(wc -l <<<"$recipe") == 4 && $rerun == *--resume-failed*"--resume'" ]] ||
    { fail "the README's steps recipe is not the three steps and their rerun: $recipe $rerun"; return; }
  mkdir -p "$work/bin" "$work/home/.parallel"
  touch "$work/home/.parallel/will-cite" "$work/shard-3-fails"
  printf '%s\n' '#!/usr/bin/env bash' \
    "if [[ -e $work/shard-3-fails && \" \$* \" == *' --shard 3/4 '* ]]; then" \
    '  echo "tpccgen: the machine of shard 3 is down" >&2' '  exit 1' 'fi' \
    "exec $tpccgen \"\$@\"" >"$work/bin/tpccgen"
  chmod +x "$work/bin/tpccgen"
  db_create steps
  local status=0
  (cd "$work" && HOME=$work/home PATH=$work/bin:$PATH bash -c "set -euo pipefail; $recipe") \
    >"$work/recipe.out" 2>&1 || status=$?
  ((status == 1)) ||
    fail "with shard 3 failing, the recipe exited $status, expected 1 from parallel: $(<"$work/recipe.out")"
  rm "$work/shard-3-fails"
  (cd "$work" && HOME=$work/home PATH=$work/bin:$PATH bash -c "set -euo pipefail; $rerun") ||
    { fail "the README's rerun of the failed shard failed: $rerun"; return; }
  [[ $(grep -c -- '--shard' "$work/rows.log") == 5 ]] ||
    fail "the rerun ran other shards than the failed one: $(<"$work/rows.log")"
  local keys
  keys=$(tail -n 1 <<<"$recipe")
  (cd "$work" && PATH=$work/bin:$PATH bash -c "set -euo pipefail; $keys") >/dev/null ||
    { fail "the keys step after the rerun failed: $keys"; return; }
  "$tpccgen" -q -w 4 -s 42 --now "2027-01-01 00:00:00" --load "dbname=steps" --verify ||
    fail "the load by the README's steps does not verify"
}

# submit_load NAME SHARDS W OPTION...: the README's submit-load of W warehouses into NAME in
# SHARDS shards, with the database cases' seed and clock and the options, one CPU per task, the
# jobs' output in the case's directory; leaves what it printed in $said and the jobs' ids in
# create, rows and keys.
submit_load() {
  local name=$1 shards=$2 count=$3
  shift 3
  mkdir -p "$work/bin"
  ln -sf "$tpccgen" "$work/bin/tpccgen"
  slurm_use "$TPCCGEN_SLURM_STATE"
  db_create "$name"
  # The README's command, with the case's W, shards, database and options.
  local command
  command=$(substitute_each "$(prompt_command_after "On Slurm, \`scripts/slurm/submit-load\`")" \
    "scripts/slurm/" "$source_dir/scripts/slurm/" "submit-load 40" "submit-load $shards" \
    "--cpus-per-task=8" "--cpus-per-task=1 --output=$work/%x-%a.out" \
    "-w 10000" "-w $count -s $seed --now '$now'" \
    "postgresql://bench@db1/tpcc" "$(db_target "$name") $*")
  said=$(PATH=$work/bin:$PATH bash -c "$command") || { fail "submit-load failed: $said"; return 1; }
  read -r create rows keys < <(sed -n 's/^jobs: create \([0-9]*\), rows \([0-9]*\) .*, keys \([0-9]*\)$/\1 \2 \3/p' <<<"$said")
  [[ -n $keys ]] || { fail "submit-load did not print the jobs as the README shows: $said"; return 1; }
}

# expect_completed JOB...: each job, every task of an array, COMPLETED with status 0.
expect_completed() {
  local job state
  for job in "$@"; do
    while read -r state; do
      [[ $state == "COMPLETED 0:0" ]] ||
        fail "job $job: $state: $(cat "$work"/*.out 2>/dev/null)"
    done < <(scontrol show job "$job" | tr ' ' '\n' |
      awk -F= '$1 == "JobState" { s = $2 } $1 == "ExitCode" { print s, $2 }')
  done
}

case_slurm_load() {
  submit_load slurm_load 4 4 || return 0
  slurm_wait "$create" "$rows" "$keys" || return 0
  expect_completed "$create" "$rows" "$keys"
  [[ -z $(cat "$work"/*.out) ]] || fail "the jobs printed more than errors: $(cat "$work"/*.out)"
  "$tpccgen" -q -w 4 -s "$seed" --now "$now" --load "$(db_target slurm_load)" --verify ||
    fail "the load through Slurm does not verify"
}

# Task 2 is cancelled once it has committed a range; the keys job then waits for good, until
# the command the wrapper printed runs the task again and points the keys job at it.
case_slurm_cancelled_rows() {
  submit_load slurm_cancelled 4 8 --load-range 1 || return 0
  local tries
  for ((tries = 0; tries < 3000; tries++)); do
    (($(db_query slurm_cancelled "SELECT count(*) FROM tpccgen_staging.tpccgen_load_ranges
                                  WHERE first_warehouse BETWEEN 3 AND 4" 2>/dev/null || echo 0) > 0)) &&
      break
    sleep 0.05
  done
  scancel "${rows}_2"
  slurm_wait "$rows" || return 0
  [[ $(slurm_state "${rows}_2") == CANCELLED* ]] ||
    fail "rows task 2 is $(slurm_state "${rows}_2"), not CANCELLED: it ended before it was cancelled"
  # The scheduler tells the keys job's dependency from the cancelled task on its next pass.
  for ((tries = 0; tries < 300; tries++)); do
    [[ $(squeue -h -j "$keys" -o %r) == DependencyNeverSatisfied ]] && break
    sleep 0.1
  done
  [[ $(squeue -h -j "$keys" -o %r) == DependencyNeverSatisfied ]] ||
    fail "the keys job is not waiting for good: $(squeue -j "$keys")"
  local rerun
  rerun=$(grep -A2 '^keys job after it:' <<<"$said" | tail -n 2)
  [[ $rerun == *'--array=TASK'*'scontrol update'* ]] ||
    { fail "submit-load printed no rerun as the README shows: $said"; return 0; }
  PATH=$work/bin:$PATH bash -c "set -euo pipefail; ${rerun/--array=TASK/--array=2}" ||
    { fail "the rerun failed: $rerun"; return 0; }
  slurm_wait "$keys" || return 0
  expect_completed "$keys"
  "$tpccgen" -q -w 8 -s "$seed" --now "$now" --load "$(db_target slurm_cancelled)" --verify ||
    fail "the load with its cancelled task run again does not verify"
}

run_database_test

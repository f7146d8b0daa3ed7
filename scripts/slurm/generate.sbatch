#!/usr/bin/env bash
#SBATCH --job-name=tpccgen-shards
#SBATCH --output=tpccgen-shards-%A_%a.out
# One task of a Slurm job array that writes a data set in shards: task I writes shard I of
# SHARDS into DIR/shard-I, with its manifest, for tpccgen --combine. Submit it with
# submit-generate beside it, which pins the seed and the clock once for every task, or as
#
#   sbatch --array=1-40 --cpus-per-task=8 generate.sbatch 40 /scratch/tpcc \
#     -w 10000 -s 42 --now '2027-01-01 00:00:00'
#
# Usage: generate.sbatch SHARDS DIR TPCCGEN_OPTION...   (in a job array of tasks 1..SHARDS)
# The options must pin the seed and the clock (-s, --now), so that every task draws the rows
# of one data set. The task runs on the CPUs allocated to it (-j from --cpus-per-task) and
# prints nothing but errors. A task that fails or is cancelled leaves no file half-written;
# once the cause is mended, the same task again (sbatch --array=I, the same arguments) writes
# the same bytes. Environment: TPCCGEN, the program to run [default: tpccgen].
set -euo pipefail

usage_error() {
  printf 'generate.sbatch: %s\n' "$1" >&2
  exit 2
}

(($# >= 2)) || usage_error "expected SHARDS DIR TPCCGEN_OPTION..."
shards=$1 dir=$2
shift 2
[[ $shards =~ ^[1-9][0-9]*$ ]] || usage_error "SHARDS: expected a whole number, got '$shards'"
task=${SLURM_ARRAY_TASK_ID:-}
if ! [[ $task =~ ^[1-9][0-9]*$ ]] || ((task > shards)); then
  usage_error "run as a task 1..$shards of a job array (sbatch --array=1-$shards), not '$task'"
fi
pinned_seed=0 pinned_clock=0
for option in "$@"; do
  case $option in
    -s | -s[0-9]* | --seed | --seed=*) pinned_seed=1 ;;
    --now | --now=*) pinned_clock=1 ;;
  esac
done
((pinned_seed && pinned_clock)) ||
  usage_error "give -s and --now, so that every task draws the rows of one data set"

jobs=()
if [[ -n ${SLURM_CPUS_PER_TASK:-} ]]; then jobs=(-j "$SLURM_CPUS_PER_TASK"); fi
mkdir -p -- "$dir/shard-$task"
exec "${TPCCGEN:-tpccgen}" -q "${jobs[@]}" --shard "$task/$shards" --manifest \
  -o "$dir/shard-$task" "$@"

#!/usr/bin/env bash
#SBATCH --job-name=tpccgen-load
#SBATCH --output=tpccgen-load-%x-%A_%a.out
# One step of a direct load in steps, as a Slurm job: create (the empty tables and the load
# record), rows (as a task of a job array: task I loads shard I of SHARDS) or keys (the keys,
# then the tables take their place). submit-load beside it submits the three jobs, each after
# the one before has succeeded (--dependency=afterok), with the seed and the clock pinned once.
#
# Usage: load.sbatch STEP SHARDS TPCCGEN_OPTION...   (--load TARGET among the options)
# The task runs on the CPUs allocated to it (-j from --cpus-per-task) and prints nothing but
# errors. A rows task that Slurm runs again (scontrol requeue, a node lost) goes on with
# --resume from the ranges it committed. Environment: TPCCGEN, the program to run [default:
# tpccgen].
set -euo pipefail

usage_error() {
  printf 'load.sbatch: %s\n' "$1" >&2
  exit 2
}

(($# >= 2)) || usage_error "expected STEP SHARDS TPCCGEN_OPTION..."
step=$1 shards=$2
shift 2
[[ $shards =~ ^[1-9][0-9]*$ ]] || usage_error "SHARDS: expected a whole number, got '$shards'"
options=(--load-step "$step")
case $step in
  create | keys) ;;
  rows)
    task=${SLURM_ARRAY_TASK_ID:-}
    if ! [[ $task =~ ^[1-9][0-9]*$ ]] || ((task > shards)); then
      usage_error "run rows as a task 1..$shards of a job array (sbatch --array=1-$shards), not '$task'"
    fi
    options+=(--shard "$task/$shards")
    if ((${SLURM_RESTART_COUNT:-0} > 0)); then options+=(--resume); fi
    ;;
  *) usage_error "STEP: expected create, rows or keys, got '$step'" ;;
esac
if [[ -n ${SLURM_CPUS_PER_TASK:-} ]]; then options+=(-j "$SLURM_CPUS_PER_TASK"); fi
exec "${TPCCGEN:-tpccgen}" -q "${options[@]}" "$@"

# A throwaway one-host Slurm cluster for the tests (sourced): munged, slurmctld and slurmd of
# Debian's munge and slurm-wlm packages, on loopback ports no other program listens on, every
# file of theirs in one state directory (its sockets in a short directory under TMPDIR, as a
# socket's path has at most 107 bytes). The clients (sbatch, squeue, scontrol, scancel) find
# it through SLURM_CONF, which slurm_use exports, and so do the jobs, which run as the user
# that submits them with that user's environment.
#
#   slurm_start STATE   starts the cluster, after stopping one a run left in STATE
#   slurm_use STATE     the clients talk to the cluster of STATE
#   slurm_stop STATE    stops it and removes STATE
#   slurm_wait JOB...   waits until no task of the jobs is pending or running
#   slurm_state JOB     "COMPLETED 0:0": the job's (or task's, ID_TASK) state and exit code
# The caller has set -euo pipefail and defines fail.

for slurm_program in munged mungekey slurmctld slurmd sbatch squeue scontrol scancel; do
  command -v "$slurm_program" >/dev/null || [[ -x /usr/sbin/$slurm_program ]] || {
    printf 'FAIL: %s not found: install Debian'"'"'s munge and slurm-wlm\n' "$slurm_program" >&2
    exit 1
  }
done
export PATH=$PATH:/usr/sbin

# A loopback port that nothing listens on now.
slurm_free_port() {
  local port tries
  for ((tries = 0; tries < 100; tries++)); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      printf '%s\n' "$port"
      return 0
    fi
  done
  return 1
}

slurm_use() {
  export SLURM_CONF=$1/slurm.conf
}

# slurm_daemon_pid FILE: the pid a daemon wrote, if it still runs.
slurm_daemon_pid() {
  local pid
  [[ -f $1 ]] || return 1
  pid=$(<"$1")
  [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null && printf '%s\n' "$pid"
}

slurm_stop() {
  local state=$1 file pid tries
  for file in slurmd.pid slurmctld.pid munged.pid; do
    pid=$(slurm_daemon_pid "$state/$file") || continue
    kill "$pid" 2>/dev/null || true
    for ((tries = 0; tries < 100; tries++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
  if [[ -f $state/sockets ]]; then rm -rf "$(<"$state/sockets")"; fi
  rm -rf "$state"
}

slurm_start() {
  local state=$1 user cpus sockets controller_port node_port tries
  slurm_stop "$state"
  mkdir -p "$state/munge" "$state/save" "$state/spool" "$state/log"
  sockets=$(mktemp -d "${TMPDIR:-/tmp}/tpccgen-slurm.XXXXXX")
  printf '%s\n' "$sockets" >"$state/sockets"
  user=$(id -un)
  cpus=$(nproc)
  if ! controller_port=$(slurm_free_port) || ! node_port=$(slurm_free_port); then
    fail "no free loopback port for Slurm"
    return 1
  fi
  mungekey --create --keyfile="$state/munge/munge.key" >/dev/null
  munged --force --socket="$sockets/munge" --key-file="$state/munge/munge.key" \
    --pid-file="$state/munged.pid" --log-file="$state/log/munged.log" \
    --seed-file="$state/munge/seed" || { fail "munged did not start"; return 1; }
  cat >"$state/slurm.conf" <<EOF
ClusterName=tpccgen-test
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$sockets/munge
CredType=cred/munge
StateSaveLocation=$state/save
SlurmdSpoolDir=$state/spool
SlurmctldPidFile=$state/slurmctld.pid
SlurmdPidFile=$state/slurmd.pid
SlurmctldLogFile=$state/log/slurmctld.log
SlurmdLogFile=$state/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
KillWait=5
NodeName=tpccgen-node NodeHostname=localhost NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=tests Nodes=tpccgen-node Default=YES MaxTime=INFINITE State=UP
EOF
  slurm_use "$state"
  slurmctld -f "$SLURM_CONF" || { fail "slurmctld did not start: $(tail -n 5 "$state/log/slurmctld.log")"; return 1; }
  slurmd -f "$SLURM_CONF" -N tpccgen-node || { fail "slurmd did not start: $(tail -n 5 "$state/log/slurmd.log")"; return 1; }
  for ((tries = 0; tries < 300; tries++)); do
    [[ $(sinfo -h -o %T 2>/dev/null) == idle ]] && return 0
    sleep 0.1
  done
  fail "the Slurm node is not idle: $(sinfo 2>&1) $(tail -n 5 "$state/log/slurmctld.log")"
  return 1
}

# slurm_wait JOB...: until squeue lists no task of the jobs, for 5 minutes at most.
slurm_wait() {
  local tries
  for ((tries = 0; tries < 1500; tries++)); do
    [[ -z $(squeue -h -j "$(IFS=,; printf '%s' "$*")" 2>/dev/null) ]] && return 0
    sleep 0.2
  done
  fail "the jobs $* did not end: $(squeue 2>&1)"
  return 1
}

slurm_state() {
  scontrol show job "$1" | tr ' ' '\n' | sed -n 's/^JobState=//p; s/^ExitCode=//p' | paste -sd ' '
}

#!/usr/bin/env bash
# A private single-node Slurm for tests: munge and the Slurm daemons run
# directly (no systemd), with their configuration, keys, state, spool, logs and
# process-id files in one folder of their own. Nothing of the system's Slurm or
# munge is touched.
#
#   scripts/slurm-private.sh start DIR   # prints "export SLURM_CONF=DIR/slurm.conf"; waits till the node is idle
#   scripts/slurm-private.sh stop DIR    # cancels every job, stops the daemons by their process ids
#
# Use the clients with SLURM_CONF set (else they look the controller up in
# DNS and fail). "stop" is safe to call more than once and after a failed
# "start".
set -euo pipefail

usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
dir=$(realpath -m "$2")

# A daemon's process id, from its file; empty when it does not run.
pid_of() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file" 2>/dev/null || true)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then echo "$pid"; fi
}

# Ends one daemon: SIGTERM, then SIGKILL after a grace period (slurmd may
# ignore SIGTERM once the controller is gone).
stop_daemon() {
  local file=$1 pid i
  pid=$(pid_of "$file")
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for i in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    # An exited daemon of ours stays a zombie until the shell that started it reaps it.
    if [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" = Z ]; then return 0; fi
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

stop() {
  [ -d "$dir" ] || return 0
  export SLURM_CONF="$dir/slurm.conf"
  if [ -n "$(pid_of "$dir/run/slurmctld.pid")" ]; then
    timeout 10 scancel --full --user="$(id -un)" >/dev/null 2>&1 || true
    # Wait for the steps to end, else slurmstepd lingers after slurmd.
    for _ in $(seq 60); do
      [ -z "$(timeout 5 squeue --noheader 2>/dev/null)" ] && break
      sleep 0.5
    done
  fi
  stop_daemon "$dir/run/slurmd.pid"
  stop_daemon "$dir/run/slurmctld.pid"
  stop_daemon "$dir/run/munged.pid"
}

start() {
  mkdir -p "$dir"/{run,log,state,spool,munge}
  # munged refuses a socket folder of mode 700, and one below such a folder.
  chmod 755 "$dir" "$dir/munge"
  local up=$dir
  while up=$(dirname "$up") && [ "$up" != / ]; do
    if [ -n "$(find "$up" -maxdepth 0 -perm -g+x -perm -o+x 2>/dev/null)" ]; then continue; fi
    echo "slurm-private: $up must be searchable by everyone (mode 755) for munged" >&2
    return 1
  done
  local host cpus me memory
  host=$(hostname -s)
  cpus=$(nproc)
  me=$(id -un)
  # What the job script asks for (--mem) must fit: the machine's memory less a little.
  memory=$(awk '/^MemTotal:/ { print int($2 / 1024) - 256 }' /proc/meminfo)
  [ -f "$dir/munge/munge.key" ] || mungekey --create --keyfile="$dir/munge/munge.key" >/dev/null
  chmod 600 "$dir/munge/munge.key"
  cat > "$dir/slurm.conf" <<CONF
ClusterName=korvane
SlurmctldHost=$host(127.0.0.1)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket,cred_expire=5
SlurmUser=$me
SlurmdUser=root
SlurmctldPort=$(( 20000 + RANDOM % 20000 ))
SlurmdPort=$(( 40000 + RANDOM % 20000 ))
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SchedulerType=sched/backfill
SchedulerParameters=sched_interval=2,bf_interval=1
JobRequeue=1
ReturnToService=2
MailProg=/bin/true
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=debug Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF="$dir/slurm.conf"
  munged -F --key-file="$dir/munge/munge.key" --socket="$dir/munge/munge.socket" \
    --pid-file="$dir/run/munged.pid" --log-file="$dir/log/munged.log" --seed-file="$dir/munge/munge.seed" \
    >/dev/null 2>&1 &
  echo $! > "$dir/run/munged.pid"
  for _ in $(seq 50); do [ -S "$dir/munge/munge.socket" ] && break; sleep 0.1; done
  if [ ! -S "$dir/munge/munge.socket" ]; then
    echo "slurm-private: munged did not start:" >&2
    tail -n 5 "$dir/log/munged.log" >&2 || true
    stop
    return 1
  fi
  slurmctld -D -f "$SLURM_CONF" >/dev/null 2>&1 &
  echo $! > "$dir/run/slurmctld.pid"
  slurmd -D -N "$host" -f "$SLURM_CONF" >/dev/null 2>&1 &
  echo $! > "$dir/run/slurmd.pid"
  # Ready when the node is idle.
  for _ in $(seq 120); do
    if [ "$(timeout 5 sinfo --noheader -o %t 2>/dev/null | head -1)" = idle ]; then
      echo "export SLURM_CONF=$SLURM_CONF"
      return 0
    fi
    sleep 0.5
  done
  echo "slurm-private: the node did not come up:" >&2
  timeout 5 sinfo -N -l >&2 2>&1 || true
  tail -n 8 "$dir"/log/*.log >&2 || true
  stop
  return 1
}

case $action in
  start) start ;;
  stop) stop ;;
  *) usage ;;
esac

#!/usr/bin/env bash
# A Korvane batch as a Slurm job array: array task I of N converts the rows
# I, I+N, I+2N, ... of the manifest (counted from 0), each deck in its own
# "korvane convert" with its own office and display. Submit with one array task
# per share of the rows, for example one deck per task:
#
#   sbatch --array=0-$((ROWS - 1)) contrib/slurm/korvane-batch.sbatch /decks/term.csv
#
# or a few decks per task (here 4 tasks, at most 2 running at once):
#
#   sbatch --array=0-3%2 contrib/slurm/korvane-batch.sbatch /decks/term.csv
#
# Requeue-safe: a task that runs again (requeue, node failure, resubmission)
# skips every row whose record says it is done for the same deck and options,
# and no video is ever seen half-written under its final name. Check with
# "korvane batch --report MANIFEST" (exit code 0 once every row is done).
#
# Environment (sbatch passes the submitting shell's on):
#   KORVANE        the program (default: korvane on PATH)
#   KORVANE_TASKS  the N of --tasks (default: the array's task count; set it when
#                  resubmitting only some tasks, e.g. --array=3,7 of 10)
#   KORVANE_JOBS   conversions at once within a task (default: korvane's choice
#                  from the task's CPUs and the capture method)
#
#SBATCH --job-name=korvane-batch
#SBATCH --output=korvane-batch-%A_%a.out
#SBATCH --open-mode=append
#SBATCH --requeue
#SBATCH --cpus-per-task=2
#SBATCH --mem=2G
set -euo pipefail

manifest=${1:?usage: sbatch --array=0-N-1 korvane-batch.sbatch MANIFEST}
tasks=${KORVANE_TASKS:-${SLURM_ARRAY_TASK_COUNT:?run this script as a job array (sbatch --array=...)}}
korvane=${KORVANE:-korvane}

echo "korvane-batch: job ${SLURM_ARRAY_JOB_ID:-?} task ${SLURM_ARRAY_TASK_ID:-?} of $tasks on $(hostname -s)" \
     "(restart ${SLURM_RESTART_COUNT:-0}) at $(date -u +%FT%TZ)"
# exec: Slurm's SIGTERM (scancel, requeue, time limit) reaches korvane, which
# stops its conversions and leaves their rows to the next run.
exec "$korvane" batch --tasks "$tasks" ${KORVANE_JOBS:+--jobs "$KORVANE_JOBS"} "$manifest"

#!/usr/bin/env bash
# A Slurm array job: each task runs qlxbatch on its own share of a tree,
# with as many jobs as the task was given cores.
#   sbatch --array=1-8 scripts/qlxbatch-array.sh fuse --stacks ROOT --output-dir OUT
#   sbatch --array=1-8 scripts/qlxbatch-array.sh cells --images ROOT --output cells.csv
# Every task writes the same summary (and cells CSV); the last to end
# leaves them whole. Running the array again makes only what is missing.
#SBATCH --job-name=qlxbatch
#SBATCH --cpus-per-task=4
#SBATCH --mem=4G
#SBATCH --output=qlxbatch-%A_%a.log
set -euo pipefail
: "${SLURM_ARRAY_TASK_ID:?submit with sbatch --array=1-N}"
qlxbatch="${QLXBATCH:-qlxbatch}"
# Shares count from 1 whatever the array's first index.
share=$((SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-1} + 1))
exec "$qlxbatch" "$@" --shard "$share/${SLURM_ARRAY_TASK_COUNT}" --jobs "${SLURM_CPUS_PER_TASK:-1}"

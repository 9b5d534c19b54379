#!/usr/bin/env bash
# PhotoRec over a whole card image (not only its free space, not only a
# partition), every file type it knows, timed and scored by score_real.py;
# what it recovered is deleted after.
#
#   bench/photorec-score.sh TRUTH.tsv SOURCES_DIR IMAGE RUN_DIR
set -euo pipefail
truth=$1 sources=$2 image=$(realpath "$3") runs=$4
start=$(date +%s.%N)
(cd "$runs" && photorec /log /d photorec /cmd "$image" \
  partition_none,options,paranoid,keep_corrupted_file_no,fileopt,everything,enable,wholespace,search \
  >/dev/null 2>&1) || true
t=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
python3 "$(dirname "$0")/score_real.py" score "$truth" "$sources" photorec photorec "$runs" "$runs" "$t" "$runs"
rm -rf "$runs"/photorec.[0-9]*

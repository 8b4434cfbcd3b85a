# Sourced by the comparison scripts. set_aside_additions WORK NAME removes,
# from WORK/old and WORK/new, what the newer builds add on purpose and an
# older build lacks, and nothing else: the one end-of-run summary line on
# standard error (it holds the elapsed time), the seconds column of the
# convergence logs, and the driver's out/log.csv and out/result.txt where
# only the new side has them. Prints how much it set aside.
#
# summary_line_pattern is that summary line as an extended regular
# expression, for the scripts that set it aside in folders of their own.
summary_line_pattern='^(voxelbreed|sinoforge): [0-9]+ (iterations|generations), [0-9]+ evaluations in [0-9]+\.[0-9]{3} s \([0-9]+ per second\), best (fitness|value) [^ ,]+, result (in|not written to) '"'"'.*'"'"'$'

set_aside_additions() {
  local summary=$summary_line_pattern
  local summaries=0 new_files=0 side f rel
  for side in old new; do
    while IFS= read -r -d '' f; do
      if grep -Eq "$summary" "$f"; then
        [[ $side == new ]] && summaries=$((summaries + 1))
        grep -Ev "$summary" "$f" >"$f.kept" || true
        mv "$f.kept" "$f"
      fi
    done < <(find "$1/$side" -name .stderr -print0)
    while IFS= read -r -d '' f; do
      sed -i 's/,[^,]*$//' "$f"
    done < <(find "$1/$side" -path '*/out/log.csv' -print0)
  done
  while IFS= read -r -d '' f; do
    rel=${f#"$1/new/"}
    if [[ ! -e $1/old/$rel ]]; then rm "$f"; new_files=$((new_files + 1)); fi
  done < <(find "$1/new" \( -path '*/out/log.csv' -o -path '*/out/result.txt' \) -print0)
  echo "$2: set aside $summaries summary lines and $new_files new out/log.csv, out/result.txt files"
}

# The load record under sequences of kills, resumes, steps and shards, for every database
# (sourced by db_test_lib.sh, with its helpers and the database's hooks). Each sequence runs in
# a database of its own and ends equal to the clean load of the whole run, or refused with the
# staging area kept for a later step. A sequence is a line of the tables below:
#   LABEL: STEP | STEP ... => equal|staged
# and a step is an expectation and the load's options (W = 2, the files' seed and clock; the
# word live in place of the clock: none, so the live clock):
#   ok OPTION...         the run succeeds
#   refuse=REGEX OPTION...  the run exits 1 and its message matches "tpccgen: REGEX"
#   kill OPTION...       the run is killed (SIGKILL) once the load record holds a range
#   kill_in_keys OPTION...  the run is killed once its rows are in and its keys step began
#   together OPTION...   two runs at once: each succeeds or stops at rows the other sends or
#                        committed (both may stop, each at another table's); what they
#                        committed is the record's, for the next steps

readonly -a resume_sequences=(
  "another range size: kill --load-range 1 -j 2 | ok --resume --load-range 2 => equal"
  "without foreign keys: kill --load-range 1 -j 2 | ok --resume --foreign-keys no => equal"
  "in the keys step: kill_in_keys --load-range 1 -j 2 | ok --resume => equal"
  "on the live clock: kill live --load-range 1 -j 2 | refuse=rows:.staging.was.created.with.the.live.clock.from live --resume => staged"
)
readonly -a step_sequences=(
  "a shard, then the rest in ranges of another size: ok --load-step create | ok --load-step rows --shard 1/2 --load-range 1 | ok --load-step rows --resume --load-range 2 | ok --load-step keys => equal"
  "a whole resume over the other shard: ok --load-step create | ok --load-step rows --shard 2/2 | refuse=rows:.the.keys.step.would.lack.rows --resume --shard 2/2 | ok --resume => equal"
  "two rows steps at once: ok --load-step create | together --load-step rows --load-range 1 -j 2 | ok --load-step rows --resume | ok --load-step keys => equal"
)

# sequence_command NAME OPTION...: sets `command` to the tpccgen --load into NAME that the
# sequences' steps run.
sequence_command() {
  local name=$1 clock=(--now "$now")
  shift
  if [[ ${1-} == live ]]; then
    clock=()
    shift
  fi
  command=("$tpccgen" -w "$warehouses" -s "$seed" "${clock[@]}" --load "$(db_target "$name")" "$@")
}

# sequence_load NAME OPTION...: runs that load, quietly.
sequence_load() {
  local -a command
  sequence_command "$@"
  "${command[@]}" -q
}

# killed_load NAME WHEN OPTION...: starts a load into NAME and kills it (SIGKILL) once the
# record holds a range (WHEN ranges) or once its keys step began (WHEN keys); fails when the
# load ended before.
killed_load() {
  local name=$1 when=$2 pid status=0 tries
  local -a command
  shift 2
  sequence_command "$name" "$@"
  "${command[@]}" >"$work/$name.out" 2>&1 &
  pid=$!
  for ((tries = 0; tries < 3000; tries++)); do
    if [[ $when == keys ]]; then
      grep -q '^rows: done' "$work/$name.out" && break
    else
      (($(db_record_ranges "$name" 2>/dev/null || echo 0) > 0)) && break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" || status=$?
  ((status == 137)) || fail "$name: the load to kill ended with $status first: $(<"$work/$name.out")"
}

# loads_together NAME OPTION...: two loads into NAME at once.
loads_together() {
  local name=$1 first=0 second=0 said
  shift
  sequence_load "$name" "$@" >"$work/$name.1" 2>&1 &
  local pid=$!
  sequence_load "$name" "$@" >"$work/$name.2" 2>&1 || second=$?
  wait "$pid" || first=$?
  said="$(<"$work/$name.1") / $(<"$work/$name.2")"
  local status
  for status in "$first" "$second"; do
    ((status == 0 || status == 1)) || fail "$name: a load of two at once ended with $status: $said"
  done
  if ((first + second > 0)) &&
    ! grep -Eq 'committed by another load meanwhile|rows in the staging area already|another load (into it|is sending rows)' \
      "$work/$name.1" "$work/$name.2"; then
    fail "$name: a load of two at once failed for another reason: $said"
  fi
}

# run_sequence NAME SEQUENCE: one line of the tables above, in database NAME.
run_sequence() {
  local name=$1 line=$2 steps outcome step
  local label=${line%%: *}
  steps=${line#*: }
  outcome=${steps##*=> }
  steps=${steps% => *}
  db_create "$name"
  IFS='|' read -ra step_list <<<"$steps"
  for step in "${step_list[@]}"; do
    local -a words
    read -ra words <<<"$step"
    local expect=${words[0]} options=("${words[@]:1}")
    case $expect in
      ok)
        sequence_load "$name" "${options[@]}" >/dev/null 2>"$work/$name.err" ||
          fail "$label: $step: failed: $(<"$work/$name.err")"
        ;;
      refuse=*)
        expect_load_failure "$label: $step" "${expect#refuse=}" sequence_load "$name" "${options[@]}"
        ;;
      kill) killed_load "$name" ranges "${options[@]}" ;;
      kill_in_keys) killed_load "$name" keys "${options[@]}" ;;
      together) loads_together "$name" "${options[@]}" ;;
      *) fail "$label: unknown step $step" ;;
    esac
  done
  case $outcome in
    equal) same_rows_as_whole "$name" ;;
    staged)
      (($(db_record_ranges "$name" 2>/dev/null || echo 0) > 0)) ||
        fail "$label: the staging area is gone"
      ;;
  esac
}

# run_sequences PREFIX SEQUENCE...: each sequence in a database of its own, PREFIX1, PREFIX2, ...
run_sequences() {
  local prefix=$1 i=0 line
  shift
  for line in "$@"; do
    i=$((i + 1))
    run_sequence "$prefix$i" "$line"
  done
}

case_resume_sequences() { run_sequences resumes "${resume_sequences[@]}"; }
case_step_sequences() { run_sequences steps "${step_sequences[@]}"; }

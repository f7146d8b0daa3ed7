# Shared by submit-generate and submit-load (sourced, not run): their arguments, the seed and
# the clock pinned once for every job, and commands printed so that they can be pasted. Needs
# bash; the caller has set -euo pipefail and set submit_name and submit_usage.

submit_dir=$(cd "$(dirname "$(readlink -f "$0")")" && pwd -P)

submit_usage_error() {
  printf '%s: %s\n' "$submit_name" "$1" >&2
  printf '%s\n' "$submit_usage" >&2
  exit 2
}

# submit_parse ARG...: "[SBATCH_OPTION...] -- TPCCGEN_OPTION..." into sbatch_options and
# tpccgen_options.
submit_parse() {
  sbatch_options=()
  while (($# > 0)) && [[ $1 != -- ]]; do
    sbatch_options+=("$1")
    shift
  done
  (($# > 0)) || submit_usage_error "expected '--' before tpccgen's options"
  shift
  tpccgen_options=("$@")
}

# Pins what every job must share to draw the same rows, unless the options do: the seed
# (-s, a 32-bit value from /dev/urandom, as tpccgen draws one), the clock (--now, this
# second) and the time zone they are read in (TZ, exported to the jobs: this machine's).
# Adds the pins before the options given, and prints them.
submit_pin() {
  local option seed_given=0 clock_given=0 pins=()
  for option in "${tpccgen_options[@]}"; do
    case $option in
      -s | -s[0-9]* | --seed | --seed=*) seed_given=1 ;;
      --now | --now=*) clock_given=1 ;;
    esac
  done
  if [[ -z ${TZ:-} ]]; then
    TZ=$(cat /etc/timezone 2>/dev/null || true)
    if [[ -z $TZ ]]; then TZ=$(readlink /etc/localtime 2>/dev/null | sed -n 's#.*/zoneinfo/##p'); fi
    TZ=${TZ:-UTC}
  fi
  export TZ
  if ((!seed_given)); then pins+=(-s "$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')"); fi
  if ((!clock_given)); then pins+=(--now "$(date '+%Y-%m-%d %H:%M:%S')"); fi
  tpccgen_options=("${pins[@]}" "${tpccgen_options[@]}")
  printf 'pinned for every job: TZ=%s %s\n' "$TZ" "$(submit_words "${pins[@]}")"
}

# The words quoted for a shell, on one line.
submit_words() {
  local words=
  (($# == 0)) || words=$(printf '%q ' "$@")
  printf '%s' "${words% }"
}

# sbatch --parsable ARG...: the job's id (without a cluster's name after it).
submit_job() {
  local id
  id=$(sbatch --parsable "$@") || exit 1
  printf '%s\n' "${id%%;*}"
}

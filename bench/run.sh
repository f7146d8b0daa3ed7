#!/usr/bin/env bash
# Benchmark of tpccgen against the cost of writing the same bytes with dd.
#
# For every warehouse count W and job count J it runs the generator several
# times into fresh files and reports the median wall time, user + sys CPU,
# MB/s of CSV written, rows/s and peak RSS. Right after each generator run, dd
# writes the same number of bytes into a new file in the same directory, so
# every figure has a baseline taken under the same conditions (file systems
# that allocate fresh pages slowly and unevenly make a wall time alone say
# little). Runs go round-robin over the configurations (round 1 of each, then
# round 2, ...), so a slow spell of the machine touches all of them alike.
#
# Needs bash 5, coreutils, awk and GNU time (/usr/bin/time, Debian package
# "time"). Builds nothing: point it at a built binary.
set -euo pipefail
export LC_ALL=C  # "." as decimal point in EPOCHREALTIME, awk and printf

usage() {
  cat <<'EOF'
Usage: bench/run.sh [options] [PROGRAM [SCRATCH]]

Times tpccgen against dd writing the same bytes, and prints one table.

  -p, --program PATH     generator binary [default: ./build/tpccgen]
  -d, --scratch DIR      directory in which a fresh scratch directory is made
                         and removed afterwards; use one on the filesystem
                         you care about [default: bench/ of this repository]
  -w, --warehouses LIST  comma-separated warehouse counts [default: 20,100]
  -j, --jobs LIST        job counts run at every W; "all" is nproc
                         [default: 1,all]
  -x, --extra-jobs LIST  job counts run only at the first W, for the speedup
                         over --jobs 1; "none" runs none [default: 2]
  -r, --repeat N         runs per configuration; medians are reported
                         [default: 3]
      --rules LIST       comma-separated rule sets, basic and/or tpcc, each run
                         at every configuration [default: basic]
      --outputs          instead of the table above, compare the outputs at the
                         first W and the lowest -j (all cores unless -j is given):
                         plain files, --compress zstd and
                         gzip (sizes and ratios beside the times), and the stock
                         table as stock.csv against -o - into cat >/dev/null
      --variants LIST    with --outputs: which of plain, zstd, gzip, stock_file,
                         stock_stdout, pipe_dd (dd of stock.csv's size into cat,
                         the pipe's own cost), verify, verify_zstd, verify_gzip
                         (--verify on the files of an untimed run of plain, zstd,
                         gzip) to run [default: all of them]
  -b, --baseline PATH    with --outputs: also time this binary's plain run, for
                         the ratio of two builds in one run
      --quick            smoke run: W = 2, one run (later options still apply)
  -h, --help             this text

Every run uses --seed 42 --now "2024-01-01 12:00:00" -q, so runs of one
rule set write the same bytes. Outputs are deleted before and after each run, so every run
allocates new files, as dd does. MB are 10^6 bytes.
EOF
}

die() {
  printf 'bench/run.sh: %s\n' "$*" >&2
  exit 1
}

usage_error() {
  printf 'bench/run.sh: %s\n' "$*" >&2
  printf "Try 'bench/run.sh --help' for more information.\n" >&2
  exit 2
}

readonly seed=42
readonly now='2024-01-01 12:00:00'
# Bytes of CSV per warehouse, rounded up (about 67.5 MB at W = 2), used only
# to check the free space before starting.
readonly bytes_per_warehouse=70000000

repo=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
cores=$(nproc)

program=
scratch_parent=
warehouses=20,100
jobs=1,all
extra_jobs=2
repeat=3
quick=0
rules=basic
outputs=0
variant_list=plain,zstd,gzip,stock_file,stock_stdout,pipe_dd,verify,verify_zstd,verify_gzip
baseline=
set_w=0
set_j=0
set_r=0
positional=()

need_value() {
  [[ $# -ge 2 ]] || usage_error "$1: needs a value"
}

while [[ $# -gt 0 ]]; do
  case $1 in
    -p | --program) need_value "$@"; program=$2; shift 2 ;;
    -d | --scratch) need_value "$@"; scratch_parent=$2; shift 2 ;;
    -w | --warehouses) need_value "$@"; warehouses=$2; set_w=1; shift 2 ;;
    -j | --jobs) need_value "$@"; jobs=$2; set_j=1; shift 2 ;;
    -x | --extra-jobs) need_value "$@"; extra_jobs=$2; shift 2 ;;
    -r | --repeat) need_value "$@"; repeat=$2; set_r=1; shift 2 ;;
    --rules) need_value "$@"; rules=$2; shift 2 ;;
    --outputs) outputs=1; shift ;;
    -b | --baseline) need_value "$@"; baseline=$2; shift 2 ;;
    --variants) need_value "$@"; variant_list=$2; shift 2 ;;
    --quick) quick=1; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; positional+=("$@"); break ;;
    -*) usage_error "$1: unknown option" ;;
    *) positional+=("$1"); shift ;;
  esac
done
[[ ${#positional[@]} -le 2 ]] || usage_error "${positional[2]}: stray argument"
if [[ ${#positional[@]} -ge 1 ]]; then
  [[ -z $program ]] || usage_error "${positional[0]}: program given twice"
  program=${positional[0]}
fi
if [[ ${#positional[@]} -ge 2 ]]; then
  [[ -z $scratch_parent ]] || usage_error "${positional[1]}: scratch given twice"
  scratch_parent=${positional[1]}
fi
if [[ $quick -eq 1 ]]; then
  [[ $set_w -eq 1 ]] || warehouses=2
  [[ $set_r -eq 1 ]] || repeat=1
fi

# parse_list ARRAY NAME LIST MAX: sets ARRAY to the distinct values of LIST, in
# order; each must be an integer in 1..MAX, or "all" (nproc) for job counts.
parse_list() {
  local -n into=$1
  local name=$2 list=$3 max=$4 item seen=,
  local accepts="an integer in 1..$max"
  local -a items
  [[ $name == --*jobs ]] && accepts+=' or all'
  [[ -n $list ]] || usage_error "$name: needs a comma-separated list"
  into=()
  IFS=, read -ra items <<<"$list"
  for item in "${items[@]}"; do
    [[ $item == all && $name == --*jobs ]] && item=$cores
    [[ $item =~ ^[1-9][0-9]{0,5}$ && $item -le $max ]] ||
      usage_error "$name: '$item' is not $accepts"
    [[ $seen == *,$item,* ]] && continue
    seen+=$item,
    into+=("$item")
  done
  [[ ${#into[@]} -gt 0 ]] || usage_error "$name: needs a comma-separated list"
}

w_list=() j_list=() x_list=()
parse_list w_list --warehouses "$warehouses" 100000
parse_list j_list --jobs "$jobs" 1024
[[ $extra_jobs == none ]] || parse_list x_list --extra-jobs "$extra_jobs" 1024
[[ $repeat =~ ^[1-9][0-9]{0,2}$ ]] || usage_error "--repeat: '$repeat' is not an integer in 1..999"
r_list=()
IFS=, read -ra r_items <<<"$rules"
for r in "${r_items[@]}"; do
  [[ $r == basic || $r == tpcc ]] || usage_error "--rules: '$r' is not basic or tpcc"
  [[ " ${r_list[*]} " == *" $r "* ]] || r_list+=("$r")
done
[[ ${#r_list[@]} -gt 0 ]] || usage_error "--rules: needs a comma-separated list"

if [[ -z $program ]]; then
  program=./build/tpccgen
  [[ -x $program || ! -x $repo/build/tpccgen ]] || program=$repo/build/tpccgen
fi
[[ -x $program && -f $program ]] || die "$program: no such executable (build it first, or pass --program)"
program=$(realpath -- "$program")
[[ -x /usr/bin/time ]] || die "/usr/bin/time: missing (apt-get install -y time)"
/usr/bin/time -v true >/dev/null 2>&1 || die "/usr/bin/time: not GNU time (apt-get install -y time)"
[[ -n ${EPOCHREALTIME:-} ]] || die "bash 5 or later is needed (EPOCHREALTIME)"
if [[ -n $baseline ]]; then
  [[ $outputs -eq 1 ]] || usage_error "--baseline: needs --outputs"
  [[ -x $baseline && -f $baseline ]] || die "$baseline: no such executable"
  baseline=$(realpath -- "$baseline")
fi

# Configurations: every W at every --jobs value, and the first W also at the
# extra job counts; job counts ascending within a W; all of it for each rule set.
configs=()
mapfile -t first_jobs < <(printf '%s\n' "${j_list[@]}" "${x_list[@]}" | sort -n -u)
mapfile -t j_list < <(printf '%s\n' "${j_list[@]}" | sort -n)
for r in "${r_list[@]}"; do
  for w in "${w_list[@]}"; do
    if [[ $w == "${w_list[0]}" ]]; then
      for j in "${first_jobs[@]}"; do configs+=("$r $w $j"); done
    else
      for j in "${j_list[@]}"; do configs+=("$r $w $j"); done
    fi
  done
done

# The scratch directory is always one we make, so removing it can never touch
# files of the user's.
scratch_parent=${scratch_parent:-$repo/bench}
[[ -d $scratch_parent && -w $scratch_parent ]] ||
  die "$scratch_parent: not a writable directory"
scratch=$(mktemp -d -- "$scratch_parent/.scratch.XXXXXX")
cleanup() { rm -rf -- "$scratch"; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
out=$scratch/out
mkdir -- "$out"
dd_file=$scratch/dd.bin
results=$scratch/results.tsv

max_w=$(printf '%s\n' "${w_list[@]}" | sort -n | tail -n 1)
need_kb=$((max_w * bytes_per_warehouse / 1024))
free_kb=$(df -Pk -- "$scratch" | awk 'NR == 2 { print $4 }')
[[ $free_kb -ge $need_kb ]] ||
  die "$scratch_parent: $((free_kb / 1024)) MiB free, W = $max_w needs about $((need_kb / 1024)) MiB"

clear_out() {
  rm -f -- "$out"/*.csv "$out"/*.csv.zst "$out"/*.csv.gz "$out"/.*.csv* "$dd_file"
}

# time_value FILE LABEL: the value of a "LABEL: value" line of `time -v`.
time_value() {
  awk -v label="$2" 'index($0, label ": ") { sub(/.*: /, ""); print; exit }' "$1"
}

elapsed() {  # elapsed START END: seconds between two EPOCHREALTIME values
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b - a }'
}

declare -A rows_of bytes_of

# run_one RULES W J ROUND: one generator run and one dd run; appends a result line.
run_one() {
  local r=$1 w=$2 j=$3 round=$4 t0 t1 wall user sys rss bytes rows dd_wall dd_cpu
  local -a files
  clear_out
  t0=$EPOCHREALTIME
  if ! /usr/bin/time -v -o "$scratch/time.gen" -- "$program" -o "$out" -w "$w" \
      -j "$j" -s "$seed" --now "$now" --rules "$r" -q 2>"$scratch/stderr.gen"; then
    t1=$EPOCHREALTIME
    cat -- "$scratch/stderr.gen" >&2
    die "$program -w $w -j $j --rules $r failed ($(time_value "$scratch/time.gen" 'Exit status'))"
  fi
  t1=$EPOCHREALTIME
  wall=$(elapsed "$t0" "$t1")
  user=$(time_value "$scratch/time.gen" 'User time (seconds)')
  sys=$(time_value "$scratch/time.gen" 'System time (seconds)')
  rss=$(time_value "$scratch/time.gen" 'Maximum resident set size (kbytes)')

  shopt -s nullglob
  files=("$out"/*.csv)
  shopt -u nullglob
  [[ ${#files[@]} -eq 9 ]] || die "W = $w, jobs $j: ${#files[@]} CSV files written, expected 9"
  bytes=$(stat -c %s -- "${files[@]}" | awk '{ s += $1 } END { print s }')
  # Same seed and clock: every run of a rule set at a W must write the same
  # bytes, whatever the job count. A mismatch means the timings compare
  # different work.
  if [[ -z ${bytes_of[$r $w]:-} ]]; then
    bytes_of[$r $w]=$bytes
    # Data rows: all lines less one header per file.
    rows_of[$r $w]=$(( $(cat -- "${files[@]}" | wc -l) - ${#files[@]} ))
  elif [[ ${bytes_of[$r $w]} -ne $bytes ]]; then
    die "W = $w, jobs $j, rules $r: wrote $bytes bytes, an earlier run wrote ${bytes_of[$r $w]}"
  fi
  rows=${rows_of[$r $w]}
  clear_out

  t0=$EPOCHREALTIME
  /usr/bin/time -v -o "$scratch/time.dd" -- dd if=/dev/zero of="$dd_file" bs=1M \
    count="$bytes" iflag=count_bytes status=none
  t1=$EPOCHREALTIME
  dd_wall=$(elapsed "$t0" "$t1")
  dd_cpu=$(awk -v u="$(time_value "$scratch/time.dd" 'User time (seconds)')" \
    -v s="$(time_value "$scratch/time.dd" 'System time (seconds)')" \
    'BEGIN { printf "%.2f", u + s }')
  rm -f -- "$dd_file"

  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$w" "$j" "$round" \
    "$wall" "$user" "$sys" "$rss" "$bytes" "$rows" "$dd_wall" "$dd_cpu" "$r" >>"$results"
  printf '  round %d/%d  %-5s W = %-6s jobs %-4s %8.3f s   dd %7.3f s\n' \
    "$round" "$repeat" "$r" "$w" "$j" "$wall" "$dd_wall" >&2
}

# --- Outputs: one W, all cores, the same data through each output ----------------------
# Variants: plain (the nine .csv files), zstd and gzip (--compress, level 1), stock.csv alone,
# stock to stdout into cat, and with --baseline the other binary's plain run.
output_variants() {
  local v
  local -a chosen
  IFS=, read -ra chosen <<<"$variant_list"
  for v in "${chosen[@]}"; do
    case $v in
      plain | zstd | gzip | stock_file | stock_stdout | pipe_dd | verify | verify_zstd | verify_gzip)
        printf '%s\n' "$v" ;;
      *) usage_error "--variants: '$v' is not plain, zstd, gzip, stock_file, stock_stdout, pipe_dd, verify, verify_zstd or verify_gzip" ;;
    esac
  done
  [[ -z $baseline ]] || printf '%s\n' baseline
}

# run_variant VARIANT ROUND: one run of the variant at the first W on all cores; appends
# "variant round wall cpu rss bytes" to the results.
run_variant() {
  local variant=$1 round=$2 w=${w_list[0]} t0 t1 wall cpu rss bytes
  local -a command=("$program" -o "$out" -w "$w" -j "$output_jobs" -s "$seed" --now "$now" -q)
  clear_out
  case $variant in
    zstd | gzip) command+=(--compress "$variant") ;;
    stock_file) command+=(-t stock) ;;
    stock_stdout) command=("$program" -o - -t stock -w "$w" -j "$output_jobs" -s "$seed" --now "$now") ;;
    baseline) command[0]=$baseline ;;
    verify | verify_zstd | verify_gzip)
      # The files come from an untimed run; the timed one reads them back.
      [[ $variant == verify ]] || command+=(--compress "${variant#verify_}")
      "${command[@]}" || die "${command[*]} failed"
      command+=(--verify)
      ;;
  esac
  [[ $variant != pipe_dd ]] || command=(dd if=/dev/zero bs=1M count="$stock_bytes" iflag=count_bytes status=none)
  t0=$EPOCHREALTIME
  if [[ $variant == stock_stdout || $variant == pipe_dd ]]; then
    /usr/bin/time -v -o "$scratch/time.gen" -- "${command[@]}" 2>"$scratch/stderr.gen" |
      cat >/dev/null || die "${command[*]} failed: $(cat -- "$scratch/stderr.gen")"
    bytes=$stock_bytes
  else
    "/usr/bin/time" -v -o "$scratch/time.gen" -- "${command[@]}" 2>"$scratch/stderr.gen" ||
      die "${command[*]} failed: $(cat -- "$scratch/stderr.gen")"
    bytes=$(find "$out" -maxdepth 1 -name '*.csv*' ! -name '.*' -printf '%s\n' |
      awk '{ s += $1 } END { print s + 0 }')
  fi
  t1=$EPOCHREALTIME
  [[ $variant != stock_file ]] || stock_bytes=$bytes
  wall=$(elapsed "$t0" "$t1")
  cpu=$(awk -v u="$(time_value "$scratch/time.gen" 'User time (seconds)')" \
    -v s="$(time_value "$scratch/time.gen" 'System time (seconds)')" 'BEGIN { print u + s }')
  rss=$(time_value "$scratch/time.gen" 'Maximum resident set size (kbytes)')
  clear_out
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$variant" "$round" "$wall" "$cpu" "$rss" "$bytes" >>"$results"
  printf '  round %d/%d  %-13s %8.3f s  %12d bytes\n' "$round" "$repeat" "$variant" "$wall" \
    "$bytes" >&2
}

if [[ $outputs -eq 1 ]]; then
  # stock_stdout and pipe_dd move stock.csv's bytes, which stock_file measures first.
  if [[ ,$variant_list, =~ ,(stock_stdout|pipe_dd), && ,$variant_list, != *,stock_file,* ]]; then
    usage_error "--variants: stock_stdout and pipe_dd need stock_file before them"
  fi
  stock_bytes=0
  output_jobs=$cores
  [[ $set_j -eq 0 ]] || output_jobs=${j_list[0]}
  printf 'tpccgen benchmark: outputs\n'
  printf '  program   %s (%s)\n' "$program" "$("$program" -V 2>/dev/null | head -n 1 || echo '?')"
  [[ -z $baseline ]] || printf '  baseline  %s\n' "$baseline"
  printf '  machine   %s cores (nproc), Linux %s\n' "$cores" "$(uname -r)"
  printf '  scratch   %s (%s)\n' "$scratch" "$(stat -f -c %T -- "$scratch")"
  printf '  command   tpccgen -o DIR -w %s -j %s -s %s --now "%s" -q [variant options]\n' \
    "${w_list[0]}" "$output_jobs" "$seed" "$now"
  printf '  runs      %d per variant, round-robin, medians\n\n' "$repeat"
  output_variants >/dev/null  # a bad list stops here, with its usage error
  mapfile -t variants < <(output_variants)
  for ((round = 1; round <= repeat; round++)); do
    for v in "${variants[@]}"; do run_variant "$v" "$round"; done
  done
  printf '\n' >&2
  awk -F'\t' -v variants="${variants[*]}" '
  function median(list,    a, n, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) {
      t = a[i] + 0
      for (j = i - 1; j >= 1 && a[j] + 0 > t; j--) a[j + 1] = a[j]
      a[j + 1] = t
    }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  {
    walls[$1] = walls[$1] (walls[$1] == "" ? "" : " ") $3
    cpus[$1] = cpus[$1] (cpus[$1] == "" ? "" : " ") $4
    if ($5 > rss[$1]) rss[$1] = $5
    bytes[$1] = $6
  }
  END {
    n = split(variants, v, " ")
    for (i = 1; i <= n; i++) wall[v[i]] = median(walls[v[i]])
    printf "%-13s %9s %8s %10s %10s %12s %12s\n", "variant", "wall s", "cpu s", "peak RSS", \
      "MB", "size ratio", "time ratio"
    for (i = 1; i <= n; i++) {
      k = v[i]
      against = (k == "stock_stdout" || k == "pipe_dd") ? "stock_file" : "plain"
      if (k ~ /^verify_/) against = substr(k, 8)
      if (!(against in wall)) against = k
      printf "%-13s %9.3f %8.2f %7.1f MB %10.1f %12.3f %12.2f\n", k, wall[k], \
        median(cpus[k]), rss[k] / 1024, bytes[k] / 1e6, bytes[k] / bytes[against], \
        wall[k] / wall[against]
    }
    if ("stock_stdout" in wall && "pipe_dd" in wall)
      printf "\nstock_stdout / pipe_dd: %.2f (the generator into a pipe against dd into one)\n", \
        wall["stock_stdout"] / wall["pipe_dd"]
    printf "\nsize and time ratios are against plain (stock_stdout, pipe_dd: against\n"
    printf "stock_file; verify_zstd, verify_gzip: against zstd, gzip); the pipes run into\n"
    printf "cat >/dev/null; verify reads back the files of the run before it, untimed.\n"
    printf "MB = 10^6 bytes as written (compressed for zstd and gzip); cpu = user + sys.\n"
  }' "$results"
  exit 0
fi

cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
printf 'tpccgen benchmark\n'
printf '  program   %s (%s)\n' "$program" "$("$program" -V 2>/dev/null | head -n 1 || echo '?')"
printf '  machine   %s cores (nproc), %s, Linux %s\n' "$cores" "${cpu_model:-unknown CPU}" "$(uname -r)"
printf '  scratch   %s (%s)\n' "$scratch" "$(stat -f -c %T -- "$scratch")"
printf '  command   tpccgen -o DIR -w W -j J -s %s --now "%s" --rules RULES -q\n' "$seed" "$now"
printf '  runs      %d per configuration, medians; dd bs=1M of the same bytes after each run\n\n' "$repeat"

for ((round = 1; round <= repeat; round++)); do
  for c in "${configs[@]}"; do
    read -r r w j <<<"$c"
    run_one "$r" "$w" "$j" "$round"
  done
done
printf '\n' >&2

# The report: medians per configuration, in the order the configurations were
# listed, then the ratios between them.
awk -F'\t' -v cores="$cores" -v first_w="${w_list[0]}" -v first_r="${r_list[0]}" \
  -v configs="${configs[*]}" '
function median(list,    a, n, i, j, t) {
  n = split(list, a, " ")
  for (i = 2; i <= n; i++) {  # insertion sort: a handful of values
    t = a[i] + 0
    for (j = i - 1; j >= 1 && a[j] + 0 > t; j--) a[j + 1] = a[j]
    a[j + 1] = t
  }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
function add(k, name, v) { vals[k, name] = vals[k, name] (vals[k, name] == "" ? "" : " ") v }
{
  k = $12 " " $1 " " $2
  add(k, "wall", $4); add(k, "cpu", $5 + $6); add(k, "dd", $10)
  add(k, "dd_cpu", $11); add(k, "ratio", $4 / $10)
  if ($7 > rss[k]) rss[k] = $7
  bytes[k] = $8; rows[k] = $9; runs[k]++
}
END {
  n = split(configs, c, " ")
  printf "%5s %7s %5s %5s %8s %9s %8s %8s %9s %10s %8s %9s %7s\n", \
    "rules", "W", "jobs", "runs", "MB", "wall s", "cpu s", "MB/s", "Mrows/s", "peak RSS", \
    "dd s", "dd cpu s", "gen/dd"
  for (i = 1; i < n; i += 3) {
    r = c[i]; w = c[i + 1]; j = c[i + 2]; k = r " " w " " j
    wall[k] = median(vals[k, "wall"])
    mbs[k] = bytes[k] / 1e6 / wall[k]
    printf "%5s %7d %5d %5d %8.0f %9.3f %8.2f %8.0f %9.2f %7.1f MB %8.3f %9.2f %7.2f\n", \
      r, w, j, runs[k], bytes[k] / 1e6, wall[k], median(vals[k, "cpu"]), \
      mbs[k], rows[k] / 1e6 / wall[k], rss[k] / 1024, \
      median(vals[k, "dd"]), median(vals[k, "dd_cpu"]), median(vals[k, "ratio"])
    if (r != first_r) { other[k] = 1; continue }
    if (!(w in seen_w)) { seen_w[w] = 1; ws[++nw] = w }
    if (w == first_w) js[++nj] = j
  }
  if (nw > 1 || nj > 1) printf "\nratios of median wall times (rules %s)\n", first_r
  for (a = 2; a <= nw; a++) {
    for (i = 1; i < n; i += 3) {
      j = c[i + 2]
      if (c[i] != first_r || c[i + 1] != first_w || !((first_r " " ws[a] " " j) in wall)) continue
      hi = first_r " " ws[a] " " j; lo = first_r " " first_w " " j
      printf "  W = %d / W = %d at jobs %d: %.2f (rows x%.2f)\n", ws[a], first_w, j, \
        wall[hi] / wall[lo], rows[hi] / rows[lo]
    }
  }
  base = first_r " " first_w " 1"
  if (base in wall) {
    for (b = 1; b <= nj; b++) {
      if (js[b] == 1) continue
      printf "  jobs 1 / jobs %d at W = %d: %.2f (speedup)\n", js[b], first_w, \
        wall[base] / wall[first_r " " first_w " " js[b]]
    }
  }
  for (i = 1; i < n; i += 3) {
    k = c[i] " " c[i + 1] " " c[i + 2]
    if (!(k in other)) continue
    if (!printed++) printf "\nratios of MB/s between rule sets\n"
    printf "  %s / %s at W = %d, jobs %d: %.2f\n", c[i], first_r, c[i + 1], c[i + 2], \
      mbs[k] / mbs[first_r " " c[i + 1] " " c[i + 2]]
  }
  printf "\nMB = 10^6 bytes of CSV; cpu = user + sys of the generator; peak RSS is the\n"
  printf "largest of the runs; gen/dd is the median of the per-run ratios.\n"
}' "$results"

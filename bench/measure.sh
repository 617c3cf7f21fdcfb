#!/usr/bin/env bash
# The measurements behind bench/run.sh, inside the X server it started:
#   measure.sh BUILD_DIR quick|full [RESULTS_FILE]
# Prints the table on standard output (progress goes to standard error) and, given a file,
# writes the table there with the machine it ran on. Ends with status 1 when a figure could not
# be measured. The Wayland figures are measured by the same script in a sway of its own:
#   measure.sh --sway BUILD_DIR quick|full OUT_DIR    (inside tests/support/with-sway.sh)
# leaves its raw figures in OUT_DIR.
set -euo pipefail
# Numbers are written and read with a decimal point, whatever the user's locale.
export LC_ALL=C.UTF-8
here=$(cd "$(dirname "$0")" && pwd)
part=x11
if [ "$1" = --sway ]; then
  part=sway
  shift
fi
build=$(cd "$1" && pwd)
mode=$2
results_file=${3:-}

talmira=$build/tests/talmira_offline
shipped=$build/talmira
fetcher=$build/talmira-update-fetch
# The addresses the two programs check for updates at, as their builds were configured.
update_url=$(sed -n 's/^TALMIRA_UPDATE_CHECK_URL:STRING=//p' "$build/CMakeCache.txt")
offline_url=https://127.0.0.1:1/
bare_window=$build/bench/bare_window
widgets_window=$build/bench/widgets_window
probe=$build/bench/bench_x11
filter_bench=$build/bench/bench_filter
wayland_probe=$build/bench/bench_wayland
for program in "$talmira" "$shipped" "$fetcher" "$bare_window" "$widgets_window" "$probe" "$filter_bench" \
  "$build/bench/bench_say" "$wayland_probe"; do
  [ -x "$program" ] || { echo "measure.sh: $program is not built" >&2; exit 1; }
done

if [ "$mode" = full ]; then
  launches=25 unanswered_launches=3 settle_ms=1000 copies=40 gap_ms=(200 1200) bulk=1000
  idle_s=30 slices=6 escapes=10 filter_runs=30
else
  launches=2 unanswered_launches=1 settle_ms=300 copies=4 gap_ms=(100 400) bulk=10
  idle_s=2 slices=2 escapes=2 filter_runs=3
fi
slice_s=$((idle_s / slices))

tmp=$(mktemp -d)
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
loop_pid=
# The fields of /proc/$1/stat after the command name, from the state on: $fields.
stat_fields() {
  local stat
  read -r stat </proc/"$1"/stat
  stat=${stat##*) }
  read -r -a fields <<<"$stat"
}
# Ends what this script started and is still running: its own children, by pid, and the shell
# loop's process group.
cleanup() {
  local pid
  for pid in $(jobs -p); do
    { stat_fields "$pid" && [ "${fields[1]}" = $$ ]; } 2>/dev/null || continue
    if [ "$pid" = "$loop_pid" ]; then kill -- -"$pid"; else kill "$pid"; fi 2>/dev/null || :
  done
  wait 2>/dev/null || :
  rm -rf "$tmp"
}
trap cleanup EXIT

log() { echo "measure.sh: $*" >&2; }
die() {
  log "$*"
  tail -n 20 "$tmp"/{talmira,loop,errors}.log >&2 2>/dev/null || :
  exit 1
}

# Waiting without starting a process: a read that can never be answered, with a time-out.
exec {snooze_fd}<> <(:)
snooze() { read -r -t "$1" -u "$snooze_fd" || :; }
now_us() { now=${EPOCHREALTIME/./}; }

# Reads the next line that another process appends to the file open on fd $1 into $line,
# waiting at most $2 ms for it.
next_line() {
  local fd=$1 part deadline
  now_us
  deadline=$((now + $2 * 1000))
  line=
  while :; do
    if read -r -u "$fd" part; then
      line+=$part
      return 0
    fi
    line+=$part
    now_us
    [ "$now" -lt "$deadline" ] || return 1
    snooze 0.002
  done
}
drain() { while read -r -u "$1" _; do :; done; }

random_ms() { echo $(($1 + RANDOM % ($2 - $1 + 1))); }
ms_to_s() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

# --- The stand-in `say`, the clipboard owners and their moments ---------------------------------

mkdir "$tmp/bin" "$tmp/work"
ln -s "$build/bench/bench_say" "$tmp/bin/say"
export PATH="$tmp/bin:$PATH"
export TALMIRA_BENCH_SAY_LOG=$tmp/say.log TALMIRA_BENCH_SAY_MODE=$tmp/say.mode
: >"$TALMIRA_BENCH_SAY_LOG"
say_mode() { echo "$1" >"$TALMIRA_BENCH_SAY_MODE"; }
say_mode exit
exec {say_fd}<"$TALMIRA_BENCH_SAY_LOG"

: >"$tmp/owners.log"
if [ "$part" = x11 ]; then
  "$probe" owner-watch >>"$tmp/owners.log" 2>>"$tmp/errors.log" &
else
  "$wayland_probe" selection-watch >>"$tmp/owners.log" 2>>"$tmp/errors.log" &
fi
exec {owner_fd}<"$tmp/owners.log"
next_line "$owner_fd" 10000 && [ "$line" = ready ] || die "the clipboard watch did not start"

# Makes a new xclip (on sway: wl-copy, which takes the selection through data-control) own the
# clipboard with the content of file $1: $owner_pid, and the moment the server announced the new
# owner, $copy_ns. The previous owner ends as it loses the selection.
copy() {
  if [ "$part" = x11 ]; then
    xclip -quiet -selection clipboard -t UTF8_STRING -i "$1" >/dev/null 2>&1 &
  else
    wl-copy --foreground <"$1" >/dev/null 2>&1 &
  fi
  owner_pid=$!
  next_line "$owner_fd" 10000 || die "the copy did not take the clipboard"
  copy_ns=$line
}
copy_text() {
  printf '%s' "$1" >"$tmp/copy.txt"
  copy "$tmp/copy.txt"
}

# The next start of the stand-in `say`: $say_ns and $say_pid. Fails after $1 ms.
next_say() {
  next_line "$say_fd" "$1" || return 1
  read -r say_ns say_pid <<<"$line"
}

# Waits until process $1 has ended (a zombie has ended too).
wait_ended() {
  local state deadline
  now_us
  deadline=$((now + 5000000))
  while { read -r state </proc/"$1"/stat; } 2>/dev/null; do
    state=${state##*) }
    [ "${state%% *}" = Z ] && return 0
    now_us
    [ "$now" -lt "$deadline" ] || die "process $1 did not end"
    snooze 0.002
  done
}

# --- CPU time and memory, from /proc ----------------------------------------------------------

clock_ticks=$(getconf CLK_TCK)
# CPU time of the process $1's threads in ns; scheduler statistics count every nanosecond, where
# utime and stime count clock ticks.
if [ -r /proc/self/schedstat ]; then
  process_cpu_ns() {
    local total=0 run task
    for task in /proc/"$1"/task/*/schedstat; do
      { read -r run _ <"$task"; } 2>/dev/null || continue
      total=$((total + run))
    done
    echo "$total"
  }
else
  process_cpu_ns() {
    stat_fields "$1"
    echo $(((fields[11] + fields[12]) * 1000000000 / clock_ticks))
  }
fi
# CPU time of the process $1 and of its children that have ended, in ns: the shell loop's work
# is done by the xclip and sleep it starts.
process_tree_cpu_ns() {
  stat_fields "$1"
  echo $(((fields[11] + fields[12] + fields[13] + fields[14]) * 1000000000 / clock_ticks))
}
memory_kb() {
  local key value rest
  while read -r key value rest; do
    [ "$key" = "$2:" ] && { echo "$value"; return; }
  done </proc/"$1"/status
  die "no $2 for process $1"
}

# Idle CPU over $idle_s seconds in $slices slices, in % of one core, appended one line a slice to
# $tmp/$1.program (process $2, counted by $3) and $tmp/$1.owner (the clipboard owner).
idle_cpu() {
  local name=$1 pid=$2 counter=$3 program0 program1 owner0 owner1 start i
  program0=$("$counter" "$pid")
  owner0=$(process_cpu_ns "$owner_pid")
  now_us
  start=$now
  for ((i = 0; i < slices; i++)); do
    snooze "$slice_s"
    program1=$("$counter" "$pid")
    owner1=$(process_cpu_ns "$owner_pid")
    now_us
    percent $((program1 - program0)) $((now - start)) >>"$tmp/$name.program"
    percent $((owner1 - owner0)) $((now - start)) >>"$tmp/$name.owner"
    program0=$program1 owner0=$owner1 start=$now
  done
}
percent() { # ns of CPU over us of wall time
  local millionths=$(($1 * 100000 / $2))
  printf '%d.%06d\n' $((millionths / 1000000)) $((millionths % 1000000))
}

# --- The programs measured --------------------------------------------------------------------

start_talmira() {
  (cd "$tmp/work" && exec "$talmira") >>"$tmp/talmira.log" 2>&1 &
  talmira_pid=$!
  "$probe" wait-window Talmira 60000
  snooze "$(ms_to_s "$settle_ms")"
  drain "$say_fd"
}
stop_talmira() {
  kill "$talmira_pid"
  wait "$talmira_pid" || :
}
# The loop in a process group of its own, so that it ends with the xclip and sleep it runs; it
# speaks what is on the clipboard at once.
start_loop() {
  local deadline
  setsid bash "$here/baseline_loop.sh" >/dev/null 2>>"$tmp/loop.log" &
  loop_pid=$!
  now_us
  deadline=$((now + 5000000))
  until stat_fields "$loop_pid" && [ "${fields[2]}" = "$loop_pid" ]; do
    now_us
    [ "$now" -lt "$deadline" ] || die "the shell loop got no process group"
    snooze 0.01
  done
  next_say 5000 || :
  drain "$say_fd"
}
stop_loop() {
  kill -- -"$loop_pid"
  wait "$loop_pid" || :
  loop_pid=
}

# Copies at random moments, each timed until `say` started; the misses are counted in $1.missed.
copy_to_say() {
  local name=$1 i missed=0
  for ((i = 1; i <= copies; i++)); do
    snooze "$(ms_to_s "$(random_ms "${gap_ms[@]}")")"
    drain "$say_fd"
    copy_text "copy $i of the $name run, $RANDOM"
    if next_say 5000; then
      echo $(((say_ns - copy_ns) / 1000)) >>"$tmp/$name.latency_us"
    else
      missed=$((missed + 1))
    fi
  done
  echo "$missed" >"$tmp/$name.missed"
}

# Escape pressed in the window while `say` speaks, timed until `say` has ended.
escape_to_gone() {
  local name=$1 i
  say_mode "$2"
  for ((i = 1; i <= escapes; i++)); do
    drain "$say_fd"
    copy_text "escape $i, say in $2 mode, $RANDOM"
    next_say 5000 || die "Talmira did not speak before Escape"
    snooze "$(ms_to_s "$(random_ms 100 400)")"
    "$probe" escape Talmira "$say_pid" >>"$tmp/$name" || die "Escape did not stop say"
  done
  say_mode exit
}
# The same stand-in, ended by a signal sent directly: the least it takes.
signal_to_gone() {
  local name=$1 i pid
  say_mode "$2"
  for ((i = 1; i <= escapes; i++)); do
    drain "$say_fd"
    say -- "signal $i" &
    pid=$!
    next_say 5000 || die "the stand-in say did not start"
    snooze "$(ms_to_s "$(random_ms 100 400)")"
    # The shell reports a child killed by a signal on its standard error: expected here.
    {
      "$probe" signal "$pid" "$3" >>"$tmp/$name" 2>>"$tmp/errors.log" || die "SIG$3 did not end say"
      wait "$pid" || :
    } 2>/dev/null
  done
  say_mode exit
}

printf 'ten bytes!' >"$tmp/10B.txt"
printf 'ten bytes?' >"$tmp/10B-loop.txt"
awk 'BEGIN {
  line = "A long text on the clipboard, which a careful reader reads only when it changes."
  for (size = 0; size < 5 * 1024 * 1024; size += length(line) + 1) print line
}' >"$tmp/5MB.txt"
filler=$(printf 'Bulk text %04d. ' $(seq 200))

if [ "$part" = sway ]; then
  out=$3
  # A window on sway: its title in the tree of swaymsg.
  wait_sway_window() {
    local deadline
    now_us
    deadline=$((now + $2 * 1000))
    until swaymsg -t get_tree --raw | grep -q "\"name\": *\"$1\""; do
      now_us
      [ "$now" -lt "$deadline" ] || die "no window \"$1\" on sway"
      snooze 0.02
    done
  }
  start_talmira() {
    (cd "$tmp/work" && exec "$talmira") >>"$tmp/talmira.log" 2>&1 &
    talmira_pid=$!
    wait_sway_window Talmira 60000
    snooze "$(ms_to_s "$settle_ms")"
    drain "$say_fd"
  }
  log "sway: copy to say, $copies copies to Talmira through data-control"
  start_talmira
  copy_to_say sway
  copy "$tmp/10B.txt"
  next_say 5000 || die "Talmira on sway did not speak 10 bytes"
  snooze "$(ms_to_s "$settle_ms")"
  log "sway: idle CPU"
  idle_cpu idle10.sway "$talmira_pid" process_cpu_ns
  stop_talmira
  start_talmira
  copy "$tmp/5MB.txt"
  wait_sway_window "Speech Error" 120000
  snooze "$(ms_to_s "$((3 * settle_ms))")"
  idle_cpu idle5M.sway "$talmira_pid" process_cpu_ns
  stop_talmira
  cp "$tmp"/sway.* "$tmp"/idle*.sway.* "$out"/
  exit 0
fi

# Talmira with no fetcher beside it, whose check fails at once: its own start-up without the
# fetch's work, which on a machine of few cores competes with it for the processor.
mkdir "$tmp/unfetched"
cp "$talmira" "$tmp/unfetched/talmira"
log "start-up: $launches launches each of Talmira with and without its fetcher, the bare window and the widgets-only window"
for ((i = 1; i <= launches; i++)); do
  (cd "$tmp/work" && exec "$probe" launch Talmira "$settle_ms" "$talmira") \
    >>"$tmp/launch.talmira" 2>>"$tmp/talmira.log"
  (cd "$tmp/work" && exec "$probe" launch Talmira "$settle_ms" "$tmp/unfetched/talmira") \
    >>"$tmp/launch.unfetched" 2>>"$tmp/unfetched.log"
  "$probe" launch "Bare Qt window" "$settle_ms" "$bare_window" >>"$tmp/launch.bare" 2>>"$tmp/errors.log"
  "$probe" launch "Widgets-only window" "$settle_ms" "$widgets_window" \
    >>"$tmp/launch.widgets" 2>>"$tmp/errors.log"
done

grep -q "talmira-update-fetch was not found beside the program" "$tmp/unfetched.log" ||
  die "Talmira without a fetcher did not say so: $(head -n 1 "$tmp/unfetched.log")"

# The shipped program, its update server reached through a proxy that takes the connection and
# never answers: a host that has stopped answering, as far as the program can tell.
log "start-up with an update server that never answers: $unanswered_launches launches"
: >"$tmp/silent.port"
"$probe" silent-server >>"$tmp/silent.port" 2>>"$tmp/errors.log" &
silent_pid=$!
exec {silent_fd}<"$tmp/silent.port"
next_line "$silent_fd" 10000 || die "bench_x11 silent-server did not start"
silent_proxy=http://127.0.0.1:$line
: >"$tmp/unanswered.log"
for ((i = 1; i <= unanswered_launches; i++)); do
  (cd "$tmp/work" && https_proxy=$silent_proxy no_proxy= NO_PROXY= \
    exec "$probe" launch Talmira "$settle_ms" "$shipped") \
    >>"$tmp/launch.unanswered" 2>>"$tmp/unanswered.log"
done
# The fetcher's own peak, as the program starts it: against the silent server, and against the
# closed port of the offline build.
: >"$tmp/fetcher.peak"
for ((i = 1; i <= unanswered_launches; i++)); do
  https_proxy=$silent_proxy no_proxy= NO_PROXY= /usr/bin/time -f %M -a -o "$tmp/fetcher.peak" \
    "$fetcher" "$update_url" >/dev/null 2>>"$tmp/errors.log" || :
  /usr/bin/time -f %M -a -o "$tmp/fetcher.peak" "$fetcher" "$offline_url" \
    >/dev/null 2>>"$tmp/errors.log" || :
done
kill "$silent_pid"
wait "$silent_pid" 2>/dev/null || :
grep -q "^Error checking for updates: no answer within" "$tmp/unanswered.log" ||
  die "the update check did not wait for the silent server: $(head -n 1 "$tmp/unanswered.log")"

log "copy to say: $copies copies to Talmira, then $bulk more for its memory"
start_talmira
memory_kb "$talmira_pid" VmHWM >"$tmp/hwm.start"
memory_kb "$talmira_pid" VmRSS >"$tmp/rss.start"
copy_to_say talmira
bulk_missed=0
for ((i = 1; i <= bulk; i++)); do
  copy_text "bulk copy $i: ${filler:0:$(random_ms 100 2000)}"
  if next_say 5000; then
    wait_ended "$say_pid"
  else
    bulk_missed=$((bulk_missed + 1))
  fi
  [ "$i" -ne $((bulk / 2)) ] || memory_kb "$talmira_pid" VmRSS >"$tmp/rss.half"
  [ $((i % 100)) -ne 0 ] || log "  $i of $bulk copies"
done
memory_kb "$talmira_pid" VmHWM >"$tmp/hwm.bulk"
memory_kb "$talmira_pid" VmRSS >"$tmp/rss.bulk"
stop_talmira

log "copy to say: $copies copies to the shell loop"
start_loop
copy_to_say loop
stop_loop

log "idle CPU and Escape: Talmira"
start_talmira
copy "$tmp/10B.txt"
next_say 5000 || die "Talmira did not speak 10 bytes"
snooze "$(ms_to_s "$settle_ms")"
idle_cpu idle10.talmira "$talmira_pid" process_cpu_ns
escape_to_gone escape.term linger
escape_to_gone escape.ignored ignore-term
stop_talmira
start_talmira
copy "$tmp/5MB.txt"
# 5 MB is too long to be one argument of `say`: Talmira says so in a box, which stays open while
# it idles, as it would until its user answers.
"$probe" wait-window "Speech Error" 120000
snooze "$(ms_to_s "$((3 * settle_ms))")"
idle_cpu idle5M.talmira "$talmira_pid" process_cpu_ns
stop_talmira
signal_to_gone signal.term linger TERM
signal_to_gone signal.kill ignore-term KILL

log "idle CPU: the shell loop"
start_loop
copy "$tmp/10B-loop.txt"
next_say 5000 || die "the shell loop did not speak 10 bytes"
snooze "$(ms_to_s "$settle_ms")"
idle_cpu idle10.loop "$loop_pid" process_tree_cpu_ns
copy "$tmp/5MB.txt"
# Its say cannot take 5 MB either; it has read the text within a period and a read.
snooze 3
idle_cpu idle5M.loop "$loop_pid" process_tree_cpu_ns
stop_loop

log "the filter on 1 MB: $filter_runs runs, and a perl one-liner as often"
"$filter_bench" write "$tmp/1MB.txt"
"$filter_bench" time "$tmp/1MB.txt" "$filter_runs" >"$tmp/filter.out"
read -r _ qt_version <"$tmp/filter.out"
tail -n +2 "$tmp/filter.out" | awk '{ print $1 >"'"$tmp"'/filter.start"; print $2 >"'"$tmp"'/filter.capture" }'
perl_ms() {
  local start
  now_us
  start=$now
  perl -0777 -ne "$1" "$tmp/1MB.txt" >/dev/null
  now_us
  echo "$(((now - start) / 1000)).$(printf '%03d' $(((now - start) % 1000)))"
}
for ((i = 1; i <= filter_runs; i++)); do
  perl_ms 'print $1 if /(.*)/s' >>"$tmp/perl.start"
  perl_ms 'print $1 if /Total: (\d+) EUR/' >>"$tmp/perl.capture"
done

log "sway: Talmira through data-control, in a sway of its own"
mkdir "$tmp/sway"
# Where sway cannot start at all (status 77), its rows say so and count as no failure.
sway_status=0
"$here/../tests/support/with-sway.sh" bash "$here/measure.sh" --sway "$build" "$mode" "$tmp/sway" ||
  sway_status=$?
[ "$sway_status" -eq 0 ] || log "the sway measurements failed (status $sway_status)"
sway_rows() { [ "$sway_status" -ne 77 ]; }

# --- The table --------------------------------------------------------------------------------

# Statistics of the numbers in file $1, each multiplied by $2: n min p25 p50 p75 p95 max
# (nearest rank).
statistics() {
  [ -s "$1" ] || { echo 0; return; }
  sort -g "$1" | awk -v scale="$2" '
    { v[NR] = $1 * scale }
    function rank(p,  i) { i = int(p * NR + 0.999999); return v[i < 1 ? 1 : i] }
    END { print NR, v[1], rank(0.25), rank(0.5), rank(0.75), rank(0.95), v[NR] }'
}
# Sets n min p25 p50 p75 p95 max of file $1 (scale $2), and $cell formatted with printf format $3:
# the median and, by $4, "iqr" or "range".
summarise() {
  read -r n min p25 p50 p75 p95 max <<<"$(statistics "$1" "$2")"
  if [ "$n" -eq 0 ]; then
    cell="—" p50=
    missing=$((missing + 1))
  elif [ "$4" = iqr ]; then
    cell=$(printf "$3 (IQR $3–$3)" "$p50" "$p25" "$p75")
  else
    cell=$(printf "$3 ($3–$3)" "$p50" "$min" "$max")
  fi
}
ratio() {
  if [ -n "$1" ] && [ -n "$2" ]; then
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "—" }'
  else
    echo "—"
  fi
}
verdict() {
  case "$1" in
    '' | —) echo "—" ;;
    *) awk -v value="$1" -v goal="$2" 'BEGIN { print (value <= goal ? "met" : "not met") }' ;;
  esac
}
one_decimal() { if [ -n "$1" ]; then printf '%.1f' "$1"; else echo "—"; fi; }
missed_note() { local count; count=$(cat "$tmp/$1.missed"); [ "$count" -eq 0 ] || echo ", $count missed"; }

missing=0
table=$tmp/table.md
{
  echo "| # | Figure | Runs | Talmira | Baseline | Baseline is | Talmira ÷ baseline | Goal |"
  echo "|---|---|---|---|---|---|---|---|"
} >"$table"
row() {
  local cell out="|"
  for cell in "$@"; do out+=" $cell |"; done
  echo "$out" >>"$table"
}

summarise "$tmp/talmira.latency_us" 0.001 %.1f iqr
t_cell=$cell t50=$p50 t95=$p95 tmax=$max tn=$n
summarise "$tmp/loop.latency_us" 0.001 %.1f iqr
if [ -z "$t50" ]; then copy_goal="—"
else copy_goal=$(awk -v v="$t50" 'BEGIN { print (v <= 30 ? "met" : v <= 260 ? "only the polling goal (≤ 260)" : "not met") }'); fi
row 1 "copy → \`say\` started, p50 [ms]" "$tn$(missed_note talmira) / $n$(missed_note loop)" \
  "$t_cell" "$cell" "shell loop" "$(ratio "$t50" "$p50")" "≤ 30 on X11: $copy_goal"
row 1 "copy → \`say\` started, p95 [ms]" "" "$(one_decimal "$t95")" "$(one_decimal "$p95")" \
  "shell loop" "$(ratio "$t95" "$p95")" ""
row 1 "copy → \`say\` started, max [ms]" "" "$(one_decimal "$tmax")" "$(one_decimal "$max")" \
  "shell loop" "$(ratio "$tmax" "$max")" ""
x50=$t50 x95=$t95 xmax=$tmax
if sway_rows; then
  summarise "$tmp/sway/sway.latency_us" 0.001 %.1f iqr
  row 1 "copy → \`say\` started on sway (data-control, wl-copy), p50 [ms]" "$n$(missed_note sway/sway)" \
    "$cell" "$(one_decimal "$x50")" "Talmira on X11, above" "$(ratio "$p50" "$x50")" \
    "≤ 10: $(verdict "$p50" 10)"
  row 1 "copy → \`say\` started on sway, p95 [ms]" "" "$(one_decimal "$p95")" "$(one_decimal "$x95")" \
    "Talmira on X11, above" "$(ratio "$p95" "$x95")" ""
  row 1 "copy → \`say\` started on sway, max [ms]" "" "$(one_decimal "$max")" "$(one_decimal "$xmax")" \
    "Talmira on X11, above" "$(ratio "$max" "$xmax")" ""
else
  row 1 "copy → \`say\` started on sway (data-control)" "" "— (sway cannot start here)" "" "" "" ""
fi

for size in 10 5M; do
  label=$([ "$size" = 10 ] && echo "10 B" || echo "5 MB")
  summarise "$tmp/idle$size.talmira.program" 1 %.3f range
  t_cell=$cell t50=$p50 tn=$n
  summarise "$tmp/idle$size.loop.program" 1 %.3f range
  row 2 "idle CPU, $label on the clipboard [% of a core, ${slice_s} s slices of $idle_s s]" "$tn" \
    "$t_cell" "$cell" "shell loop, with its children" "$(ratio "$t50" "$p50")" \
    "≤ 0.05: $(verdict "$t50" 0.05)"
  summarise "$tmp/idle$size.talmira.owner" 1 %.3f range
  t_cell=$cell t50=$p50
  summarise "$tmp/idle$size.loop.owner" 1 %.3f range
  row 2 "idle CPU of the owner (xclip), $label [% of a core]" "$tn" "$t_cell" "$cell" \
    "the owner while the shell loop runs" "$(ratio "$t50" "$p50")" ""
  sway_rows || continue
  summarise "$tmp/idle$size.talmira.program" 1 %.3f range
  x50=$p50
  summarise "$tmp/sway/idle$size.sway.program" 1 %.3f range
  row 2 "idle CPU on sway (data-control), $label on the clipboard [% of a core]" "$n" "$cell" \
    "$([ -n "$x50" ] && printf '%.3f' "$x50" || echo —)" "Talmira on X11, above" "$(ratio "$p50" "$x50")" \
    "≤ 0.05: $(verdict "$p50" 0.05)"
done

for program in talmira unfetched bare widgets unanswered; do
  awk '{ print $1 }' "$tmp/launch.$program" >"$tmp/map.$program"
  awk '{ print $2 }' "$tmp/launch.$program" >"$tmp/peak.$program"
done
summarise "$tmp/map.talmira" 1 %.1f iqr
t_cell=$cell t50=$p50 tn=$n
summarise "$tmp/map.bare" 1 %.1f iqr
start_ratio=$(ratio "$t50" "$p50")
row 3 "launch → window mapped [ms]" "$tn" "$t_cell" "$cell" "bare Qt window" "$start_ratio" \
  "≤ 1.5 × bare: $(verdict "$start_ratio" 1.5)"
summarise "$tmp/map.widgets" 1 %.1f iqr
w50=$p50
start_ratio=$(ratio "$t50" "$p50")
row 3 "launch → window mapped [ms]" "$tn" "$t_cell" "$cell" "widgets-only window" "$start_ratio" \
  "≤ 1.1 × widgets-only: $(verdict "$start_ratio" 1.1)"
summarise "$tmp/map.unfetched" 1 %.1f iqr
row 3 "launch → window mapped, no update fetcher beside Talmira (no fetch) [ms]" "$n" "$cell" \
  "$(one_decimal "$w50")" "widgets-only window, above" "$(ratio "$p50" "$w50")" ""
# The window waits for the check's time-out and for nothing else: the widgets are built while
# the check waits, so the time-out does not add to a start-up, it takes its place. (Fetched
# after the widgets, the window came a whole start-up and the network stack's loading later.)
summarise "$tmp/map.unanswered" 1 %.1f range
if [ -n "$p50" ] && [ -n "$t50" ]; then
  after=$(awk -v t="$p50" 'BEGIN { printf "%.1f", t - 5000 }')
  unanswered_goal="time-out + $after ≤ time-out + Talmira's start-up ($(one_decimal "$t50")): $(verdict "$after" "$t50")"
else
  unanswered_goal="—"
fi
row 3 "launch → window mapped, update server never answers [ms]" "$n" "$cell" "5000" \
  "the check's time-out" "$(ratio "$p50" 5000)" "$unanswered_goal"
summarise "$tmp/peak.talmira" 0.0009765625 %.1f range
t_cell=$cell t50=$p50 tn=$n
summarise "$tmp/peak.bare" 0.0009765625 %.1f range
row 4 "peak RSS (VmHWM) ${settle_ms} ms after the window [MB]" "$tn" "$t_cell" "$cell" \
  "bare Qt window" "$(ratio "$t50" "$p50")" "≤ 45: $(verdict "$t50" 45)"
summarise "$tmp/peak.widgets" 0.0009765625 %.1f range
if [ -n "$t50" ] && [ -n "$p50" ]; then
  above=$(awk -v a="$t50" -v b="$p50" 'BEGIN { printf "%.1f", a - b }')
  peak_goal="≤ widgets-only + 6: $(printf '%+.1f' "$above") MB, $(verdict "$above" 6)"
else
  peak_goal="—"
fi
row 4 "peak RSS (VmHWM) ${settle_ms} ms after the window [MB]" "$tn" "$t_cell" "$cell" \
  "widgets-only window" "$(ratio "$t50" "$p50")" "$peak_goal"
# GNU time notes a failing command's status on a line of its own before the figure.
grep -E '^[0-9]+$' "$tmp/fetcher.peak" >"$tmp/fetcher.peak_kb" || :
summarise "$tmp/fetcher.peak_kb" 0.0009765625 %.1f range
row 4 "peak RSS of the update fetcher, a process of its own that ends with the check [MB]" "$n" \
  "$cell" "$(one_decimal "$t50")" "Talmira, above" "$(ratio "$p50" "$t50")" ""
for kind in hwm rss; do
  bulk_mb=$(awk '{ printf "%.1f", $1 / 1024 }' "$tmp/$kind.bulk")
  start_mb=$(awk '{ printf "%.1f", $1 / 1024 }' "$tmp/$kind.start")
  growth=$(awk -v a="$bulk_mb" -v b="$start_mb" 'BEGIN { printf "%+.1f MB", a - b }')
  if [ "$kind" = hwm ]; then
    figure="peak RSS (VmHWM) after $copies + $bulk copies [MB]" goal="≤ 45: $(verdict "$bulk_mb" 45); growth $growth"
  else
    # A leak grows with every copy; a cache fills early and stays.
    late=$(awk -v a="$bulk_mb" '{ printf "%+.1f MB", a - $1 / 1024 }' "$tmp/rss.half")
    figure="RSS (VmRSS) after $copies + $bulk copies [MB]"
    goal="no growth: $growth, $late over the last $((bulk - bulk / 2)) copies"
  fi
  [ "$bulk_missed" -eq 0 ] || figure+=" ($bulk_missed not spoken)"
  row 4 "$figure" 1 "$bulk_mb" "$start_mb" "Talmira itself, after start" "$(ratio "$bulk_mb" "$start_mb")" "$goal"
done

for case in "term|obeys|signal.term|direct SIGTERM|20" "ignored|ignores|signal.kill|direct SIGKILL|1050"; do
  IFS='|' read -r name obeys baseline baseline_name goal <<<"$case"
  summarise "$tmp/escape.$name" 1 %.1f range
  t_cell=$cell t50=$p50 tn=$n
  summarise "$tmp/$baseline" 1 %.1f range
  row 5 "Escape → \`say\` gone, a child that $obeys SIGTERM [ms]" "$tn" "$t_cell" "$cell" \
    "$baseline_name to the same child" "$(ratio "$t50" "$p50")" "≤ $goal: $(verdict "$t50" "$goal")"
done

for case in 'start|"(.*)"' 'capture|`Total: (\d+) EUR`, matching at the end'; do
  IFS='|' read -r name pattern <<<"$case"
  summarise "$tmp/filter.$name" 1 %.2f range
  t_cell=$cell t50=$p50 tn=$n
  summarise "$tmp/perl.$name" 1 %.2f range
  size=$(awk -v bytes="$(stat -c %s "$tmp/1MB.txt")" 'BEGIN { printf "%.2f MB", bytes / 1048576 }')
  row 6 "filter on $size, pattern $pattern [ms]" "$tn" "$t_cell" "$cell" "perl -0777 one-liner, with its start" "$(ratio "$t50" "$p50")" ""
done

cat "$table"
if [ -n "$results_file" ]; then
  # Asked before the file is opened: writing it makes the tree look changed.
  commit=$(git -C "$here" describe --always --dirty 2>/dev/null || echo "an unknown commit")
  {
    echo "# Benchmark results"
    echo
    echo "Written by \`bench/run.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), from $commit."
    echo
    echo "| Machine | |"
    echo "|---|---|"
    echo "| CPU | $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo) |"
    echo "| cores | $(nproc) |"
    echo "| memory | $(awk '/^MemTotal/ { printf "%.1f GB", $2 / 1048576 }' /proc/meminfo) |"
    echo "| kernel | $(uname -sr) |"
    echo "| Qt | $qt_version |"
    echo "| load average (1, 5, 15 min) at the start | $load_start |"
    echo "| load average at the end | $(cut -d' ' -f1-3 /proc/loadavg) |"
    echo
    cat <<'EOF'
The machine is shared with other engineers building and running tests, so every figure is a
median with its spread (IQR, or min–max), and each baseline was measured in the same run, minutes
apart. Talmira is the real program (`talmira_offline`: its update check fails at once on a
closed local port), with a stand-in `say` first on the PATH that notes when it started.

- Copies are made at random moments by `xclip`, timed from the moment the X server gave it the
  clipboard to the start of `say`. The baseline is `bench/baseline_loop.sh`, which reads the
  clipboard every half second.
- On sway (headless, started for the run), copies are made by `wl-copy`, which takes the
  selection through data-control, timed from the moment the compositor announced the new
  selection (`bench_wayland` watches it) to the start of `say`; Talmira runs with Qt on
  wayland and reads through data-control. Its idle CPU is counted as on X11.
- Idle CPU counts the scheduler time of every thread (the shell loop's in clock ticks, with the
  programs it ran); with 5 MB, Talmira's "Speech Error" box (too long for one argument) is open.
- Start-up is from starting the program to the map event of its window; peak RSS is VmHWM. The
  baselines, started in turn with Talmira, are a bare Qt window and a window with Talmira's
  widgets in its layout and no behaviour (`bench/widgets_window.cpp`). With an update server
  that never answers, the shipped program reaches it through a proxy on 127.0.0.1 that takes
  the connection and stays silent. The update document is fetched by `talmira-update-fetch`, a
  process of its own that ends with the check; its peak RSS (GNU time's, against the silent
  server and against the closed port) is a row of its own and is not in Talmira's.
- Escape is pressed through XTEST while `say` runs; the baseline is the same signal sent directly.
- The filter is `TextToSpeechApp::_filter_text` in a program of its own; the baseline is a perl
  one-liner, started each time.
EOF
    echo
    cat "$table"
  } >"$results_file"
fi
[ "$missing" -eq 0 ] || die "$missing figures could not be measured"

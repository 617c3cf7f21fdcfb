#!/usr/bin/env bash
# Tests for the Linux say script: test_say.sh PATH/TO/say
#
# Audio goes to WAV files (-o) and is measured with soxi, so no sound device
# or display is needed. Prints PASS/FAIL per case and exits non-zero on any
# failure.
set -u

SAY=${1:?usage: test_say.sh PATH/TO/say}
# Absolute, as some cases run from another directory.
SAY=$(cd "$(dirname -- "$SAY")" && pwd)/$(basename -- "$SAY")
for tool in espeak-ng sox soxi timeout; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; echo "0 passed, 1 failed"; exit 1; }
done
# Run under dash where there is one, so bash-only syntax in the script fails
# even on systems whose sh is bash.
SHELL_FOR_SAY=$(command -v dash || command -v sh)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

passed=0 failed=0
pass() { echo "PASS: $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1${2:+ -- $2}"; failed=$((failed + 1)); }

# say ARGS...: run the script, never waiting forever and never on a terminal.
say() { timeout 60 "$SHELL_FOR_SAY" "$SAY" "$@" </dev/null; }
say_in() { timeout 60 "$SHELL_FOR_SAY" "$SAY" "$@"; } # keeps the caller's stdin
duration() { soxi -D "$1" 2>/dev/null || echo 0; }
# awk does the floating point: test_float 'a > 2 * b' a=1.5 b=0.7
test_float() {
    local expr=$1 vars=() v; shift
    for v; do vars+=(-v "$v"); done
    awk "${vars[@]}" "BEGIN { exit !($expr) }" </dev/null
}
now() { echo "${EPOCHREALTIME/[.,]/}"; } # microseconds
# wait_until SECONDS COMMAND...: poll a condition until it holds or time runs out
wait_until() {
    local deadline=$(($(now) + $1 * 1000000)); shift
    until "$@"; do
        (($(now) < deadline)) || return 1
        sleep 0.01
    done
}

SENTENCE='The quick brown fox jumps over the lazy dog while seven small birds sing loudly in the tall green trees today.'
SHORT='Hello from Talmira.'
printf '%s\n' "$SENTENCE" >"$tmp/sentence.txt"

# --- executable -----------------------------------------------------------
# Talmira starts the script directly, so the mode bit and #! line matter.
if [ -x "$SAY" ] && "$SAY" -o "$tmp/direct.wav" "$SHORT" 2>/dev/null && test_float 'd > 0.3' d="$(duration "$tmp/direct.wav")"; then
    pass "say runs as an executable"
else
    fail "say runs as an executable" "not executable or produced no audio"
fi

# --- rate -----------------------------------------------------------------
say -r 175 -o "$tmp/r175.wav" "$SENTENCE" 2>/dev/null
say --rate=350 -o "$tmp/r350.wav" "$SENTENCE" 2>/dev/null
d175=$(duration "$tmp/r175.wav") d350=$(duration "$tmp/r350.wav")
if test_float 'a > 3 && a < 12 && b / a >= 0.35 && b / a <= 0.7' a="$d175" b="$d350"; then
    pass "rate: 350 wpm takes about half as long as 175 (${d350}s vs ${d175}s)"
else
    fail "rate: 350 wpm takes about half as long as 175" "got ${d350}s vs ${d175}s"
fi

# A rate too large for espeak-ng's parser must not silence the speech.
say -r 99999999999999999999 -o "$tmp/rhuge.wav" "$SENTENCE" 2>/dev/null
if test_float 'h > 0.3 && h < b' h="$(duration "$tmp/rhuge.wav")" b="$d350"; then
    pass "rate: a huge rate still speaks, fast"
else
    fail "rate: a huge rate still speaks, fast" "got $(duration "$tmp/rhuge.wav")s"
fi

# --- option spellings -----------------------------------------------------
# Each variant must give exactly the audio of its reference; a reference that
# changes something must also differ from the default, or an ignored option
# would pass. F stands for the output file.
say -o "$tmp/default.wav" "$SHORT" 2>/dev/null
spellings=(
    "-r350 -o F|-r 350 -o F"
    "--rate 350 -o F|-r 350 -o F"
    "--rate=350 -o F|-r 350 -o F"
    "-r 0350 -o F|-r 350 -o F"
    "-vde -o F|-v de -o F"
    "--voice de -o F|-v de -o F"
    "--voice=de -o F|-v de -o F"
    "-oF|-o F"
    "--output-file F|-o F"
    "--output-file=F|-o F"
)
for row in "${spellings[@]}"; do
    variant=${row%|*} reference=${row#*|}
    rm -f "$tmp/variant.wav" "$tmp/reference.wav"
    read -ra args <<<"${variant//F/$tmp/variant.wav}"
    say "${args[@]}" "$SHORT" 2>/dev/null
    read -ra args <<<"${reference//F/$tmp/reference.wav}"
    say "${args[@]}" "$SHORT" 2>/dev/null
    if [ ! -s "$tmp/variant.wav" ]; then
        fail "spelling '$variant'" "no audio written"
    elif ! cmp -s "$tmp/variant.wav" "$tmp/reference.wav"; then
        fail "spelling '$variant'" "audio differs from '$reference'"
    elif [ "$reference" != "-o F" ] && cmp -s "$tmp/reference.wav" "$tmp/default.wav"; then
        fail "spelling '$variant'" "'$reference' sounds like the default"
    else
        pass "spelling '$variant' means '$reference'"
    fi
done

# --- text operands --------------------------------------------------------
# After --, text that looks like an option is spoken, by us and by espeak-ng
# (which would otherwise print its help and write nothing).
for text in '-hello' '-v loud and clear' '--rate=9 words' '-x'; do
    rm -f "$tmp/hyphen.wav"
    if err=$(say -o "$tmp/hyphen.wav" -- "$text" 2>&1) && test_float 'd > 0.2' d="$(duration "$tmp/hyphen.wav")"; then
        pass "text after --: '$text' is spoken"
    else
        fail "text after --: '$text' is spoken" "${err:-no audio}"
    fi
done

say -o "$tmp/joined.wav" one two three 2>/dev/null
say -o "$tmp/quoted.wav" "one two three" 2>/dev/null
say -o "$tmp/first.wav" one 2>/dev/null
if cmp -s "$tmp/joined.wav" "$tmp/quoted.wav" && test_float 'j > f' j="$(duration "$tmp/joined.wav")" f="$(duration "$tmp/first.wav")"; then
    pass "several operands are joined and all spoken"
else
    fail "several operands are joined and all spoken" "$(duration "$tmp/joined.wav")s vs one word $(duration "$tmp/first.wav")s"
fi

# --- input ----------------------------------------------------------------
# Each way of giving the sentence must speak all of it, as long as the operand.
cp "$tmp/sentence.txt" "$tmp/-dash.txt"
inputs=(
    "standard input|say_in -o OUT <IN"
    "piped standard input|cat IN | say_in -o OUT"
    "-f FILE|say -f IN -o OUT"
    "--input-file=FILE|say --input-file=IN -o OUT"
    "-f - (standard input)|say_in -f - -o OUT <IN"
    "-f with a name starting with a hyphen|(cd DIR && say -f -dash.txt -o OUT)"
)
for row in "${inputs[@]}"; do
    name=${row%%|*} cmd=${row#*|}
    cmd=${cmd//OUT/$tmp/input.wav} cmd=${cmd//IN/$tmp/sentence.txt} cmd=${cmd//DIR/$tmp}
    rm -f "$tmp/input.wav"
    eval "$cmd" 2>/dev/null
    d=$(duration "$tmp/input.wav")
    if test_float 'd - r < 0.1 && r - d < 0.1' d="$d" r="$d175"; then
        pass "input: $name"
    else
        fail "input: $name" "${d}s of audio, expected ${d175}s"
    fi
done

# --- voices ---------------------------------------------------------------
list=$(say -v '?' 2>&1)
if [ "$(grep -cE '^[^ ]+ +[a-z]+(_[A-Z0-9]+)? +# .' <<<"$list")" -ne "$(wc -l <<<"$list")" ]; then
    fail "-v '?' lists one voice a line as 'name locale # description'" "$(grep -vE '^[^ ]+ +[a-z]+(_[A-Z0-9]+)? +# .' <<<"$list" | head -3)"
elif ! grep -qE '^en +en_GB +# English' <<<"$list" || ! grep -qE '^en-US +en_US +# English' <<<"$list"; then
    fail "-v '?' lists the English voices" "$(grep -i english <<<"$list" | head -3)"
else
    pass "-v '?' lists voices as 'name locale # description', including en and en-US"
fi

# Every listed name must be accepted back by -v (espeak-ng lists some
# language codes it then refuses).
rejected=()
while read -r name _; do
    say -v "$name" -o "$tmp/voice.wav" "" 2>/dev/null || rejected+=("$name")
done <<<"$list"
if [ ${#rejected[@]} -eq 0 ] && [ -n "$list" ]; then
    pass "every voice listed by -v '?' is accepted by -v"
else
    fail "every voice listed by -v '?' is accepted by -v" "rejected: ${rejected[*]}"
fi

# espeak-ng's voice+variant form must pass the voice check and reach espeak.
say -v en -o "$tmp/en.wav" "$SHORT" 2>/dev/null
if say -v en+f3 -o "$tmp/en-f3.wav" "$SHORT" 2>/dev/null && [ -s "$tmp/en-f3.wav" ] && ! cmp -s "$tmp/en.wav" "$tmp/en-f3.wav"; then
    pass "voice with variant (en+f3) is accepted and used"
else
    fail "voice with variant (en+f3) is accepted and used"
fi

# --- errors ---------------------------------------------------------------
# expected message fragment | arguments (shell words)
errors=(
    "unknown option|-x hello"
    "unknown option|--frobnicate hello"
    "unknown option|-r 200 -q hello"
    "needs an argument|-v"
    "needs an argument|-r"
    "needs an argument|-f"
    "needs an argument|-o"
    "needs an argument|--voice"
    "needs an argument|-r 200 --output-file"
    "rate|-r 0 hello"
    "rate|-r 000 hello"
    "rate|-r -5 hello"
    "rate|-r abc hello"
    "rate|-r '' hello"
    "rate|--rate= hello"
    "rate|-r 1.5 hello"
    "rate|-r 200x hello"
    "unknown voice|-v nosuch hello"
    "unknown voice|-v nosuch+f3 hello"
    "unknown voice|--voice=nosuch hello"
    "non-empty|-v '' hello"
    "non-empty|--voice= hello"
    "non-empty|-o '' hello"
    "non-empty|-f ''"
    "cannot read|-f '$tmp/missing.txt'"
    "cannot read|-f '$tmp'"
    "cannot write|-o '$tmp/no/such/dir/x.wav' hello"
    "not both|-f '$tmp/sentence.txt' hello"
)
for row in "${errors[@]}"; do
    expect=${row%%|*} argstr=${row#*|}
    eval "args=($argstr)"
    err=$(say "${args[@]}" 2>&1 >/dev/null)
    rc=$?
    if [ $rc -eq 0 ] || [ $rc -ge 124 ]; then
        fail "error: say $argstr" "exit status $rc"
    elif ! grep -qi "^say: .*$expect" <<<"$err"; then
        fail "error: say $argstr" "message: $err"
    else
        pass "error: say $argstr -> $(head -1 <<<"$err")"
    fi
done

# Without espeak-ng on the PATH, say must tell the user what to install.
err=$(env PATH="$tmp/empty-path" "$SHELL_FOR_SAY" "$SAY" hello 2>&1 </dev/null)
rc=$?
if [ $rc -ne 0 ] && grep -qi '^say: .*espeak-ng.*install\|^say: .*install.*espeak-ng' <<<"$err"; then
    pass "missing espeak-ng: exit $rc, '$err'"
else
    fail "missing espeak-ng gives an install hint" "exit $rc, message: $err"
fi

# --- SIGTERM --------------------------------------------------------------
# Talmira stops speech with SIGTERM to the process it started. That process
# must itself be espeak-ng (exec), end at once, and leave nothing behind.
# ~42000 words keep espeak-ng busy for seconds even when writing a file.
yes "$SENTENCE" | head -n 2000 >"$tmp/long.txt"
"$SAY" -f "$tmp/long.txt" -o "$tmp/long.wav" 2>"$tmp/long.err" &
pid=$!
is_espeak() { [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = espeak-ng ]; }
has_ended() { [ ! -e "/proc/$pid" ] || [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" = Z ]; }
if ! wait_until 10 is_espeak; then
    fail "SIGTERM: say becomes espeak-ng" "comm is '$(cat "/proc/$pid/comm" 2>/dev/null)'"
    kill -KILL "$pid" 2>/dev/null
elif has_ended; then
    fail "SIGTERM: say becomes espeak-ng" "the speech ended before it could be stopped"
else
    children=$(cat "/proc/$pid/task/"*/children 2>/dev/null)
    if [ -z "$children" ]; then
        pass "SIGTERM: the started process is espeak-ng itself, with no children"
    else
        fail "SIGTERM: the started process is espeak-ng itself, with no children" "children: $children"
    fi
    start=$(now)
    kill -TERM "$pid"
    if wait_until 1 has_ended; then
        pass "SIGTERM: speech ends within 1 s ($((($(now) - start) / 1000)) ms)"
    else
        fail "SIGTERM: speech ends within 1 s" "still running"
        kill -KILL "$pid" 2>/dev/null
    fi
fi
wait "$pid" 2>/dev/null
survivors=()
for dir in /proc/[0-9]*; do
    cmd=$(tr '\0' ' ' 2>/dev/null <"$dir/cmdline") || continue
    [[ $cmd == *espeak-ng*"$tmp/long"* ]] && survivors+=("${dir#/proc/}")
done
if [ ${#survivors[@]} -eq 0 ]; then
    pass "SIGTERM: no espeak-ng process survives"
else
    fail "SIGTERM: no espeak-ng process survives" "pids: ${survivors[*]}"
    kill -KILL "${survivors[@]}" 2>/dev/null
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

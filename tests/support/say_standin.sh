#!/bin/sh
# Stands in for `say` in tests: records its arguments, then behaves as TALMIRA_TEST_SAY_MODE says.
#   exit (default)  ends at once
#   linger          speaks for a long time, and ends on SIGTERM
#   ignore-term     speaks for a long time, and ignores SIGTERM
# Each call appends its arguments to $TALMIRA_TEST_SAY_LOG, each argument ended by \037 and the
# call by \036, so texts with line breaks are recorded exactly.
# `say -v '?'` (the voice list) is answered apart and not recorded, since it speaks nothing: it
# prints the file $TALMIRA_TEST_SAY_VOICES, and fails without one, as a say with no list would.
if [ "$#" -eq 2 ] && [ "$1" = -v ] && [ "$2" = '?' ]; then
  [ -n "${TALMIRA_TEST_SAY_VOICES:-}" ] || { echo "say: no voices" >&2; exit 1; }
  exec cat "$TALMIRA_TEST_SAY_VOICES"
fi
if [ -n "${TALMIRA_TEST_SAY_LOG:-}" ]; then
  { for argument in "$@"; do printf '%s\037' "$argument"; done; printf '\036'; } >>"$TALMIRA_TEST_SAY_LOG"
fi
case "${TALMIRA_TEST_SAY_MODE:-exit}" in
  linger) exec sleep 60 ;;
  ignore-term) trap '' TERM; exec sleep 60 ;;
esac
exit 0

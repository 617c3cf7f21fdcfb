# Sourced by the tests that run the built program: closes its window the way a window manager
# does and waits for it to end, with a bound that leaves room for a loaded machine.
#   close_talmira PID X11_WINDOW_TOOL || fail "$closing_error"
# Succeeds when the program ended with status 0; otherwise closing_error says what went wrong.
close_talmira() {
  local pid=$1 window_tool=$2 status
  "$window_tool" close Talmira || {
    closing_error="could not send the close request"
    return 1
  }
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    closing_error="still running 10 s after the close request"
    return 1
  fi
  wait "$pid"
  status=$?
  [ "$status" -eq 0 ] || {
    closing_error="exit status $status"
    return 1
  }
}

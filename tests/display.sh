# shellcheck shell=bash
# A private X display for the programs run under Wine (sourced by the scripts that need one).
#
#   start_display DIR [SCREEN]   starts Xvfb (SCREEN: WxHxDEPTH, default 1280x1024x24) on the first
#                                display number that is free, exports DISPLAY and sets xvfb_pid;
#                                DIR holds its log. Fails when the display does not come up.
#   stop_display                 stops it (for the caller's exit trap)
#
# Xvfb takes the number under its lock file and writes it to -displayfd once it listens; the display
# counts as up when its socket is there.
start_display() {
  local dir=$1 screen=${2:-1280x1024x24} number_file=$1/xvfb-display n="" i
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$number_file" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for ((i = 0; i < 300; i++)); do  # 30 s
    n=$(head -n 1 "$number_file" 2>/dev/null || true)
    if [ -n "$n" ] && [ -S "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=:$n
      return 0
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the Xvfb display did not come up${n:+ (display :$n)}:" >&2
  tail -n 20 "$dir/xvfb.log" >&2
  return 1
}

stop_display() {
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}

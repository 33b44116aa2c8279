# Shared helpers of the end-to-end tests (sourced).

# png_size FILE: prints "W H" of a PNG file.
png_size() {
  python3 - "$1" <<'PY'
import struct, sys
with open(sys.argv[1], "rb") as f:
    head = f.read(24)
assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
print(*struct.unpack(">II", head[16:24]))
PY
}

# no_runtime_errors FILE: fails, showing the file, when the console output holds a start-up failure,
# a script error report or a failed draw.
no_runtime_errors() {
  if grep -qE "Unable to find game|Failed to load the game|ERROR in|Code Error|Unhandled exception|Error attempting to draw" "$1"; then
    echo "runtime errors in $1:"
    cat "$1"
    return 1
  fi
}

# start_xvfb DIR: starts an X server of its own on a free display (the server picks it) and exports
# DISPLAY; its process id in $xpid, its log in DIR/xvfb.log. Fails, showing the log, when it does
# not start within 30 s.
start_xvfb() {
  local dir="$1" fd i display=""
  exec {fd}> "$dir/.display"
  Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp -ac -nocursor > "$dir/xvfb.log" 2>&1 &
  xpid=$!
  exec {fd}>&-
  for i in $(seq 600); do
    display="$(head -n1 "$dir/.display" 2> /dev/null)"
    [ -n "$display" ] && break
    kill -0 "$xpid" 2> /dev/null || break
    sleep 0.05
  done
  [ -n "$display" ] || { echo "Xvfb did not start:"; cat "$dir/xvfb.log"; return 1; }
  export DISPLAY=":$display"
}

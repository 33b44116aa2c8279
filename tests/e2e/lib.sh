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

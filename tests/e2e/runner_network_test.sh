#!/usr/bin/env bash
# Bytecode games run by kk-runner on the headless host that talk to programs this test runs on
# loopback: a UDP server's socket sends a datagram to a peer and hears its answer in the networking
# event.
#   runner_network_test.sh <build dir>
set -uo pipefail
build="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/runner_lib.sh"
peers=()
trap 'for p in "${peers[@]}"; do kill "$p" 2>/dev/null; done; [ -n "${KK_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT

# wait_for FILE: true once FILE exists (a peer writes it when it is ready), within ten seconds.
wait_for() {
  for _ in $(seq 100); do [ -f "$1" ] && return 0; sleep 0.1; done
  return 1
}

# ---- network_send_udp through a UDP server's slot: the datagram leaves through the server's own
# socket, framed, to a loopback peer; the peer answers to the address it came from, and the answer
# reaches the game's networking event with the server's slot and the peer as its sender.
game=udp_server
d="$work/$game"
mkdir -p "$d"
python3 - "$d" <<'PY' &
import os, socket, struct, sys
d = sys.argv[1]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
s.settimeout(100)
open(d + "/port.tmp", "w").write(str(s.getsockname()[1]))
os.rename(d + "/port.tmp", d + "/port")
data, sender = s.recvfrom(65536)
# What came, as the test reads it: the framing words, then the payload.
mark, header, length = struct.unpack("<III", data[:12])
open(d + "/peer.txt", "w").write("mark %08X header %d length %d payload %r\n" % (mark, header, length, data[12:]))
answer = b"pong\0"
s.sendto(struct.pack("<III", 0xDEADC0DE, 12, len(answer)) + answer, sender)
PY
peers+=($!)
wait_for "$d/port" || { echo "the UDP peer did not start"; exit 1; }
peer="$(cat "$d/port")"
cat >"$d/game.s" <<S
$LOG_SCRIPT
; show_field(label, key): logs the label and the value of the event map's key.
.script show_field
.args 2
    push.v arg.argument0
    push.v arg.argument1
    pushbltn async_load
    call.i ds_map_find_value 2
    call.i string 1
    add.v.v
    call.i log 1
    popz.v
    exit.i
.code a_create
    pushi 4
    pushi 0
    pushi 1
    call.i network_create_server 3
    pop.v.v global.server
    push.s "server made "
    push.v global.server
    push.d 0
    set.d.v ge
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
    pushi 1
    pushi 1
    pushi 16
    call.i buffer_create 3
    pop.v.v global.buf
    push.s "ping"
    pushi 11
    push.v global.buf
    call.i buffer_write 3
    popz.v
    push.v global.buf
    call.i buffer_tell 1
    push.v global.buf
    push.d $peer
    push.s "127.0.0.1"
    push.v global.server
    call.i network_send_udp 5
    pop.v.v global.sent
    push.s "sent "
    push.v global.sent
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
    exit.i
.code a_net
    push.s "type"
    push.s "type "
    call.i show_field 2
    popz.v
    push.s "from the server's slot "
    push.s "id"
    pushbltn async_load
    call.i ds_map_find_value 2
    push.v global.server
    set.v.v eq
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
    push.s "sender "
    push.s "ip"
    pushbltn async_load
    call.i ds_map_find_value 2
    add.v.s
    push.s ":"
    add.s.v
    push.s "port"
    pushbltn async_load
    call.i ds_map_find_value 2
    call.i string 1
    add.v.v
    call.i log 1
    popz.v
    push.s "size"
    push.s "size "
    call.i show_field 2
    popz.v
    push.s "answer "
    pushi 11
    push.s "buffer"
    pushbltn async_load
    call.i ds_map_find_value 2
    call.i buffer_read 2
    add.v.s
    call.i log 1
    popz.v
$END_GAME
S
one_object_manifest "$game" "UdpServer" obj_a \
  '[{"type": "create", "code": "a_create"}, {"type": "other", "subtype": 68, "code": "a_net"}]'
if play "$game" 0; then
  expect_lines <<W
server made 1
sent 17
type 3
from the server's slot 1
sender 127.0.0.1:$peer
size 5
answer pong
W
  wait_for "$d/peer.txt" || fail "the peer heard nothing"
  [ "$(cat "$d/peer.txt" 2>/dev/null)" = "mark DEADC0DE header 12 length 5 payload b'ping\\x00'" ] ||
    fail "the peer heard: $(cat "$d/peer.txt" 2>/dev/null)"
fi

[ "$failures" -eq 0 ] || exit 1
echo "runner network: ok"

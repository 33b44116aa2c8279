#!/usr/bin/env bash
# Bytecode games run by kk-runner on the headless host that talk to programs this test runs on
# loopback: a UDP server's socket sends a datagram to a peer and hears its answer in the networking
# event; a debugger client switches the frame's wait through the debugger link.
#   runner_link_test.sh <build dir>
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

# ---- The debugger link: kk-runner started with -debugger listens for a debugger and waits for it;
# a debugger client written here connects, logs in with the engine handshake, sends its (empty)
# breakpoints, and switches the frame's wait with its status polls: flag 2 turns the wait off,
# flag 0 back on, and leaving turns it on too. The game sees the switch in delta_time (on the
# virtual clock a frame that waits lasts 1/60 s, one that does not lasts nothing) and prints each
# change; the client sends the next poll once it has read the line of the last.
game=debugger
d="$work/$game"
mkdir -p "$d"
cat >"$d/game.s" <<S
$LOG_SCRIPT
.code a_create
    push.d 1
    pop.v.d global.waits
    push.d 0
    pop.v.d global.changes
    exit.i
; global.waits: 1 while the game looks for a frame that waited, 0 for one that did not.
.code a_step
    push.v global.waits
    push.d 1
    set.d.v eq
    bf look_for_none
    pushbltn delta_time
    push.d 10000
    set.d.v ge
    bf done
    push.s "the frame waited"
    call.i log 1
    popz.v
    push.d 0
    pop.v.d global.waits
    b changed
look_for_none:
    pushbltn delta_time
    push.d 1000
    set.d.v lt
    bf done
    push.s "the frame ran without its wait"
    call.i log 1
    popz.v
    push.d 1
    pop.v.d global.waits
changed:
    push.v global.changes
    push.d 1
    add.d.v
    pop.v.v global.changes
    push.v global.changes
    push.d 5
    set.d.v eq
    bf done
$END_GAME
done:
    exit.i
S
one_object_manifest "$game" "Debugged" obj_a '[{"type": "create", "code": "a_create"}, {"type": "step", "code": "a_step"}]'
if make_game "$game"; then
  XDG_DATA_HOME="$d/save" KK_HOST=headless python3 - "$build/runner/kk-runner" "$d" <<'PY' || fail "the debugger client failed"
import os, socket, struct, subprocess, sys, threading, time
runner, d = sys.argv[1], sys.argv[2]
console = open(d + "/console.txt", "w")
p = subprocess.Popen([runner, d + "/game.win", "-debugger", "0"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
killer = threading.Timer(100, p.kill)
killer.start()

def line_with(text):
    for line in p.stdout:
        console.write(line)
        console.flush()
        if text in line:
            return line
    sys.exit("the runner ended before printing %r" % text)

def request(command, *words):
    body = struct.pack("<II", 0xBE11C0DE, 44) + struct.pack("<I", 16 + 4 * len(words)) + struct.pack("<I", command)
    return body + b"".join(struct.pack("<I", w) for w in words)

def read(n):
    got = b""
    while len(got) < n:
        part = s.recv(n - len(got))
        if not part:
            sys.exit("the link closed after %d of %d bytes" % (len(got), n))
        got += part
    return got

port = int(line_with("Debugger link listening on port").split()[-1])
s = socket.create_connection(("127.0.0.1", port), timeout=60)
if read(18) != b"PF:Smithy-Connect\0":
    sys.exit("no greeting")
s.sendall(struct.pack("<III", 0x314B4B43, 0x434E4F43, 16))
if struct.unpack("<III", read(12)) != (0x314B4B53, 0x4B434341, 12):
    sys.exit("the login was not accepted")
s.sendall(request(9, 0))                  # no breakpoints: the game starts
line_with("> the frame waited")
for flags, change in ((2, "> the frame ran without its wait"), (0, "> the frame waited"), (2, "> the frame ran without its wait")):
    s.sendall(request(1, 0x5EED, flags))
    magic, length, command, paused, echo = struct.unpack("<IIIII", read(20))
    if (magic, command, paused, echo) != (0xBE11C0DE, 1, 0, 0x5EED) or length < 20:
        sys.exit("status reply %08X %d %d %d %X" % (magic, length, command, paused, echo))
    read(length - 20)
    line_with(change)
s.close()                                 # the debugger leaves: the frame waits again
line_with("> the frame waited")
for line in p.stdout:
    console.write(line)
code = p.wait()
killer.cancel()
sys.exit("the runner's exit code %d" % code if code else 0)
PY
  expect_lines <<'W'
the frame waited
the frame ran without its wait
the frame waited
the frame ran without its wait
the frame waited
W
  grep -q "Debugger disconnected" "$d/console.txt" || fail "the runner did not see the debugger leave"
else
  fail "the game did not build"
fi

[ "$failures" -eq 0 ] || exit 1
echo "runner network: ok"

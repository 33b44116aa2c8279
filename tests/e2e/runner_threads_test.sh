#!/usr/bin/env bash
# A game whose threads all run at once: an Ogg sound decoded while it plays and an Ogg file
# streamed (the Ogg thread starting and feeding their sources), beside HTTP requests in flight to a
# loopback server this test starts (one thread per request), for 90 frames at 60 a second. Under
# ThreadSanitizer (test.sh's TSan phase) it must run without a report; everywhere it must hear
# every answer and end by itself.
#   runner_threads_test.sh <build dir>
set -uo pipefail
build="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/runner_lib.sh"

game=threads
d="$work/$game"
mkdir -p "$d"
command -v oggenc >/dev/null || { echo "the Vorbis encoder (vorbis-tools) is needed"; exit 1; }
python3 - "$d" <<'PY'
import math, struct, sys
rate = 22050
for name, seconds, hz in (("tone", 1, 440), ("stream", 3, 220)):
    frames = b"".join(struct.pack("<h", int(6000 * math.sin(2 * math.pi * hz * i / rate))) for i in range(rate * seconds))
    with open(f"{sys.argv[1]}/{name}.wav", "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVE" + b"fmt " +
                struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(frames)) + frames)
PY
oggenc -Q -o "$d/tone.ogg" "$d/tone.wav" && oggenc -Q -o "$d/stream.ogg" "$d/stream.wav" || { echo "oggenc failed"; exit 1; }

# The loopback server: answers every GET with a small body, on a port the system picks.
python3 - "$d/port" <<'PY' &
import http.server, socketserver, sys
class Answer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"answer " + self.path.encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args): pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
with Server(("127.0.0.1", 0), Answer) as s:
    open(sys.argv[1] + ".tmp", "w").write(str(s.server_address[1]))
    import os; os.rename(sys.argv[1] + ".tmp", sys.argv[1])
    s.serve_forever()
PY
server=$!
trap 'kill $server 2>/dev/null; [ -n "${KK_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -f "$d/port" ] && break; sleep 0.1; done
[ -f "$d/port" ] || { echo "the loopback server did not start"; exit 1; }
url="http://127.0.0.1:$(cat "$d/port")/"

# Create: both sounds play; every fifth frame up to 60 an http_get; each answer counts, and the
# game ends at frame 90 after printing how many of the 12 came back with status 0.
cat >"$d/game.s" <<S
$LOG_SCRIPT
.code a_create
    push.d 0
    pop.v.d global.f
    push.d 0
    pop.v.d global.answers
    pushi 0
    pushi 0
    push.s "snd_ogg"
    call.i asset_get_index 1
    call.i audio_play_sound 3
    popz.v
    pushi 0
    pushi 0
    push.s "snd_stream"
    call.i asset_get_index 1
    call.i audio_play_sound 3
    popz.v
    exit.i
.code a_step$COUNT_FRAME
    push.v global.f
    push.d 5
    mod.d.v
    push.d 0
    set.d.v eq
    push.v global.f
    push.d 60
    set.d.v le
    and.b.b
    bf no_request
    push.s "$url"
    push.v global.f
    call.i string 1
    add.v.s
    call.i http_get 1
    popz.v
no_request:
    push.v global.f
    push.d 90
    set.d.v eq
    bf going
    push.s "answers "
    push.v global.answers
    call.i string 1
    add.v.s
    call.i log 1
    popz.v
$END_GAME
going:
    exit.i
.code a_http
    push.s "status"
    pushbltn async_load
    call.i ds_map_find_value 2
    push.d 0
    set.d.v eq
    bf not_done
    push.v global.answers
    push.d 1
    add.d.v
    pop.v.v global.answers
not_done:
    exit.i
S
one_object_manifest "$game" "Threads" obj_a \
  '[{"type": "create", "code": "a_create"}, {"type": "step", "code": "a_step"}, {"type": "other", "subtype": 62, "code": "a_http"}]' \
  '"options": {"flags": 536871444}, "audio_groups": ["audiogroup_default"],
   "sounds": [{"name": "snd_ogg", "kind": 102, "file": "tone.ogg", "data": "tone.ogg"},
              {"name": "snd_stream", "kind": 100, "file": "stream.ogg"}],'
make_game "$game" || { echo "the game did not build"; exit 1; }
code=0
(cd "$d" && XDG_DATA_HOME="$d/save" KK_HOST=headless SDL_AUDIODRIVER=dummy timeout 300 "$build/runner/kk-runner" \
  "$d/game.win" >"$d/console.txt" 2>&1) || code=$?
[ "$code" -eq 0 ] || fail "exit code $code"
grep -q "ThreadSanitizer" "$d/console.txt" && fail "ThreadSanitizer reported"
grep -q "OpenAL error" "$d/console.txt" && fail "the mixer reported an error"
expect_lines <<'W'
answers 12
W
[ "$failures" -eq 0 ] || { tail -60 "$d/console.txt"; exit 1; }
echo "runner threads: ok"

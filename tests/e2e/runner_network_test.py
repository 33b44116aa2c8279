#!/usr/bin/env python3
"""Bytecode games run by kk-runner on the headless host against loopback peers written here.

Each game is assembly and a manifest built with kkasm and datafile as a user builds them; the
peers are plain sockets of this script. A game prints its findings as "> " lines, which the peer
reads as they come. What is judged is what a peer or the game sees: the datagrams delivered after
an empty one, a server restarted at once binding its port again, 500 clients connecting at once
all served, a server that keeps sending to one client that stopped reading while another is
served whole, a web-socket client flooded with tiny frames that spreads them over frames and
answers SIGTERM, pongs to a server that never reads kept to the last one, and the frames RFC 6455
says must fail a connection closing it with 1002. Wall-time limits are generous bounds on runs
that take a second or two; nothing here sleeps.
    runner_network_test.py <build dir>
"""
import base64
import hashlib
import os
import queue
import resource
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

build = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp(prefix="kk-net-")
failures = []

# A thousand clients and their accepted ends need more descriptors than a default soft limit.
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
wanted = 4096 if hard == resource.RLIM_INFINITY else min(hard, 4096)
if soft < wanted:
    resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))


def fail(case, text):
    print(f"FAIL [{case}]: {text}")
    failures.append(case)


def free_ports(n):
    """n distinct ports nothing listens on now (TCP and UDP)."""
    held, ports = [], []
    while len(ports) < n:
        t = socket.socket()
        t.bind(("127.0.0.1", 0))
        port = t.getsockname()[1]
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            u.bind(("127.0.0.1", port))
        except OSError:
            t.close()
            u.close()
            continue
        held += [t, u]
        ports.append(port)
    for s in held:
        s.close()
    return ports


# ---- Assembly helpers ----------------------------------------------------------------------------

# The networking event: its fields into self.t, nid, sock, size, buf, ok and txt (the buffer's
# bytes as text; empty for none), then the game's own script on_net.
NET_ASYNC = """
.code net_async
""" + "".join(f"""    push.s "{key}"
    push.v builtin.async_load
    call.i ds_map_find_value 2
    pop.v.v self.{var}
""" for key, var in [("type", "t"), ("id", "nid"), ("socket", "sock"), ("size", "size"), ("buffer", "buf"),
                     ("succeeded", "ok")]) + """    push.s ""
    pop.v.s self.txt
    push.v self.t
    push.d 3
    set.d.v eq
    bf net_async_text
    push.v self.size
    push.d 0
    set.d.v gt
    bf net_async_text
    pushi 11
    push.v self.buf
    call.i buffer_read 2
    pop.v.v self.txt
net_async_text:
    call.i on_net 0
    popz.v
    exit.i
"""


def say(*parts):
    """Prints one "> " line joined from text pieces and ("v", REF) values."""
    out = ['    push.s "> "', "    call.i string 1"]
    for p in parts:
        if isinstance(p, tuple):
            out += [f"    push.v {p[1]}", "    call.i string 1", "    add.v.v"]
        else:
            out += [f'    push.s "{p}"', "    add.s.v"]
    return "\n".join(out + ["    call.i show_debug_message 1", "    popz.v"]) + "\n"


def env_number(name, ref):
    return f"""    push.s "{name}"
    call.i environment_get_variable 1
    call.i real 1
    pop.v.v {ref}
"""


END_GAME = "    call.i game_end 0\n    popz.v\n"


def inc(ref):
    return f"    push.v {ref}\n    push.d 1\n    add.d.v\n    pop.v.v {ref}\n"


def zero(ref):
    return f"    push.d 0\n    pop.v.d {ref}\n"


def manifest(name, events):
    import json
    return json.dumps({
        "header": {"game_name": name}, "bytecode": "code.json",
        "objects": [{"name": "obj_net", "events": events}],
        "rooms": [{"name": "rm", "views_enabled": False,
                   "layers": [{"name": "Instances", "type": "instances", "instances": [100001]}],
                   "instances": [{"id": 100001, "object": "obj_net"}]}],
        "room_order": [0]})


def make_game(name, create, on_net, step="    exit.i\n"):
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    source = NET_ASYNC + ".script on_net\n" + on_net + "    exit.i\n.code g_create\n" + create + \
        "    exit.i\n.code g_step\n" + step + "    exit.i\n"
    with open(os.path.join(d, "game.s"), "w") as f:
        f.write(source)
    events = [{"type": "create", "code": "g_create"}, {"type": "step", "code": "g_step"},
              {"type": "other", "subtype": 68, "code": "net_async"}]
    with open(os.path.join(d, "game.json"), "w") as f:
        f.write(manifest(name, events))
    for command in ([f"{build}/tools/assembler/kkasm", "game.s", "-o", "code.json"],
                    [f"{build}/tools/datafile/datafile", "build", "game.json", "-o", "game.win"]):
        r = subprocess.run(command, cwd=d, capture_output=True, text=True)
        if r.returncode != 0:
            raise SystemExit(f"{name}: {' '.join(command)} failed:\n{r.stdout}{r.stderr}")
    return os.path.join(d, "game.win")


class Run:
    """One run of a game; its "> " lines arrive in a queue as they are printed."""

    def __init__(self, game, env):
        full = dict(os.environ, KK_HOST="headless", XDG_DATA_HOME=os.path.join(os.path.dirname(game), "save"))
        full.update({k: str(v) for k, v in env.items()})
        self.console = []
        self.lines = queue.Queue()
        self.process = subprocess.Popen([f"{build}/runner/kk-runner", game], env=full, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, errors="replace")
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.console.append(line)
            if line.startswith("> "):
                self.lines.put(line[2:].rstrip("\n"))
        self.lines.put(None)

    def expect(self, predicate, limit):
        """The first game line for which predicate holds, within `limit` seconds; None otherwise."""
        end = time.monotonic() + limit
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                return None
            if line is None:
                return None
            if predicate(line):
                return line

    def finish(self, limit):
        """The exit code, or None when the game had to be killed after `limit` seconds."""
        try:
            return self.process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None
        finally:
            self.reader.join(timeout=10)

    def tail(self):
        return "".join(self.console[-30:])


def finished(case, run, limit=60):
    code = run.finish(limit)
    if code is None:
        fail(case, f"the game did not end within {limit} s:\n{run.tail()}")
    elif code != 0:
        fail(case, f"exit code {code}:\n{run.tail()}")
    elif any("Sanitizer" in line for line in run.console):
        fail(case, f"a sanitizer reported:\n{run.tail()}")
    return code


# ---- Datagrams: one empty datagram leaves every kind of UDP socket listening -----------------------

def udp_after_empty():
    case = "udp_after_empty"
    kinds = [("plain", "    push.v global.p0\n    pushi 1\n    call.i network_create_socket_ext 2\n    popz.v\n"),
             ("reliable", "    push.v global.p1\n    pushi 1\n    call.i network_create_socket_ext 2\n    pop.v.v global.s1\n"
                          "    push.v global.s1\n    pushi 2\n    call.i network_set_config 2\n    popz.v\n"),
             ("server", "    pushi 4\n    push.v global.p2\n    pushi 1\n    call.i network_create_server 3\n    popz.v\n"),
             ("raw server", "    pushi 4\n    push.v global.p3\n    pushi 1\n    call.i network_create_server_raw 3\n    popz.v\n")]
    create = "".join(env_number(f"KK_P{i}", f"global.p{i}") for i in range(4)) + "".join(k[1] for k in kinds) + \
        "    push.d 0\n    pop.v.d global.got\n" + say("ready")
    on_net = """    push.v self.t
    push.d 3
    set.d.v eq
    bf done
""" + say("data ", ("v", "self.nid"), " ", ("v", "self.txt")) + inc("global.got") + """    push.v global.got
    push.d 8
    set.d.v eq
    bf done
""" + END_GAME + "done:\n"
    game = make_game(case, create, on_net)
    ports = free_ports(4)
    run = Run(game, {f"KK_P{i}": p for i, p in enumerate(ports)})
    if run.expect(lambda l: l == "ready", 60) is None:
        fail(case, "the game never got ready:\n" + run.tail())
        run.finish(1)
        return
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sequence = 0

    def reliable(payload):
        nonlocal sequence
        sequence += 1
        body = bytes([1, 0, 0, 0]) + struct.pack("<I", sequence) + payload
        return struct.pack("<I", ~zlib.crc32(body) & 0xFFFFFFFF) + body

    for i, port in enumerate(ports):
        for payload in (b"", b"one", b"", b"two"):
            datagram = reliable(payload) if i == 1 and payload else payload
            sender.sendto(datagram, ("127.0.0.1", port))
    code = finished(case, run, 60)
    got = sorted(l for l in run.console if l.startswith("> data "))
    want = sorted(f"> data {slot} {word}\n" for slot in range(4) for word in ("one", "two"))
    if code == 0 and got != want:
        fail(case, f"delivered {got}, not {want}")
    sender.close()


# ---- A server restarted at once binds the port its last run's clients were connected to ---------

def server_restart():
    case = "server_restart"
    create = env_number("KK_PORT", "global.port") + """    pushi 4
    push.v global.port
    pushi 0
    call.i network_create_server_raw 3
    pop.v.v global.srv
""" + say("server ", ("v", "global.srv")) + """    push.v global.srv
    push.d 0
    set.d.v lt
    bf bound
""" + END_GAME + "bound:\n"
    on_net = """    push.v self.t
    push.d 3
    set.d.v eq
    bf done
""" + END_GAME + "done:\n"
    game = make_game(case, create, on_net)
    port = free_ports(1)[0]
    for attempt in ("first", "restarted"):
        run = Run(game, {"KK_PORT": port})
        line = run.expect(lambda l: l.startswith("server "), 60)
        if line != "server 0":
            fail(case, f"the {attempt} server printed {line!r}:\n{run.tail()}")
            run.finish(5)
            return
        client = socket.create_connection(("127.0.0.1", port), timeout=30)
        client.sendall(b"bye")
        # The game ends with the client still connected: its side of the connection closes first.
        finished(case, run, 60)
        client.close()


# ---- 500 clients connecting at once to a raw and to an engine-protocol server ----------------------

CLIENT_SIGNATURE = struct.pack("<IIII", 0x314B4B43, 0x434E4F43, 16, 0)
GREETING = b"PF:Smithy-Connect\0"


def accept_all():
    case = "accept_all"
    clients = 500
    create = env_number("KK_P0", "global.p0") + env_number("KK_P1", "global.p1") + \
        env_number("KK_CLIENTS", "global.want") + """    pushi 600
    push.v global.p0
    pushi 0
    call.i network_create_server_raw 3
    pop.v.v global.raw
    pushi 600
    push.v global.p1
    pushi 0
    call.i network_create_server 3
    pop.v.v global.eng
""" + zero("global.nraw") + zero("global.neng") + say("ready")
    on_net = """    push.v self.t
    push.d 1
    set.d.v eq
    bf done
    push.v self.nid
    push.v global.raw
    set.v.v eq
    bf engine
""" + inc("global.nraw") + """    b count
engine:
""" + inc("global.neng") + """count:
    push.v global.nraw
    push.v global.want
    set.v.v eq
    bf done
    push.v global.neng
    push.v global.want
    set.v.v eq
    bf done
""" + say("served ", ("v", "global.nraw"), " ", ("v", "global.neng")) + END_GAME + "done:\n"
    game = make_game(case, create, on_net)
    ports = free_ports(2)
    run = Run(game, {"KK_P0": ports[0], "KK_P1": ports[1], "KK_CLIENTS": clients})
    if run.expect(lambda l: l == "ready", 60) is None:
        fail(case, "the game never got ready:\n" + run.tail())
        run.finish(1)
        return
    # Every connect is started before any is waited for.
    socks = []
    for port in ports:
        for _ in range(clients):
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            socks.append((s, port == ports[1]))
    # The engine clients answer the greeting; a thread so that the game's end is waited for beside it.
    stop = threading.Event()

    def answer():
        pending = {s: b"" for s, engine in socks if engine}
        while pending and not stop.is_set():
            ready = select.select(list(pending), [], [], 0.2)[0]
            for s in ready:
                try:
                    data = s.recv(64)
                except OSError:
                    data = b""
                if not data:
                    del pending[s]
                    continue
                pending[s] += data
                if len(pending[s]) >= len(GREETING):
                    if pending[s][:len(GREETING)] == GREETING:
                        s.setblocking(True)
                        s.sendall(CLIENT_SIGNATURE)
                    del pending[s]

    helper = threading.Thread(target=answer, daemon=True)
    helper.start()
    finished(case, run, 60)
    stop.set()
    helper.join(10)
    if not any(l == f"> served {clients} {clients}\n" for l in run.console):
        fail(case, "not every client was served")
    for s, _ in socks:
        s.close()


# ---- An engine-protocol server keeps serving while one client stops reading --------------------------

PACKET_MARK = 0xDEADC0DE


def engine_login(sock):
    """The client's side of the engine handshake; False when the server did not greet and confirm."""
    def exact(n):
        data = b""
        while len(data) < n:
            chunk = sock.recv(n - len(data))
            if not chunk:
                return None
            data += chunk
        return data
    if exact(len(GREETING)) != GREETING:
        return False
    sock.sendall(CLIENT_SIGNATURE)
    return exact(12) == struct.pack("<III", 0x314B4B53, 0x4B434341, 12)


def engine_stalled_client():
    case = "engine_stalled_client"
    packets = 1000
    create = env_number("KK_PORT", "global.port") + """    pushi 8
    push.v global.port
    pushi 0
    call.i network_create_server 3
    popz.v
    call.i ds_list_create 0
    pop.v.v global.clients
    call.i ds_map_create 0
    pop.v.v global.refused
    pushi 1
    pushi 0
    push.d 65536
    call.i buffer_create 3
    pop.v.v global.buf
""" + say("ready")
    on_net = """    push.v self.t
    push.d 1
    set.d.v eq
    bf not_client
    push.v self.sock
    push.v global.clients
    call.i ds_list_add 2
    popz.v
""" + say("client ", ("v", "self.sock")) + """not_client:
    push.v self.txt
    push.s "done"
    set.s.v eq
    bf done
""" + END_GAME + "done:\n"
    # Every step sends a 64 KB packet to every client; the first refusal of each is printed.
    step = zero("self.i") + """each:
    push.v self.i
    push.v global.clients
    call.i ds_list_size 1
    set.v.v lt
    bf sent
    push.v self.i
    push.v global.clients
    call.i ds_list_find_value 2
    pop.v.v self.c
    push.d 65536
    push.v global.buf
    push.v self.c
    call.i network_send_packet 3
    push.d 0
    set.d.v lt
    bf next
    push.v self.c
    push.v global.refused
    call.i ds_map_exists 2
    bt next
    pushi 1
    push.v self.c
    push.v global.refused
    call.i ds_map_add 3
    popz.v
""" + say("refused ", ("v", "self.c")) + """next:
""" + inc("self.i") + """    b each
sent:
"""
    game = make_game(case, create, on_net, step)
    port = free_ports(1)[0]
    run = Run(game, {"KK_PORT": port})
    if run.expect(lambda l: l == "ready", 60) is None:
        fail(case, "the game never got ready:\n" + run.tail())
        run.finish(1)
        return
    stalled = socket.socket()
    stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    stalled.settimeout(60)
    stalled.connect(("127.0.0.1", port))
    if not engine_login(stalled) or run.expect(lambda l: l.startswith("client "), 60) is None:
        fail(case, "the first client did not log in:\n" + run.tail())
        run.finish(1)
        return
    reader = socket.create_connection(("127.0.0.1", port), timeout=60)
    if not engine_login(reader):
        fail(case, "the second client did not log in")
        run.finish(1)
        return

    def packets_of(sock, limit=None, seconds=60):
        """(whole packets read, True when every one was a 64 KB packet of zeros) until `limit`
        packets, the end of the stream or `seconds`; a packet cut by the end is not counted."""
        data, count, whole = bytearray(), 0, True
        size = 12 + 65536
        end = time.monotonic() + seconds
        while (limit is None or count < limit) and time.monotonic() < end:
            try:
                chunk = sock.recv(1 << 20)
            except OSError:
                chunk = b""
            if not chunk:
                break
            data += chunk
            while len(data) >= size and (limit is None or count < limit):
                if struct.unpack("<III", bytes(data[:12])) != (PACKET_MARK, 12, 65536) or any(data[12:size]):
                    whole = False
                count += 1
                del data[:size]
        return count, whole

    # A thousand frames take a second or two; a server that waits on the stalled client at each
    # send takes minutes.
    got, intact = packets_of(reader, packets)
    if got < packets or not intact:
        fail(case, f"the reading client got {got} packets (intact: {intact}) in 60 s, not {packets}")
    reader.sendall(struct.pack("<III", PACKET_MARK, 12, 4) + b"done")
    finished(case, run, 60)
    reader.close()
    stalled_got, stalled_intact = packets_of(stalled)
    stalled.close()
    if not stalled_intact:
        fail(case, "the stalled client's stream was cut inside a packet")
    refusals = [l.strip() for l in run.console if l.startswith("> refused ")]
    if len(refusals) != 1:
        fail(case, f"refusals {refusals}: the stalled client's queue should fill, the reader's never")
    print(f"{case}: the stalled client got {stalled_got} packets before sends to it were refused")


# ---- Web sockets: our client against servers written here -------------------------------------------

def ws_accept_key(key):
    return base64.b64encode(hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()


def ws_frame(first, payload, mask=None):
    """One frame: first byte as given, the length, the mask and the (masked) payload."""
    n = len(payload)
    head = bytes([first])
    bit = 0x80 if mask else 0
    if n <= 125:
        head += bytes([bit | n])
    elif n <= 65535:
        head += bytes([bit | 126]) + struct.pack(">H", n)
    else:
        head += bytes([bit | 127]) + struct.pack(">Q", n)
    if mask:
        payload = bytes(b ^ mask[i & 3] for i, b in enumerate(payload))
        head += mask
    return head + payload


def ws_read_frame(conn, buffered):
    """(first byte, unmasked payload, rest) of the next frame the peer sent; None at the end."""
    data = buffered
    def need(n):
        nonlocal data
        while len(data) < n:
            try:
                chunk = conn.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                return False
            data += chunk
        return True
    if not need(2):
        return None
    n, at = data[1] & 0x7F, 2
    if n == 126:
        if not need(4):
            return None
        n, at = struct.unpack(">H", data[2:4])[0], 4
    elif n == 127:
        if not need(10):
            return None
        n, at = struct.unpack(">Q", data[2:10])[0], 10
    mask = None
    if data[1] & 0x80:
        if not need(at + 4):
            return None
        mask, at = data[at:at + 4], at + 4
    if not need(at + n):
        return None
    payload = data[at:at + n]
    if mask:
        payload = bytes(b ^ mask[i & 3] for i, b in enumerate(payload))
    return data[0], payload, data[at + n:]


def ws_upgrade(conn):
    """Answers a client's upgrade request; its path, or None when it sent none."""
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        request += chunk
    lines = request.decode("latin-1").split("\r\n")
    key = next(l.split(":", 1)[1].strip() for l in lines if l.lower().startswith("sec-websocket-key:"))
    conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  f"Sec-WebSocket-Accept: {ws_accept_key(key)}\r\n\r\n").encode())
    return lines[0].split()[1]


class WsServer:
    """A listening socket whose every connection, once upgraded, is served by `serve(conn, path)`
    on a thread of its own."""

    def __init__(self, serve, receive_buffer=None):
        self.listener = socket.socket()
        if receive_buffer:
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.serve = serve
        self.threads = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            t = threading.Thread(target=self._one, args=(conn,), daemon=True)
            t.start()
            self.threads.append(t)

    def _one(self, conn):
        try:
            path = ws_upgrade(conn)
            if path is not None:
                self.serve(conn, path)
        except OSError:
            pass
        finally:
            conn.close()

    def close(self):
        self.listener.close()
        for t in self.threads:
            t.join(30)


# The client game: KK_WS_COUNT sockets of kind KK_KIND connect to ws://127.0.0.1:KK_PORT/0, /1, ...
# (a TCP socket, kind 0, to 127.0.0.1 at KK_PORT, without the engine's handshake). Every data
# event counts; a frame (step) that had some counts once. A 4-byte message "end!" prints the
# counts, "bye!" ends the game; longer messages are printed; every socket gone prints, and the
# game ends when all are.
def ws_client_game():
    create = env_number("KK_PORT", "global.port") + env_number("KK_WS_COUNT", "global.n") + \
        env_number("KK_KIND", "global.kind") + zero("global.count") + zero("global.inframe") + zero("global.frames") + zero("global.gone") + zero("self.i") + """open:
    push.v self.i
    push.v global.n
    set.v.v lt
    bf opened
    push.v global.kind
    call.i network_create_socket 1
    pop.v.v self.s
    push.v global.kind
    push.d 0
    set.d.v eq
    bf ws_url
    push.v global.port
    push.s "127.0.0.1"
    push.v self.s
    call.i network_connect_raw_async 3
    popz.v
    b next_socket
ws_url:
    pushi 0
    push.s "ws://127.0.0.1:"
    push.v global.port
    call.i string 1
    add.v.s
    push.s "/"
    add.s.v
    push.v self.i
    call.i string 1
    add.v.v
    push.v self.s
    call.i network_connect_raw_async 3
    popz.v
next_socket:
""" + inc("self.i") + """    b open
opened:
"""
    on_net = """    push.v self.t
    push.d 3
    set.d.v eq
    bf not_data
""" + inc("global.count") + inc("global.inframe") + """    push.v self.txt
    push.s "end!"
    set.s.v eq
    bf not_end
""" + say("got ", ("v", "global.count"), " over ", ("v", "global.frames")) + """not_end:
    push.v self.txt
    push.s "bye!"
    set.s.v eq
    bf not_bye
""" + END_GAME + """not_bye:
    push.v self.size
    push.d 4
    set.d.v gt
    bf done
""" + say("data ", ("v", "self.nid"), " ", ("v", "self.txt")) + """    b done
not_data:
    push.v self.t
    push.d 2
    set.d.v eq
    bf done
""" + say("gone ", ("v", "self.sock")) + inc("global.gone") + """    push.v global.gone
    push.v global.n
    set.v.v eq
    bf done
""" + END_GAME + "done:\n"
    step = """    push.v global.inframe
    push.d 0
    set.d.v gt
    bf quiet
""" + inc("global.frames") + zero("global.inframe") + """    push.v global.frames
    push.d 1
    set.d.v eq
    bf quiet
""" + say("first") + "quiet:\n"
    return make_game("ws_client", create, on_net, step)


def ws_flood(game):
    """A server sending 200,000 three-byte frames at once: they arrive whole, over many frames;
    another flood of a million is cut short by SIGTERM at once."""
    case = "ws_flood"
    flood = 200000

    def serve_flood(count):
        def serve(conn, path):
            conn.sendall(ws_frame(0x82, b"abc") * count + ws_frame(0x81, b"end!") + ws_frame(0x81, b"bye!"))
            while conn.recv(65536):   # until the game's end closes the connection
                pass
        return serve

    server = WsServer(serve_flood(flood))
    run = Run(game, {"KK_PORT": server.port, "KK_WS_COUNT": 1, "KK_KIND": 6})
    finished(case, run, 120)
    server.close()
    line = next((l[2:].strip() for l in run.console if l.startswith("> got ")), "")
    parts = line.split()
    if len(parts) != 4 or parts[1] != str(flood + 1):
        fail(case, f"the client reported {line!r}, not all {flood} messages and the end")
    elif int(parts[3]) < 10:
        fail(case, f"{flood} messages were handled in {parts[3]} frames: the frame never yielded")

    server = WsServer(serve_flood(1000000))
    run = Run(game, {"KK_PORT": server.port, "KK_WS_COUNT": 1, "KK_KIND": 6})
    if run.expect(lambda l: l == "first", 60) is None:
        fail(case, "no message arrived:\n" + run.tail())
    run.process.send_signal(signal.SIGTERM)
    if run.finish(30) is None:
        fail(case, "SIGTERM was not answered within 30 s during a flood")
    server.close()


def ws_pongs(game):
    """A server that sends 100,000 pings and reads nothing meanwhile gets far fewer pongs, the last
    one answering its last ping."""
    case = "ws_pongs"
    pings = 100000
    result = {}

    def serve(conn, path):
        conn.sendall(b"".join(ws_frame(0x89, struct.pack("<I", i) + b"p" * 121) for i in range(pings)) +
                     ws_frame(0x81, b"end!"))
        result["sent"] = True
        if run.expect(lambda l: l.startswith("got "), 60) is None:
            return
        pongs, last, rest = 0, None, b""
        conn.settimeout(60)
        while last != struct.pack("<I", pings - 1) + b"p" * 121:
            frame = ws_read_frame(conn, rest)
            if frame is None:
                break
            first, payload, rest = frame
            if first & 0x0F == 10:
                pongs += 1
                last = payload
        result["pongs"], result["last"] = pongs, last
        conn.sendall(ws_frame(0x81, b"bye!"))

    server = WsServer(serve, receive_buffer=4096)
    run = Run(game, {"KK_PORT": server.port, "KK_WS_COUNT": 1, "KK_KIND": 6})
    finished(case, run, 120)
    server.close()
    if "pongs" not in result:
        fail(case, f"the exchange did not finish: {result}\n{run.tail()}")
    elif result["last"] != struct.pack("<I", pings - 1) + b"p" * 121:
        fail(case, "the last ping was not answered")
    elif result["pongs"] >= pings // 2:
        fail(case, f"{result['pongs']} pongs for {pings} pings sent while the server read nothing")


# Frames that fail a connection (RFC 6455, sections 5.1 to 5.5): each one follows a good message
# and comes before another that must never be delivered.
FAULTY_FRAMES = [
    ("masked by the server", ws_frame(0x82, b"bad", mask=b"\x01\x02\x03\x04")),
    ("continuation with no start", ws_frame(0x80, b"bad")),
    ("reserved bit 1", ws_frame(0xC2, b"bad")),
    ("reserved bit 2", ws_frame(0xA2, b"bad")),
    ("reserved bit 3", ws_frame(0x92, b"bad")),
    ("ping over 125 bytes", ws_frame(0x89, b"p" * 126)),
    ("close over 125 bytes", ws_frame(0x88, b"\x03\xe8" + b"c" * 124)),
    ("fragmented ping", ws_frame(0x09, b"p")),
    ("unknown opcode", ws_frame(0x83, b"bad")),
    ("a message begun inside a fragmented one", ws_frame(0x01, b"a") + ws_frame(0x81, b"b")),
]


def ws_protocol_failures(game):
    case = "ws_protocol_failures"
    closes = {}

    def serve(conn, path):
        i = int(path.strip("/"))
        conn.sendall(ws_frame(0x81, f"fine{i}".encode()) + FAULTY_FRAMES[i][1] + ws_frame(0x81, f"after{i}".encode()))
        conn.settimeout(60)
        rest = b""
        while True:
            frame = ws_read_frame(conn, rest)
            if frame is None:
                closes.setdefault(i, None)
                return
            first, payload, rest = frame
            if first & 0x0F == 8:
                closes[i] = struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else 0
                while conn.recv(65536):   # the client closes the connection after its close frame
                    pass
                return

    server = WsServer(serve)
    run = Run(game, {"KK_PORT": server.port, "KK_WS_COUNT": len(FAULTY_FRAMES), "KK_KIND": 6})
    finished(case, run, 60)
    server.close()
    printed = set(l[2:].strip() for l in run.console if l.startswith("> "))
    for i, (name, _) in enumerate(FAULTY_FRAMES):
        if f"data {i} fine{i}" not in printed:
            fail(case, f"{name}: the message before it was not delivered")
        if f"data {i} after{i}" in printed:
            fail(case, f"{name}: the connection went on after it")
        if closes.get(i) != 1002:
            fail(case, f"{name}: the client's close status was {closes.get(i)}, not 1002")


# The same faults sent by a client to a web-socket server of the game (a client's frames are
# masked, as they must be; frames unmasked by a client stay accepted).
FAULTY_CLIENT_FRAMES = [(name, frame) for name, frame in FAULTY_FRAMES if name != "masked by the server"]


def client_frame(first, payload):
    return ws_frame(first, payload, mask=b"\x0a\x0b\x0c\x0d")


def ws_server_protocol_failures():
    case = "ws_server_protocol_failures"
    create = env_number("KK_PORT", "global.port") + env_number("KK_WS_COUNT", "global.n") + """    pushi 16
    push.v global.port
    pushi 6
    call.i network_create_server_raw 3
    popz.v
""" + zero("global.gone") + say("ready")
    on_net = """    push.v self.t
    push.d 3
    set.d.v eq
    bf not_data
""" + say("data ", ("v", "self.txt")) + """not_data:
    push.v self.t
    push.d 2
    set.d.v eq
    bf done
""" + inc("global.gone") + """    push.v global.gone
    push.v global.n
    set.v.v eq
    bf done
""" + END_GAME + "done:\n"
    game = make_game(case, create, on_net)
    port = free_ports(1)[0]
    run = Run(game, {"KK_PORT": port, "KK_WS_COUNT": len(FAULTY_CLIENT_FRAMES)})
    if run.expect(lambda l: l == "ready", 60) is None:
        fail(case, "the game never got ready:\n" + run.tail())
        run.finish(1)
        return
    closes = {}
    for i, (name, frame) in enumerate(FAULTY_CLIENT_FRAMES):
        # A frame is made masked by re-encoding its parts with a mask.
        masked, rest = b"", frame
        while rest:
            first, n = rest[0], rest[1] & 0x7F
            at = 2 if n < 126 else 4 if n == 126 else 10
            length = n if n < 126 else struct.unpack(">H", rest[2:4])[0] if n == 126 else struct.unpack(">Q", rest[2:10])[0]
            masked += client_frame(first, rest[at:at + length])
            rest = rest[at + length:]
        conn = socket.create_connection(("127.0.0.1", port), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        conn.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            chunk = conn.recv(4096)
            if not chunk:
                break
            answer += chunk
        head, _, buffered = answer.partition(b"\r\n\r\n")
        if ws_accept_key(key).encode() not in head:
            fail(case, f"{name}: the upgrade was not answered: {head!r}")
            continue
        conn.sendall(client_frame(0x81, f"fine{i}".encode()) + masked + client_frame(0x81, f"after{i}".encode()))
        while True:
            got = ws_read_frame(conn, buffered)
            if got is None:
                break
            first, payload, buffered = got
            if first & 0x0F == 8:
                closes[i] = struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else 0
                break
        conn.close()
    finished(case, run, 60)
    printed = set(l[2:].strip() for l in run.console if l.startswith("> "))
    for i, (name, _) in enumerate(FAULTY_CLIENT_FRAMES):
        if f"data fine{i}" not in printed:
            fail(case, f"{name}: the message before it was not delivered")
        if f"data after{i}" in printed:
            fail(case, f"{name}: the connection went on after it")
        if closes.get(i) != 1002:
            fail(case, f"{name}: the server's close status was {closes.get(i)}, not 1002")


def main():
    only = os.environ.get("KK_NET_CASE")
    for c in [udp_after_empty, server_restart, accept_all, engine_stalled_client, ws_server_protocol_failures]:
        if not only or c.__name__ == only:
            c()
    client = ws_client_game()
    for c in [ws_flood, ws_pongs, ws_protocol_failures]:
        if not only or c.__name__ == only:
            c(client)
    if failures:
        print(f"{len(failures)} failed: {' '.join(failures)} (work in {work})")
        sys.exit(1)
    import shutil
    shutil.rmtree(work, ignore_errors=True)
    print("all passed")


if __name__ == "__main__":
    main()

"""showip's three exchanges, from a real capture: tcpdump on the loopback
link of draw.py's network namespace while showip asks the tests' scripted
servers, whose reply for the demo host comes truncated over UDP, so that
the question goes again over TCP."""

import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import time

import matplotlib.patches as patches
import matplotlib.pyplot as plt

from servers import ECHO_SERVER, OUTPUT, RESOLVER, ROLES, servers

PORT = 53
# A datagram to the discard port, sent once showip has ended, marks the end
# of its traffic in the capture.
MARK = 9
TCP_FLAGS = [(0x02, "SYN"), (0x10, "ACK"), (0x01, "FIN"), (0x04, "RST"), (0x08, "PSH")]
TYPES = {1: "A", 5: "CNAME", 16: "TXT"}


def tcpdump():
    return shutil.which("tcpdump", path="/usr/sbin:/usr/bin:/sbin:/bin")


def record(showip):
    """The packets to and from port 53 while showip runs, as (seconds since
    the first, protocol, source, destination, TCP flags, payload)."""
    with servers(truncate_demo_host=True):
        capture = subprocess.Popen(
            [tcpdump(), "-i", "lo", "-n", "--immediate-mode", "-U", "-w", "-",
             f"port {PORT} or udp dst port {MARK}"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        pcap = b""
        try:
            # tcpdump says so once it listens.
            line = capture.stderr.readline().decode()
            if "listening on" not in line:
                raise RuntimeError(f"tcpdump did not start: {line}")
            done = subprocess.run([showip], stdout=subprocess.PIPE, timeout=30)
            if done.stdout != OUTPUT:
                raise RuntimeError(f"showip printed {done.stdout!r}, not {OUTPUT!r}")
            pcap = until_the_mark(capture)
        finally:
            # On SIGINT tcpdump stops at once, leaving what it has not yet
            # read from the kernel unwritten: hence the mark.
            capture.send_signal(signal.SIGINT)
            rest, _ = capture.communicate(timeout=30)
    return [p for p in packets(pcap + rest) if p["to"][1] != MARK]


def until_the_mark(capture, limit=30):
    """What tcpdump wrote, read until it holds the mark."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as mark:
        mark.sendto(b"end", ("127.0.0.1", MARK))
    pcap, deadline = b"", time.monotonic() + limit
    while not any(p["to"][1] == MARK for p in packets(pcap)):
        if not select.select([capture.stdout], [], [], max(0, deadline - time.monotonic()))[0]:
            raise RuntimeError(f"tcpdump did not see the mark in {limit} s")
        part = os.read(capture.stdout.fileno(), 65536)
        if not part:
            raise RuntimeError("tcpdump ended before the mark")
        pcap += part
    return pcap


def packets(pcap):
    """The IPv4 packets of a capture of Ethernet frames (what tcpdump
    writes for lo), read as the pcap format lays them out."""
    magic = pcap[:4]
    order = "<" if magic in (b"\xd4\xc3\xb2\xa1", b"\x4d\x3c\xb2\xa1") else ">"
    fraction = 1e-9 if magic in (b"\x4d\x3c\xb2\xa1", b"\xa1\xb2\x3c\x4d") else 1e-6
    found, at, first = [], 24, None
    while at + 16 <= len(pcap):
        seconds, part, length, _ = struct.unpack_from(order + "4I", pcap, at)
        if at + 16 + length > len(pcap):
            break
        frame = pcap[at + 16:at + 16 + length]
        at += 16 + length
        when = seconds + part * fraction
        first = when if first is None else first
        if frame[12:14] != b"\x08\x00":
            continue
        ip = frame[14:]
        header = (ip[0] & 0x0F) * 4
        total = struct.unpack_from(">H", ip, 2)[0]
        protocol, source, destination = ip[9], ip[12:16], ip[16:20]
        body = ip[header:total]
        sport, dport = struct.unpack_from(">HH", body)
        if protocol == 17:
            flags, payload = "", body[8:]
        elif protocol == 6:
            flags = "+".join(name for bit, name in TCP_FLAGS if body[13] & bit)
            payload = body[(body[12] >> 4) * 4:]
        else:
            continue
        found.append({"time": when - first, "over": "UDP" if protocol == 17 else "TCP",
                      "from": (".".join(map(str, source)), sport),
                      "to": (".".join(map(str, destination)), dport),
                      "flags": flags, "payload": payload})
    return found


def role(end):
    address, port = end
    return ROLES.get(address, "?") if port == PORT else "showip"


def messages(run):
    """The packets that carry DNS messages."""
    return [p for p in run if p["payload"]]


def facts(run):
    """Each message in order: over what, between whom, and its bytes, the
    ID (which is random) written as "id"."""
    shown = []
    for packet in messages(run):
        tokens = packet["payload"].hex(" ").split(" ")
        at = 2 if packet["over"] == "TCP" else 0
        tokens[at:at + 2] = ["id", "id"]
        shown.append({"over": packet["over"], "from": role(packet["from"]),
                      "to": role(packet["to"]), "bytes": " ".join(tokens)})
    return {"messages": shown}


def name_end(data, at):
    """Where the name at at ends: after its zero byte, or its pointer."""
    while at < len(data):
        if data[at] & 0xC0 == 0xC0:
            return at + 2
        if data[at] == 0:
            return at + 1
        at += 1 + data[at]
    return len(data)


def name_text(data, at, hops=8):
    labels = []
    while at < len(data) and hops:
        if data[at] & 0xC0 == 0xC0:
            at, hops = (data[at] & 0x3F) << 8 | data[at + 1], hops - 1
            continue
        if data[at] == 0:
            break
        labels.append(data[at + 1:at + 1 + data[at]].decode("latin-1"))
        at += 1 + data[at]
    return ".".join(labels) + "."


def flag_names(flags):
    named = [("QR", 0x8000), ("AA", 0x0400), ("TC", 0x0200), ("RD", 0x0100), ("RA", 0x0080)]
    words = [name for name, bit in named if flags & bit]
    if flags & 0x000F:
        words.append(f"rcode {flags & 0x000F}")
    return " ".join(words)


def fields(payload, tcp):
    """The marked fields of a message: (name, start, length, part, what it
    holds), the start counted from the payload's first byte."""
    out = []
    base = 2 if tcp else 0
    if tcp:
        out.append(("length", 0, 2, "frame", str(struct.unpack_from(">H", payload)[0])))
    message = payload[base:]
    words = struct.unpack_from(">6H", message)
    for index, name in enumerate(["ID", "flags", "QD", "AN", "NS", "AR"]):
        holds = {0: "", 1: flag_names(words[1])}.get(index, str(words[index]))
        out.append((name, base + 2 * index, 2, "header" if index > 1 else name.lower(), holds))
    at = 12
    for _ in range(words[2]):
        end = name_end(message, at)
        qtype, qclass = struct.unpack_from(">HH", message, end)
        out += [("QNAME", base + at, end - at, "question", name_text(message, at)),
                ("QTYPE", base + end, 2, "question fixed", TYPES.get(qtype, str(qtype))),
                ("QCLASS", base + end + 2, 2, "question fixed", "IN" if qclass == 1 else str(qclass))]
        at = end + 4
    for _ in range(sum(words[3:])):
        end = name_end(message, at)
        rtype, rclass, ttl, length = struct.unpack_from(">HHIH", message, end)
        rdata = message[end + 10:end + 10 + length]
        if rtype == 1 and length == 4:
            holds = ".".join(map(str, rdata))
        elif rtype == 16:
            holds = repr(rdata[1:1 + rdata[0]].decode("latin-1"))
        else:
            holds = ""
        out += [("NAME", base + at, end - at, "answer", name_text(message, at)),
                ("TYPE", base + end, 2, "answer fixed", TYPES.get(rtype, str(rtype))),
                ("CLASS", base + end + 2, 2, "answer fixed", "IN" if rclass == 1 else str(rclass)),
                ("TTL", base + end + 4, 4, "answer fixed", str(ttl)),
                ("RDLEN", base + end + 8, 2, "answer fixed", str(length)),
                ("RDATA", base + end + 10, length, "answer data", holds)]
        at = end + 10 + length
    return out


COLOURS = {
    "frame": "#bcbddc", "id": "#fdd0a2", "flags": "#fdae6b", "header": "#fee6ce",
    "question": "#9ecae1", "question fixed": "#c6dbef",
    "answer": "#a1d99b", "answer fixed": "#c7e9c0", "answer data": "#74c476",
}
LANES = {"resolver": 2, "showip": 1, "echo server": 0}
LANE_NAMES = {"resolver": f"resolver {RESOLVER}:53", "showip": "showip",
              "echo server": f"echo server {ECHO_SERVER}:53"}
CIRCLED = "①②③④⑤⑥⑦⑧⑨⑩⑪⑫"


def draw_timeline(axes, run):
    found = messages(run)
    end = max(p["time"] for p in run) * 1000
    axes.set_xlim(-0.03 * end, end * 1.03)
    axes.set_ylim(-0.6, 2.6)
    axes.set_yticks(list(LANES.values()), [LANE_NAMES[name] + "  " for name in LANES])
    axes.set_xlabel("milliseconds since the first datagram")
    for spine in ("top", "right", "left"):
        axes.spines[spine].set_visible(False)
    for y in LANES.values():
        axes.axhline(y, color="#bbbbbb", linewidth=0.8, zorder=0)
    for packet in run:
        x = packet["time"] * 1000
        start, stop = LANES[role(packet["from"])], LANES[role(packet["to"])]
        if packet["payload"]:
            number = found.index(packet)
            colour = "#08519c" if role(packet["from"]) == "showip" else "#238b45"
            axes.annotate("", xy=(x, stop), xytext=(x, start),
                          arrowprops=dict(arrowstyle="-|>", color=colour, linewidth=1.4))
            axes.text(x, (start + stop) / 2, CIRCLED[number], ha="center", va="center",
                      fontsize=10, color=colour,
                      bbox=dict(boxstyle="circle,pad=0.05", facecolor="white", edgecolor="none"))
        else:
            axes.annotate("", xy=(x, stop), xytext=(x, start),
                          arrowprops=dict(arrowstyle="-|>", color="#aaaaaa", linewidth=0.6))
    tcp = [p for p in run if p["over"] == "TCP"]
    if tcp:
        first, last = tcp[0]["time"] * 1000, tcp[-1]["time"] * 1000
        axes.text((first + last) / 2, 2.45, "over TCP: handshake, the query and the reply, "
                  "each led by its length, and the close", ha="center", fontsize=8, color="#555555")


def draw_message(axes, y, number, packet):
    payload = packet["payload"]
    tcp = packet["over"] == "TCP"
    axes.text(-1.0, y + 0.5, f"{CIRCLED[number]} {packet['over']} {role(packet['from'])} → "
              f"{role(packet['to'])}\n{len(payload)} bytes, at {packet['time'] * 1000:.3f} ms",
              ha="right", va="center", fontsize=8)
    for name, start, length, part, holds in fields(payload, tcp):
        for at in range(start, start + length):
            axes.add_patch(patches.Rectangle((at, y), 1, 1, facecolor=COLOURS[part],
                                             edgecolor="white", linewidth=1))
        axes.text(start + length / 2, y - 0.12, name, ha="center", va="bottom", fontsize=5.5,
                  color="#333333")
        axes.text(start + length / 2, y + 1.12, holds, ha="center", va="top", fontsize=6,
                  color="#333333")
    for at, byte in enumerate(payload):
        axes.text(at + 0.5, y + 0.5, f"{byte:02x}", ha="center", va="center", fontsize=6.5,
                  family="monospace")


def draw(run, path, metadata):
    found = messages(run)
    widest = max(len(p["payload"]) for p in found)
    figure = plt.figure(figsize=(15, 2.4 + 0.88 * len(found) + 0.9))
    grid = figure.add_gridspec(2, 1, height_ratios=[2.4, 0.88 * len(found) + 0.4], hspace=0.12)
    timeline = figure.add_subplot(grid[0])
    timeline.set_title("showip's three exchanges, from a capture on the loopback link: "
                       "the demo host's reply comes truncated (TC) and is asked again over TCP",
                       loc="left", fontsize=11)
    draw_timeline(timeline, run)
    table = figure.add_subplot(grid[1])
    table.set_xlim(-12, widest + 0.5)
    table.set_ylim(2.0 * len(found) + 0.2, -0.5)
    table.axis("off")
    for number, packet in enumerate(found):
        draw_message(table, 2.0 * number + 0.3, number, packet)
    figure.savefig(path, metadata=metadata, bbox_inches="tight")
    plt.close(figure)

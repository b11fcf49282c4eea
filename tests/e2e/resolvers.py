"""Real DNS servers written elsewhere, for the end-to-end tests: an
authoritative server and recursive resolvers, each started in the
foreground with a configuration that the test writes into a folder of its
own, so that none of the servers' configuration on this machine is read
and every file a server writes stays in that folder.

Each server runs in a process group of its own, so that stopping it also
ends whatever it forked. Start them after entering the test's network
namespace, as for DnsServer. Where a server's settings changed between
Debian's releases, its installed package's version chooses them.
"""

import dataclasses
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import time

from dnsserver import A, PORT, question

# The root hints that replace the built-in ones: a root on a loopback
# address where nothing listens, so that no query ever goes out for the
# real root.
DEAD_ROOT = "127.0.0.4"
ROOT_HINTS = f""".            3600000 NS nowhere.
nowhere.     3600000 A  {DEAD_ROOT}
"""


def find_program(name, package):
    """The path of a server's program, which may lie in /usr/sbin outside PATH."""
    path = shutil.which(name, path=os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin"]))
    if path is None:
        raise AssertionError(f"{name} is missing: install the Debian package {package}")
    return path


def installed(package):
    """The version of the installed Debian package, or "" without one."""
    done = subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Abbrev}${Version}", package],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return done.stdout[3:] if done.returncode == 0 and done.stdout.startswith("ii ") else ""


def installed_version(package):
    """The version of the installed Debian package."""
    version = installed(package)
    if not version:
        raise AssertionError(f"the Debian package {package} is not installed")
    return version


def at_least(package, version):
    """Whether the installed package is of version or later, as dpkg compares them."""
    return subprocess.run(["dpkg", "--compare-versions", installed_version(package), "ge",
                           version]).returncode == 0


def _write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    return path


# Replies, as the probes read them.

@dataclasses.dataclass(frozen=True)
class Record:
    offset: int  # of the owner name in the reply
    type: int
    rclass: int
    rdata: bytes


@dataclasses.dataclass(frozen=True)
class Reply:
    data: bytes
    truncated: bool
    authoritative: bool
    rcode: int
    answers: list  # of Record, as many as could be read whole

    def addresses(self):
        """The addresses of the A records among the answers, in order."""
        return [socket.inet_ntoa(r.rdata) for r in self.answers if r.type == A and len(r.rdata) == 4]


def _skip_name(data, at):
    while True:
        label = data[at]
        if label & 0xC0 == 0xC0:
            return at + 2
        if label == 0:
            return at + 1
        at += 1 + label


def parse_reply(data):
    """The header flags and the answer records of a reply."""
    _, flags, questions, answers = struct.unpack_from(">4H", data)
    at = 12
    for _ in range(questions):
        at = _skip_name(data, at) + 4
    records = []
    try:
        for _ in range(answers):
            start = at
            at = _skip_name(data, at)
            rtype, rclass, _, length = struct.unpack_from(">HHIH", data, at)
            at += 10
            if at + length > len(data):
                break
            records.append(Record(start, rtype, rclass, data[at:at + length]))
            at += length
    except (IndexError, struct.error):
        pass  # a truncated reply may end inside a record
    return Reply(data, bool(flags & 0x0200), bool(flags & 0x0400), flags & 0xF, records)


def ask(server, name, qtype=A, over_tcp=False, timeout=1.0):
    """Asks server (an address, port 53) about name, with recursion desired
    and without EDNS, as showip does; gives back the Reply, or None when
    none came in time or nothing listens."""
    query_id = random.randrange(0x10000)
    query = struct.pack(">6H", query_id, 0x0100, 1, 0, 0, 0) + question(name, qtype)
    kind = socket.SOCK_STREAM if over_tcp else socket.SOCK_DGRAM
    deadline = time.monotonic() + timeout
    try:
        with socket.socket(socket.AF_INET, kind) as s:
            s.settimeout(timeout)
            s.connect((server, PORT))
            if over_tcp:
                s.sendall(struct.pack(">H", len(query)) + query)
                data = b""
                while len(data) < 2 or len(data) < 2 + struct.unpack_from(">H", data)[0]:
                    s.settimeout(max(0.001, deadline - time.monotonic()))
                    more = s.recv(65535)
                    if not more:
                        return None
                    data += more
                return parse_reply(data[2:])
            s.send(query)
            while True:
                s.settimeout(max(0.001, deadline - time.monotonic()))
                data = s.recv(65535)
                if data[:2] == query[:2] and data[12:len(query)].lower() == query[12:].lower():
                    return parse_reply(data)
    except (TimeoutError, ConnectionRefusedError, ConnectionResetError):
        return None


# The servers' processes.

class Daemon:
    """A server's process, its output (standard output and error) in a file."""

    def __init__(self, name, argv, folder):
        self.name = name
        self.log_path = os.path.join(folder, f"{name}.log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(argv, cwd=folder, stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=subprocess.STDOUT,
                                            process_group=0)

    def output(self, tail=4000):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")[-tail:]

    def wait_until_answering(self, server, name, seconds=30):
        """Probes server with a query for name until a reply comes; gives
        back that Reply. Fails with the server's output if it ends first or
        stays silent for seconds."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError(f"{self.name} ended with status {self.process.returncode}:\n"
                                     f"{self.output()}")
            found = ask(server, name, timeout=0.2)
            if found is not None:
                return found
            time.sleep(0.05)
        raise AssertionError(f"{self.name} did not answer on {server} within {seconds} seconds:\n"
                             f"{self.output()}")

    def stop(self):
        """Terminates the server, kills it if it lingers, and then whatever
        of its process group is left."""
        group = self.process.pid
        if self.process.poll() is None:
            os.killpg(group, signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(group, signal.SIGKILL)
                self.process.wait()
        try:
            os.killpg(group, signal.SIGKILL)
        except ProcessLookupError:
            pass


# Configurations. Each function writes its server's files into folder and
# gives back the command that starts it in the foreground, as root.

def knotd(folder, listen, zone, zone_file):
    """Knot DNS, authoritative for zone from zone_file, which it leaves as it is."""
    config = _write(folder, "knot.conf", f"""server:
    listen: {listen}@{PORT}
    rundir: "{folder}"
    pidfile: "{folder}/knot.pid"
    udp-workers: 1
    tcp-workers: 1
    background-workers: 1
database:
    storage: "{folder}"
control:
    listen: "{folder}/knot.sock"
log:
  - target: stderr
    any: info
template:
  - id: default
    storage: "{folder}"
    zonefile-sync: -1
    journal-content: none
zone:
  - domain: {zone}
    file: "{zone_file}"
""")
    return [find_program("knotd", "knot"), "-c", config]


def unbound(folder, listen, zone, authority):
    config = _write(folder, "unbound.conf", f"""server:
    interface: {listen}
    port: {PORT}
    do-ip6: no
    do-daemonize: no
    num-threads: 1
    username: ""
    chroot: ""
    directory: "{folder}"
    pidfile: "{folder}/unbound.pid"
    use-syslog: no
    logfile: ""
    verbosity: 1
    # Only the iterator: no DNSSEC validation.
    module-config: "iterator"
    root-hints: "{_write(folder, "root.hints", ROOT_HINTS)}"
    # The authoritative server is on a loopback address, and test. is
    # otherwise one of the zones answered locally.
    do-not-query-localhost: no
    local-zone: "{zone}" nodefault
remote-control:
    control-enable: no
stub-zone:
    name: "{zone}"
    stub-addr: {authority}
""")
    return [find_program("unbound", "unbound"), "-d", "-c", config]


def named(folder, listen, zone, authority):
    # BIND 9.20 refuses the option, which 9.18 takes.
    lock_file = "" if at_least("bind9", "1:9.20~") else f'    lock-file "{folder}/named.lock";\n'
    config = _write(folder, "named.conf", f"""options {{
    directory "{folder}";
    pid-file "{folder}/named.pid";
{lock_file}    session-keyfile "{folder}/session.key";
    managed-keys-directory "{folder}";
    bindkeys-file "{_write(folder, "bind.keys", "")}";
    max-cache-size 32m;
    geoip-directory none;
    listen-on port {PORT} {{ {listen}; }};
    listen-on-v6 {{ none; }};
    recursion yes;
    allow-recursion {{ any; }};
    dnssec-validation no;
    empty-zones-enable no;
    notify no;
}};
controls {{ }};
zone "." {{ type hint; file "{_write(folder, "root.hints", ROOT_HINTS)}"; }};
zone "{zone.rstrip(".")}" {{ type static-stub; server-addresses {{ {authority}; }}; }};
""")
    return [find_program("named", "bind9"), "-g", "-4", "-n", "1", "-c", config]


def kresd(folder, listen, zone, authority):
    # Knot Resolver 6 (the package knot-resolver6) answers the special-use
    # zone test. itself unless one of its rules sends it on; 5 has no rules.
    if installed("knot-resolver6") or installed("knot-resolver") and at_least("knot-resolver", "6~"):
        send_zone = f"policy.rule_forward_add('{zone}', {{dnssec = false, auth = true}}, {{{{'{authority}'}}}})"
    else:
        send_zone = f"policy.add(policy.suffix(policy.STUB({{'{authority}'}}), {{todname('{zone}')}}))"
    config = _write(folder, "kresd.conf", f"""net.listen('{listen}', {PORT}, {{ kind = 'dns' }})
-- No DNSSEC validation, and none of the modules that ask the real root.
trust_anchors.remove('.')
modules.unload('priming')
modules.unload('detect_time_skew')
modules.unload('ta_signal_query')
modules.unload('ta_sentinel')
{send_zone}
cache.size = 10 * MB
""")
    # The folder is its run directory, which holds the cache and control socket.
    return [find_program("kresd", "knot-resolver (knot-resolver6 from version 6 on)"), "--noninteractive",
            "-c", config, folder]


def pdns_recursor(folder, listen, zone, authority):
    # The authoritative server's loopback address is otherwise not asked;
    # no root hints, no DNSSEC, no security poll. Version 5 reads its
    # settings in YAML from recursor.yml, 4.8 only the older syntax.
    if at_least("pdns-recursor", "5~"):
        _write(folder, "recursor.yml", f"""incoming:
  listen: [{listen}]
  port: {PORT}
outgoing:
  dont_query: []
recursor:
  forward_zones:
    - zone: {zone}
      forwarders: [{authority}]
  hint_file: "no"
  security_poll_suffix: ""
  socket_dir: "{folder}"
  daemon: false
  threads: 1
dnssec:
  validation: "off"
""")
    else:
        _write(folder, "recursor.conf", f"""local-address={listen}
local-port={PORT}
forward-zones={zone}={authority}
dont-query=
dnssec=off
hint-file=no
security-poll-suffix=
socket-dir={folder}
daemon=no
threads=1
""")
    # Given here, the setting holds before the configuration is read.
    return [find_program("pdns_recursor", "pdns-recursor"), f"--config-dir={folder}",
            "--disable-syslog=yes"]


def dnsmasq(folder, listen, zone, authority):
    return [find_program("dnsmasq", "dnsmasq-base"), "--keep-in-foreground",
            "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
            f"--listen-address={listen}", "--bind-interfaces", f"--port={PORT}",
            f"--pid-file={folder}/dnsmasq.pid", "--log-facility=-", "--user=root",
            f"--server=/{zone.rstrip('.')}/{authority}"]

"""The DNS servers that showip asks while it is drawn: the tests' own
scripted server, on loopback addresses of the network namespace that
draw.py makes, with the addresses of the tests' loopback build."""

from dnsserver import DnsServer, answer_a, answer_txt, by_name, framed, truncated

RESOLVER, ECHO_SERVER = "127.0.0.1", "127.0.0.2"
ECHO_DOMAIN, DEMO_HOST = "echo.test", "demo.test"
PUBLIC_ADDRESS, DEMO_ADDRESS = "203.0.113.7", "192.0.2.10"
# In the truncated reply, where the one over TCP has DEMO_ADDRESS.
TRUNCATED_ADDRESS = "192.0.2.1"
ROLES = {RESOLVER: "resolver", ECHO_SERVER: "echo server"}


def servers(truncate_demo_host=False):
    """The resolver and the echo server; with truncate_demo_host the
    resolver's reply for the demo host comes truncated over UDP, and whole
    over TCP."""
    demo = answer_a(DEMO_ADDRESS)
    if truncate_demo_host:
        demo = truncated(answer_a(TRUNCATED_ADDRESS))
    script = {RESOLVER: by_name({ECHO_DOMAIN: answer_a(ECHO_SERVER), DEMO_HOST: demo}),
              ECHO_SERVER: answer_txt(PUBLIC_ADDRESS)}
    tcp = {RESOLVER: framed(by_name({DEMO_HOST: answer_a(DEMO_ADDRESS)}))}
    return DnsServer(script, tcp=tcp)


OUTPUT = f"{PUBLIC_ADDRESS}\n{DEMO_ADDRESS}\n".encode()

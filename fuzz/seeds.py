"""Writes the fuzz targets' seed inputs into corpus/<target>/.

Each seed is a small hand-made case; the fuzzers start from these and keep
what they learn in their build folder."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def name(text):
    out = b""
    for label in text.split("."):
        out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def header(answers, questions=1, id=0x1234):
    return struct.pack(">HHHHHH", id, 0x8180, questions, answers, 0, 0)


def question(host):
    return name(host) + struct.pack(">HH", 1, 1)


def record(owner, rtype, data, rclass=1):
    return owner + struct.pack(">HHIH", rtype, rclass, 300, len(data)) + data


POINTER_TO_QUESTION = b"\xc0\x0c"

ordinary = header(1) + question("example.com") + record(POINTER_TO_QUESTION, 1, bytes([93, 184, 216, 34]))
alias_first = (header(2) + question("www.example.com")
               + record(POINTER_TO_QUESTION, 5, name("example.com"))
               + record(b"\xc0\x2d", 1, bytes([93, 184, 216, 34])))
text = header(1) + question("ip") + record(POINTER_TO_QUESTION, 16, b"\x0b203.0.113.7")
# The question's name points at itself, the answer's owner at itself.
pointer_loop = (header(1) + b"\xc0\x0c" + struct.pack(">HH", 1, 1)
                + record(b"\xc0\x10", 1, bytes([192, 0, 2, 1])))
# A text that runs to the last of the 65,535 bytes a reply may have, its
# length byte claiming more, behind a record of another type (NULL) that
# fills the bytes before it.
long_text = (header(2) + question("ip") + record(POINTER_TO_QUESTION, 10, bytes(65323))
             + record(POINTER_TO_QUESTION, 16, b"\xff" + b"9" * 167))
assert len(long_text) == 65535
# The address as the last four of those bytes.
address_last = (header(2) + question("example.com") + record(POINTER_TO_QUESTION, 10, bytes(65478))
                + record(POINTER_TO_QUESTION, 1, bytes([93, 184, 216, 34])))
assert len(address_last) == 65535


def reply_seed(reply, cut=0xffff, earlier=b""):
    return struct.pack(">H", cut) + reply + earlier


SEEDS = {
    "reply_fuzz": {
        "ordinary": reply_seed(ordinary),
        "alias_first": reply_seed(alias_first),
        "text": reply_seed(text),
        "pointer_loop": reply_seed(pointer_loop),
        "cut_off": reply_seed(ordinary, cut=len(ordinary) - 2),
        "over_earlier_reply": reply_seed(header(1) + question("example.com"),
                                         cut=33, earlier=alias_first[33:]),
        "text_to_the_end": reply_seed(long_text),
        "address_at_the_end": reply_seed(address_last),
    },
}


# The message is XORed with the query made a response, so zeros give the
# reply.
def accept_seed(host, message_xor, sender_xor=bytes(8), id=b"\x12\x34"):
    server = b"\x00\x35" + bytes([127, 0, 0, 1])
    return server + sender_xor + id + host.encode() + b"\0" + message_xor


query_length = 12 + len(question("example.com"))
answer = record(POINTER_TO_QUESTION, 1, bytes([93, 184, 216, 34]))
SEEDS["accept_fuzz"] = {
    "reply": accept_seed("example.com", bytes(query_length) + answer),
    "other_case": accept_seed("example.com", bytes(13) + b"\x20" * 7 + bytes(query_length - 20)),
    "other_port": accept_seed("example.com", bytes(query_length), sender_xor=b"\0\0\0\x01" + bytes(4)),
    "cut_question": accept_seed("example.com", bytes(query_length - 1)),
    # QR clear: the query itself, as a reflector would send it back.
    "query_echoed": accept_seed("example.com", bytes(2) + b"\x80" + bytes(query_length - 3)),
}

SEEDS["query_fuzz"] = {
    "ordinary": b"example.com",
    "empty_label": b"a..b",
    "longest_label": b"x" * 63 + b".com",
    "label_too_long": b"x" * 64 + b".com",
    "longest_name": b".".join([b"y" * 49] * 5),
    "name_too_long": b".".join([b"y" * 49] * 5) + b"z",
    "dot_last": b"example.com.",
}

SEEDS["file_fuzz"] = {
    # Base name, how the path starts, the count of steps, the steps, the content.
    "makefile": b"makefile\0\x00\x00all:\n\techo hi\n",
    "absolute_path": b"makefile\0\x02\x03\x00\x01\x02before\0after",
    "folder": b"\0\x01\x00",
    "parent": b"..\0\x01\x01\x02",
    "dotted_steps": b"\xffname with space\0\x01\x05\x01\x03\x00\x02\x01" + bytes(range(256)),
}

if __name__ == "__main__":
    for target, seeds in SEEDS.items():
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for seed, data in seeds.items():
            with open(os.path.join(folder, seed), "wb") as f:
                f.write(data)

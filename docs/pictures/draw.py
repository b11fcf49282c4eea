"""Draws the pictures of docs/ from real runs of the i386 programs, and
checks that those in docs/ still show what the programs do.

Each picture carries, in its SVG metadata, the facts that it was drawn
from: the object's bytes, the messages' bytes, the calls with their
arguments, all but what changes from run to run (times, addresses, the
queries' random IDs). This records the runs anew and draws the pictures
into --out; then it compares their facts with those of the pictures in
--docs and fails, showing the difference, where they differ. With
--write it draws anew into --docs the pictures whose facts differ there.
scripts/pictures runs it so; the test pictures runs it as a check.

It runs inside a network namespace of its own, with only the loopback
link, where the tests' scripted DNS servers answer showip. The capture
needs tcpdump as root: as another user the exchanges are left out."""

import argparse
import difflib
import json
import os
import shutil
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

DESCRIPTION = "{http://purl.org/dc/elements/1.1/}description"


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--showfile", required=True)
    parser.add_argument("--design-floor", required=True)
    parser.add_argument("--showip", required=True, help="showip built with the tests' loopback settings")
    parser.add_argument("--showip-floor", required=True)
    parser.add_argument("--docs", required=True, help="the folder of the checked-in pictures")
    parser.add_argument("--out", help="where to draw the pictures (a folder of its own by default)")
    parser.add_argument("--write", action="store_true",
                        help="draw anew into --docs the pictures whose facts differ there")
    return parser.parse_args()


def checked_in_facts(path):
    """The facts in a picture's metadata; None where there is no picture."""
    if not os.path.exists(path):
        return None
    found = ElementTree.parse(path).getroot().find(".//" + DESCRIPTION)
    return json.loads(found.text) if found is not None else None


def as_lines(facts):
    return json.dumps(facts, indent=1, ensure_ascii=False).splitlines()


def main():
    args = arguments()
    out = args.out or tempfile.mkdtemp(prefix="showtools-pictures-")
    os.makedirs(out, exist_ok=True)
    # matplotlib keeps its cache beside the pictures, not in a home that a
    # package build may not have.
    os.environ.setdefault("MPLCONFIGDIR", os.path.join(out, ".matplotlib"))
    os.environ["MPLBACKEND"] = "svg"
    import matplotlib

    import exchanges
    import file_object
    import system_calls
    from netns import enter_fresh_network_namespace
    from programs import really_root

    # The same SVG for the same drawing: ids from a fixed salt, no date,
    # text kept as text.
    matplotlib.rcParams.update({"svg.hashsalt": "showtools", "svg.fonttype": "none"})

    enter_fresh_network_namespace()
    programs = {name: os.path.abspath(path) for name, path in (
        ("showfile", args.showfile), ("design_floor", args.design_floor),
        ("showip", args.showip), ("showip_floor", args.showip_floor))}
    pictures = [("file-object.svg", file_object, lambda: file_object.record(programs["showfile"])),
                ("system-calls.svg", system_calls, lambda: system_calls.record(programs))]
    skipped = []
    if really_root() and exchanges.tcpdump():
        pictures.append(("exchanges.svg", exchanges, lambda: exchanges.record(programs["showip"])))
    else:
        skipped.append("exchanges.svg: the capture needs tcpdump, run as root")

    differ = []
    for name, module, record in pictures:
        run = record()
        facts = module.facts(run)
        metadata = {"Title": name, "Description": json.dumps(facts, ensure_ascii=False),
                    "Creator": "docs/pictures/draw.py, with matplotlib", "Date": None}
        drawn = os.path.join(out, name)
        module.draw(run, drawn, metadata)
        print(f"drew {drawn}")
        checked_in = os.path.join(args.docs, name)
        earlier = checked_in_facts(checked_in)
        if earlier == facts:
            continue
        if args.write:
            shutil.copyfile(drawn, checked_in)
            print(f"wrote {checked_in}: what it shows has changed")
            continue
        differ.append(name)
        print(f"\n{checked_in} no longer shows what the programs do:")
        sys.stdout.writelines(line + "\n" for line in difflib.unified_diff(
            as_lines(earlier), as_lines(facts), "in the picture", "in this run", lineterm=""))
    if differ:
        print(f"\nscripts/pictures draws {', '.join(differ)} anew from the programs as they are.")
        return 1
    for reason in skipped:
        print(f"skipped: {reason}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

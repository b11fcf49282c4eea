"""The file object of a small makefile, as showfile's memory holds it:
read under gdb from a real run, at the program's first write, when the
object is whole and nothing of it has been printed yet."""

import os
import re
import subprocess
import tempfile

import matplotlib.patches as patches
import matplotlib.pyplot as plt

# The makefile of the manual page's example.
MAKEFILE = b"all:\n\tcc -o hello hello.c\n"
LABEL = b"File object "
ROW = 16  # bytes a row

# gdb stops at the entry and the return of mmap2, which gives the block,
# then at the entry of the first write. On i386 the length is mmap2's
# second argument (ecx) and the block comes back in eax.
GDB_COMMANDS = """set startup-with-shell off
catch syscall mmap2
catch syscall write
run
set $length = $ecx
continue
set $block = $eax
continue
dump binary memory {dump} $block $block + $length
printf "file object at %u, %u bytes\\n", $block, $length
kill
"""


def record(showfile):
    """The object's bytes and its block's address, from a run of showfile
    in a folder that holds MAKEFILE."""
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "makefile"), "wb") as f:
            f.write(MAKEFILE)
        dump = os.path.join(folder, "object")
        commands = os.path.join(folder, "commands")
        with open(commands, "w") as f:
            f.write(GDB_COMMANDS.format(dump=dump))
        done = subprocess.run(["gdb", "-nx", "-batch", "-q", "-x", commands, showfile],
                              cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, timeout=60)
        found = re.search(r"^file object at (\d+), (\d+) bytes$", done.stdout, re.MULTILINE)
        if not found or not os.path.exists(dump):
            raise RuntimeError(f"gdb did not stop at showfile's first write:\n{done.stdout}")
        with open(dump, "rb") as f:
            data = f.read()
    return {"address": int(found[1]), "bytes": data}


def fields(data):
    """The fields of the object, as its layout has them: (name, start,
    length, what it holds)."""
    heading = data.index(0)
    path = data.index(0, heading + 1)
    descriptor = path + 1
    content = descriptor + 4 + 4 + 1
    number = lambda at: int.from_bytes(data[at:at + 4], "little")
    text = lambda start, end: data[start:end].decode("latin-1")
    base = len(LABEL)
    return [
        ("label", 0, base, repr(text(0, base))),
        ("base name", base, heading - base, repr(text(base, heading))),
        ("zero", heading, 1, "ends the heading"),
        ("path", heading + 1, path - heading - 1, repr(text(heading + 1, path))),
        ("zero", path, 1, "ends the path"),
        ("descriptor", descriptor, 4, f"{number(descriptor)}, little-endian"),
        ("record size", descriptor + 4, 4, f"{number(descriptor + 4)}, little-endian"),
        ("zero", descriptor + 8, 1, "before the content"),
        ("content", content, len(data) - 1 - content, f"the makefile's {len(data) - 1 - content} bytes"),
        ("zero", len(data) - 1, 1, "ends the content"),
    ]


def facts(run):
    """What the picture shows that a change of the program would change:
    every byte, and the fields the layout finds in them."""
    data = run["bytes"]
    return {
        "bytes": [data[at:at + ROW].hex(" ") for at in range(0, len(data), ROW)],
        "fields": [[name, start, length] for name, start, length, _ in fields(data)],
    }


COLOURS = {
    "label": "#9ecae1", "base name": "#6baed6", "zero": "#d9d9d9", "path": "#a1d99b",
    "descriptor": "#fdae6b", "record size": "#fd8d3c", "content": "#fff2ae",
}


# The fields that hold numbers, whose bytes are no characters.
NUMBERS = ("descriptor", "record size")


def shown(byte):
    """A byte as a character under its hex digits."""
    special = {0: "\\0", 9: "\\t", 10: "\\n", 32: "␣"}
    if byte in special:
        return special[byte]
    return chr(byte) if 32 < byte < 127 else ""


def draw(run, path, metadata):
    data = run["bytes"]
    layout = fields(data)
    owner = {}
    for index, (name, start, length, _) in enumerate(layout):
        for at in range(start, start + length):
            owner[at] = index
    rows = (len(data) + ROW - 1) // ROW
    legend = len(layout)
    figure, axes = plt.subplots(figsize=(11, 0.62 * rows + 0.22 * legend + 1.3))
    axes.set_xlim(-2.6, ROW + 0.1)
    axes.set_ylim(rows + 0.45 * legend + 0.6, -0.9)
    axes.axis("off")
    axes.set_title(f"showfile's file object for a makefile of {len(MAKEFILE)} bytes, "
                   f"as the program's memory holds it at its first write (gdb, i386)",
                   loc="left", fontsize=11)
    for column in range(ROW):
        axes.text(column + 0.5, -0.25, f"+{column}", ha="center", fontsize=7, color="#555555")
    for row in range(rows):
        axes.text(-0.15, row + 0.5, f"{run['address'] + row * ROW:#010x}  +{row * ROW:<3}",
                  ha="right", va="center", fontsize=8, family="monospace")
    for at, byte in enumerate(data):
        row, column = divmod(at, ROW)
        name = layout[owner[at]][0]
        axes.add_patch(patches.Rectangle((column, row), 1, 1, facecolor=COLOURS[name],
                                         edgecolor="white", linewidth=1.5))
        axes.text(column + 0.5, row + 0.38, f"{byte:02x}", ha="center", va="center",
                  fontsize=9, family="monospace")
        if name not in NUMBERS:
            axes.text(column + 0.5, row + 0.75, shown(byte), ha="center", va="center",
                      fontsize=7, family="monospace", color="#444444")
    top = rows + 0.6
    for index, (name, start, length, holds) in enumerate(layout):
        y = top + 0.45 * index
        axes.add_patch(patches.Rectangle((0, y - 0.15), 0.5, 0.3, facecolor=COLOURS[name]))
        span = f"{start}" if length == 1 else f"{start}–{start + length - 1}"
        axes.text(0.8, y, f"{span:>7}  {name:<12} {length:>3} byte{'s' if length != 1 else ''}"
                  f"   {holds}", va="center", fontsize=8, family="monospace")
    figure.savefig(path, metadata=metadata)
    plt.close(figure)

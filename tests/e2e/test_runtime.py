"""The runtime library in a freestanding program of the tests' own, built
and linked as the two programs are."""

import unittest

from programs import command, program, run

NUMBERS = program("NUMBERS")


def numbers():
    """What the numbers program prints: a line of decimal and binary digits
    for each of 0 to 2, each power of ten and of two in range with the
    numbers on either side of it, 2147483647, and the 32-bit values
    0x80000000 and 0xffffffff, which the program passes as negative."""
    powers = [10**k for k in range(1, 10)] + [2**k for k in range(1, 31)]
    values = [0, 1, 2] + [power + d for power in powers for d in (-1, 0, 1)]
    values += [2**31 - 1, 2**31, 2**32 - 1]
    return "".join(f"{value} {value:b}\n" for value in values)


class Runtime(unittest.TestCase):
    maxDiff = None

    def test_numbers_in_decimal_and_binary_byte_for_byte(self):
        status, printed = run(command(NUMBERS), "/")
        self.assertEqual(status, 0)
        # As text, a character a byte, so that a difference shows line by line.
        self.assertEqual(printed.decode("latin-1"), numbers())


if __name__ == "__main__":
    unittest.main()

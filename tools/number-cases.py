#!/usr/bin/env python3
"""Writes tests/testthat/fixtures/xs-double.tsv: decimal texts in the XML
Schema double form and the bit pattern of the double each rounds to, by
Python's float(), which rounds correctly. The data reader's number rule is
tested against this table (test-numbers.R), so the tests need no Python.

Run from the package root after changing the cases; the output is the same
on every run (fixed seed).
    python3 tools/number-cases.py
"""
import random
import struct
from decimal import Decimal, getcontext

getcontext().prec = 2000
rng = random.Random(20240531)
cases = []


def add(text):
    cases.append(text)


def bits(x):
    return struct.pack(">d", x).hex()


def exact(x):
    """The exact decimal value of a double, as plain digits."""
    return format(Decimal(x), "f")


def midpoint(x):
    """The exact decimal halfway between x and the next larger double."""
    lo = Decimal(x)
    hi = Decimal(struct.unpack(">d", struct.pack(">Q", struct.unpack(">Q", struct.pack(">d", x))[0] + 1))[0])
    return format((lo + hi) / 2, "f")


# Signs, zeros, leading zeros, forms of the exponent.
for text in ["0", "-0", "+0", "0.0", "-0.0e5", "000", "0e999999999999", "-0e-999999999999",
             "000123.5", "+000.000125", "-00001e+02", "1E+2", "1e-0", "1.e1", ".5e-1", "5.",
             "+7", "-7.25E+000", "123456789012345678901234567890", "0.1", "0.2", "0.3"]:
    add(text)

# The range limits: the largest double and the point past which a number
# rounds to infinity, the least normal and subnormal doubles and the point
# below which a number rounds to zero.
largest = 1.7976931348623157e308
for text in ["1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
             "-1.7976931348623159e+308", "1e308", "1e309", "-1e309", "2.2250738585072014e-308",
             "2.2250738585072011e-308", "2.2250738585072012e-308", "4.9406564584124654e-324",
             "4.9e-324", "5e-324", "2.4703282292062328e-324", "2.4703282292062327e-324",
             "-2.4703282292062328e-324", "1e-323", "1e-320", "1e-324", "1e-325", "1e-400", "-1e-400"]:
    add(text)
overflow = format(Decimal(largest) + Decimal(2) ** 970, "f")
add(overflow)                                 # halfway to 2^1024: rounds to infinity
add(format(Decimal(overflow) - Decimal("0.001"), "f"))  # just below it: the largest double
add(exact(5e-324)[:-1])                       # just below the least subnormal
add(format(Decimal(5e-324) / 2, "f"))         # halfway to zero: rounds to even, zero
add(format(Decimal(5e-324) / 2, "f") + "0000000000000000000001")  # just above: the least subnormal

# Out of range whichever way the digits move the point, whatever the
# exponent's sign.
add("0." + "0" * 400 + "1")
add("-0." + "0" * 400 + "1")
add("1" + "0" * 400 + "e-1")
add("-1" + "0" * 400 + "e-1")
add("1" + "0" * 400 + "e-92")                 # 1e308
add("1" + "0" * 400 + "e-91")                 # 1e309: infinity
add("0." + "0" * 400 + "1e+420")              # 1e19
add("0." + "0" * 1000 + "1e1001")             # 1
add("1" + "0" * 500 + "e-500")                # 1
add("0." + "0" * 320 + "1e-5")                # below the least subnormal: zero
add("1e99999999999")
add("-1e99999999999")
add("1e-99999999999")
add("0." + "0" * 200 + "1e99999999999")
add("1" + "0" * 200 + "e-99999999999")

# Long mantissas at and around the halfway points between doubles, where a
# conversion that reads only the first digits rounds the wrong way.
for x in [1.0, 0.1, 1e23, 9007199254740993.0, 2.0 ** -1022, 1e-310, 3.141592653589793,
          123456.789, 1e300, 7e-315]:
    mid = midpoint(x)
    add(mid)
    add(mid + "000000000000000000000000000001")
    if mid.endswith("5"):
        add(mid[:-1] + "49999999999999999999999")
for _ in range(60):
    e = rng.randint(-1074, 1023)
    x = rng.random() * 2.0 ** e
    mid = midpoint(x)
    add(mid)
    add(mid + "1")
    add(mid[:-1] + "4" + "9" * rng.randint(1, 40))

# Random doubles written with 17 significant digits, and random decimal
# texts of every length and exponent, in the range and out of it.
for _ in range(300):
    x = struct.unpack(">d", struct.pack(">Q", rng.getrandbits(63)))[0]
    if x != x or x in (float("inf"), float("-inf")):
        continue
    add(repr(x) if rng.random() < 0.5 else "%.17e" % x)
for _ in range(400):
    digits = "".join(rng.choice("0123456789") for _ in range(rng.choice([1, 2, 5, 15, 16, 17, 18, 19, 20, 25, 40, 100, 300])))
    point = rng.randint(0, len(digits))
    mantissa = digits[:point] + "." + digits[point:] if rng.random() < 0.7 else digits
    if mantissa in (".",):
        mantissa = "0"
    exponent = rng.choice([None, rng.randint(-30, 30), rng.randint(-400, 400), rng.randint(-340, -300),
                           rng.randint(290, 330)])
    text = mantissa if exponent is None else mantissa + rng.choice("eE") + rng.choice(["", "+"] if exponent >= 0 else [""]) + str(exponent)
    add(rng.choice(["", "-", "+"]) + text)

seen = set()
with open("tests/testthat/fixtures/xs-double.tsv", "w") as out:
    out.write("text\tbits\n")
    for text in cases:
        if text in seen:
            continue
        seen.add(text)
        out.write("%s\t%s\n" % (text, bits(float(text))))
print("tools/number-cases.py: %d cases" % len(seen))

#!/usr/bin/python3
"""Checks a Sysnote report from its bytes: UTF-8 text, every line ended by
CR LF, the three class sections in their order, instances numbered Device1,
Device2, ..., each property line labelled "Name= " in its class's order, an
empty line after each instance, the end line and the dash line."""
import argparse
import sys

CLASSES = [
    ("Win32_OperatingSystem", ["Caption", "Version", "Locale", "OSLanguage", "Manufacturer"]),
    ("Win32_PnPSignedDriver", ["Caption", "DriverName", "DriverVersion", "DriverDate",
                               "DriverProviderName", "Manufacturer", "InfName", "FriendlyName"]),
    ("Win32_SoundDevice", ["Caption", "CreationClassName", "Description", "DeviceID", "InstallDate",
                           "Manufacturer", "Name", "ProductName", "SystemCreationClassName",
                           "SystemName"]),
]
DASHES = "-" * 56


def fail(message):
    print("report check: " + message, file=sys.stderr)
    sys.exit(1)


def split_lines(data):
    if not data:
        return []
    if not data.endswith(b"\r\n"):
        fail("the last line has no CR LF")
    raw = data[:-2].split(b"\r\n")
    for number, line in enumerate(raw, 1):
        if b"\r" in line or b"\n" in line:
            fail("line %d has a line end other than CR LF: %r" % (number, line))
        try:
            yield line.decode("utf-8")
        except UnicodeDecodeError as error:
            fail("line %d is not UTF-8: %s" % (number, error))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("report")
    parser.add_argument("--complete", action="store_true", help="every property line is present")
    parser.add_argument("--sections", type=int, default=3, help="number of sections written")
    parser.add_argument("--count", action="append", default=[], help="CLASS=N instances")
    args = parser.parse_args()

    with open(args.report, "rb") as f:
        lines = list(split_lines(f.read()))

    counts = {}
    pos = 0

    def take(what):
        nonlocal pos
        if pos >= len(lines):
            fail("the report ends where %s should be" % what)
        pos += 1
        return lines[pos - 1]

    for name, properties in CLASSES[:args.sections]:
        line = take("the start line of " + name)
        if line != name + " Start " + DASHES:
            fail("line %d: expected the start line of %s, found %r" % (pos, name, line))
        instances = 0
        while True:
            line = take("an instance or the end line of " + name)
            if line == name + " End":
                break
            instances += 1
            if line != "Device%d" % instances:
                fail("line %d: expected Device%d, found %r" % (pos, instances, line))
            labels = []
            while True:
                line = take("a property line or the empty line")
                if line == "":
                    break
                label, sep, _ = line.partition("= ")
                if not sep or label not in properties:
                    fail("line %d: %r is not a property line of %s" % (pos, line, name))
                if labels and properties.index(label) <= properties.index(labels[-1]):
                    fail("line %d: %s out of order after %s" % (pos, label, labels[-1]))
                labels.append(label)
            if args.complete and labels != properties:
                fail("%s Device%d has %s, expected %s" % (name, instances, labels, properties))
        if take("the dash line of " + name) != DASHES:
            fail("line %d: expected the dash line after %s End" % (pos, name))
        counts[name] = instances

    if pos != len(lines):
        fail("line %d: %r follows the last section" % (pos + 1, lines[pos]))
    for expectation in args.count:
        name, _, number = expectation.partition("=")
        if counts.get(name) != int(number):
            fail("%s has %s instances, expected %s" % (name, counts.get(name), number))
    print(" ".join("%s=%d" % item for item in counts.items()))


if __name__ == "__main__":
    main()

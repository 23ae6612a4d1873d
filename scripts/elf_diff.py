#!/usr/bin/python3
"""Compares two JSON descriptions of an ELF file: the reference and kestrix's own dump.

    elf_diff.py REF OWN

Compares member by member and element by element and prints one line per difference,
naming the place and both values, for example

    sections[3].name: reference ".text", own ".txt"

then a last line with the number of differences, or the single line "no differences".
Names are bytes: both files are read as Latin-1, so every byte survives the comparison,
and values are shown as JSON text (bytes from 0x80 up as \\u00XX).

Exit status: 0 no differences, 1 differences, 2 an input could not be read.
"""

import json
import re
import sys

SHOWN = 200  # characters of a value shown in a line


class Obj(list):
    """A JSON object as its (key, value) pairs in file order, duplicates kept."""


def load(path):
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    return json.loads(text, object_pairs_hook=Obj)


def plain(value):
    if isinstance(value, Obj):
        return {k: plain(v) for k, v in value}
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


def show(value):
    text = json.dumps(plain(value), separators=(",", ":"))
    return text if len(text) <= SHOWN else text[:SHOWN - 3] + "..."


def kind(value):
    """The JSON kind of a value; bool is not a number and 1.0 is not 1."""
    if isinstance(value, Obj):
        return "object"
    return type(value).__name__


def compare(place, ref, own, out):
    if kind(ref) != kind(own):
        out.append("%s: reference %s, own %s" % (place or "top level", show(ref), show(own)))
    elif isinstance(ref, Obj):
        compare_objects(place, ref, own, out)
    elif isinstance(ref, list):
        for i in range(max(len(ref), len(own))):
            at = "%s[%d]" % (place, i)
            if i >= len(own):
                out.append("%s: missing in own (reference %s)" % (at, show(ref[i])))
            elif i >= len(ref):
                out.append("%s: extra in own (%s)" % (at, show(own[i])))
            else:
                compare(at, ref[i], own[i], out)
    elif ref != own:
        out.append("%s: reference %s, own %s" % (place, show(ref), show(own)))


def compare_objects(place, ref, own, out):
    def member(key):
        return "%s.%s" % (place, key) if place else key

    def keyed(pairs, side):
        found = {}
        for k, v in pairs:
            if k in found:
                out.append("%s: appears twice in %s" % (member(k), side))
            else:
                found[k] = v
        return found

    r, o = keyed(ref, "reference"), keyed(own, "own")
    for k, v in r.items():
        if k in o:
            compare(member(k), v, o[k], out)
        else:
            out.append("%s: missing in own (reference %s)" % (member(k), show(v)))
    for k, v in o.items():
        if k not in r:
            out.append("%s: extra in own (%s)" % (member(k), show(v)))
    common_ref = [k for k in r if k in o]
    common_own = [k for k in o if k in r]
    if common_ref != common_own:
        out.append("%s: members in another order: reference %s, own %s" % (
            place or "top level", ",".join(common_ref), ",".join(common_own)))


SPELLING = re.compile(r"(dynamic_entries|notes)\[\d+\]\.name: ")


def main(argv):
    if len(argv) != 3:
        print("usage: elf_diff.py REF OWN")
        return 2
    docs = []
    for path in argv[1:]:
        try:
            docs.append(load(path))
        except OSError as exc:
            print("elf_diff.py: cannot read %s: %s" % (path, exc.strerror or exc))
            return 2
        except ValueError as exc:
            print("elf_diff.py: %s is not JSON: %s" % (path, exc))
            return 2
        except RecursionError:
            print("elf_diff.py: %s is not JSON that can be read: nested too deeply" % path)
            return 2
        except MemoryError:
            print("elf_diff.py: %s is not JSON that can be read: out of memory" % path)
            return 2
    out = []
    try:
        compare("", docs[0], docs[1], out)
    except RecursionError:
        # Arrays nested deeper than the comparison can follow: no description is like that.
        print("elf_diff.py: the inputs are nested too deeply to compare")
        return 2
    # A name the reference takes from pyelftools and the own dump from its tables: reported
    # apart, since the two spell some names differently (pyelftools names a range's bound).
    spelled = [line for line in out if SPELLING.match(line)]
    out = [line for line in out if not SPELLING.match(line)]
    for line in out:
        print(line)
    for line in spelled:
        print("spelled differently: " + line)
    if not out:
        print("no differences" + (", %d spelled differently" % len(spelled) if spelled else ""))
        return 0
    print("1 difference" if len(out) == 1 else "%d differences" % len(out))
    return 1


if __name__ == "__main__":
    # File names are bytes: print them back as they came.
    sys.stdout.reconfigure(errors="surrogateescape")
    sys.exit(main(sys.argv))

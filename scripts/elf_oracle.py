#!/usr/bin/python3
"""Reference description of an ELF file, for cross-checking kestrix.

    elf_oracle.py FILE -o OUT

Writes OUT in the format of `kestrix -dump`: one line of JSON with the members
"header", "segments", "sections", "dynamic", "dynsym" and "entry_offset", then CR LF.
Every record is decoded by pyelftools (its ELF identification, its header, and its
record layouts for both classes and byte orders); which records are read, and how
names are cut from string tables, follows kestrix's documented rules, written out
here on their own, so that a disagreement points at a fault on one side.

Prints one line: what it wrote and the counts (exit 0), or why it could not (exit 1;
2 for a wrong command line).

Like kestrix, it refuses a description larger than 64 times the file's size plus
64 MiB (one that only records all naming one long run of bytes give). The names are
counted as they are taken, so the refusal comes before they are held: the script holds
at most about four times that budget (the names, their quoted forms, the joined lists
and the text) besides the decoded records.
"""

import io
import mmap
import os
import re
import sys

try:
    from elftools.common.exceptions import ELFError
    from elftools.common.utils import struct_parse
    from elftools.construct.adapters import MappingAdapter
    from elftools.elf.elffile import ELFFile
except ImportError as exc:  # pragma: no cover - depends on the machine
    print("elf_oracle.py: pyelftools is not installed for %s (%s)" % (sys.executable, exc))
    sys.exit(1)

M64 = (1 << 64) - 1
INT32_MAX = 0x7FFFFFFF
MAX_SECTIONS = 100000
MAX_SYMBOLS = 2000000
MAX_DYN_NAME = 4097
PT_LOAD, PT_DYNAMIC = 1, 2
DT_NEEDED, DT_STRTAB, DT_SONAME, DT_RPATH, DT_RUNPATH = 1, 5, 14, 15, 29
NAME_TAGS = (DT_NEEDED, DT_SONAME, DT_RPATH, DT_RUNPATH)


class Budget:
    """The most bytes the description may take, and what the names taken so far need."""

    def __init__(self, input_size):
        self.input_size = input_size
        self.limit = 64 * input_size + (64 << 20)
        self.used = {}

    def message(self):
        return "the description passes its budget of {:,} bytes (64 x the file's {:,} bytes + 64 MiB); " \
               "nothing is written".format(self.limit, self.input_size)

    def take(self, kind, n):
        """Counts n bytes that the description holds in the form kind; each form appears in it
        whole, so any one total past the limit means the description is."""
        total = self.used.get(kind, 0) + n
        if total > self.limit:
            raise OracleError(self.message())
        self.used[kind] = total

    def name(self, text):
        self.take("names", len(text))
        return text


BUDGET = Budget(0)


class OracleError(Exception):
    """A file the reference cannot describe; the text is the one line printed."""


# ---------------------------------------------------------------------------
# Numbers as kestrix holds them


def s32(v):
    """The low 32 bits of v as a signed 32-bit integer (how 32-bit fields are held)."""
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def file_off(v):
    """v as a signed 32-bit file offset, or -1 when it does not fit."""
    return -1 if (v >> 32) != 0 or (v & 0x80000000) else v


def position32(start, size, n):
    """start + size * n, which must stay in the signed 32-bit range."""
    pos = start + size * n
    if pos < -(1 << 31) or pos > INT32_MAX:
        raise OracleError("file position beyond the 32-bit range")
    return pos


# ---------------------------------------------------------------------------
# The file, read as kestrix reads it: bytes at or past the end read as zero


class PaddedFile(io.RawIOBase):
    """A read-only stream over the file's bytes whose reads past the end give zeros."""

    def __init__(self, data):
        super().__init__()
        self.data = data
        self.size = len(data)
        self.pos = 0

    def readable(self):
        return True

    def seekable(self):
        return True

    def seek(self, pos, whence=io.SEEK_SET):
        if whence == io.SEEK_CUR:
            pos += self.pos
        elif whence == io.SEEK_END:
            pos += self.size
        if pos < 0:
            raise ValueError("negative seek position")
        self.pos = pos
        return pos

    def tell(self):
        return self.pos

    def read(self, n=-1):
        if n is None or n < 0:
            n = max(0, self.size - self.pos)
        out = self.in_file(self.pos, n)
        self.pos += n
        return out + bytes(n - len(out)) if len(out) < n else out

    def in_file(self, pos, n):
        """The part of the n bytes at pos that lies inside the file."""
        if pos >= self.size or n <= 0:
            return b""
        return bytes(self.data[pos:min(pos + n, self.size)])

    def zstring(self, pos, limit):
        """The bytes at pos up to a zero byte, the end of the file or limit bytes."""
        if pos < 0 or pos >= self.size:
            return b""
        end = self.data.find(b"\0", pos, min(pos + limit, self.size))
        return bytes(self.data[pos:end if end >= 0 else min(pos + limit, self.size)])


class StringBlock:
    """A string table read as one block: only its part inside the file is held."""

    def __init__(self, stream, offset, size):
        self.size = size
        self.held = stream.in_file(offset, size)

    def at(self, offset):
        if offset < 0 or offset >= self.size or offset >= len(self.held):
            return b""
        end = self.held.find(b"\0", offset)
        return self.held[offset:end if end >= 0 else len(self.held)]


# ---------------------------------------------------------------------------
# Records decoded by pyelftools, with its named constants turned back into numbers


def enum_maps(con, out=None):
    """Field name -> {constant name: number} for every named-constant field of a struct."""
    if out is None:
        out = {}
    if isinstance(con, MappingAdapter):
        out[con.name] = con.encoding
    for sub in getattr(con, "subcons", ()) or ():
        enum_maps(sub, out)
    sub = getattr(con, "subcon", None)
    if sub is not None:
        enum_maps(sub, out)
    return out


class Decoder:
    """Parses one kind of record with pyelftools and gives its fields as numbers."""

    def __init__(self, struct, stream):
        self.struct = struct
        self.stream = stream
        self.maps = enum_maps(struct)

    def number(self, container, name):
        value = container[name]
        if isinstance(value, str):
            value = self.maps[name][value]
        return int(value)

    def at(self, pos, *names):
        record = struct_parse(self.struct, self.stream, stream_pos=pos)
        return {name: self.number(record, name) for name in names}


# ---------------------------------------------------------------------------
# The description


class ReferenceFile(ELFFile):
    """pyelftools' reading of the file, without its section-name lookup: section names are
    cut below by kestrix's rules, and its own lookup fails on some files kestrix reads."""

    def _get_section_header_stringtable(self):
        return None


class Oracle:
    def __init__(self, data):
        self.stream = PaddedFile(data)
        try:
            self.elf = ReferenceFile(self.stream)
        except ELFError as exc:
            raise OracleError("pyelftools cannot read it: %s" % exc)
        self.is64 = self.elf.elfclass == 64
        structs = self.elf.structs
        self.phdr = Decoder(structs.Elf_Phdr, self.stream)
        self.shdr = Decoder(structs.Elf_Shdr, self.stream)
        self.dyn = Decoder(structs.Elf_Dyn, self.stream)
        self.sym = structs.Elf_Sym
        self.sym_maps = enum_maps(structs.Elf_Sym)
        self.header = self.read_header()
        self.segments = self.read_segments()
        self.sections = self.read_sections()

    def read_header(self):
        h = self.elf.header
        ident = h["e_ident"]
        maps = enum_maps(self.elf.structs.Elf_Ehdr)

        def num(container, name):
            value = container[name]
            return int(maps[name][value] if isinstance(value, str) else value)

        return {
            "ei_class": num(ident, "EI_CLASS"),
            "ei_data": num(ident, "EI_DATA"),
            "ei_osabi": num(ident, "EI_OSABI"),
            "e_type": num(h, "e_type"),
            "e_machine": num(h, "e_machine"),
            "e_version": s32(num(h, "e_version")),
            "e_entry": h["e_entry"],
            "e_phoff": h["e_phoff"],
            "e_shoff": h["e_shoff"],
            "e_flags": s32(h["e_flags"]),
            "e_ehsize": h["e_ehsize"],
            "e_phentsize": h["e_phentsize"],
            "e_phnum": h["e_phnum"],
            "e_shentsize": h["e_shentsize"],
            "e_shnum": h["e_shnum"],
            "e_shstrndx": h["e_shstrndx"],
        }

    def read_segments(self):
        # e_phnum is taken as stored (0xFFFF is a count); a table at offset 0 is read
        # from the start of the file; an entry size of 0 means the class's size.
        h = self.header
        count, start = h["e_phnum"], file_off(h["e_phoff"])
        if count <= 0 or start < 0:
            return []
        size = h["e_phentsize"] or (56 if self.is64 else 32)
        fields = ("p_type", "p_flags", "p_offset", "p_vaddr", "p_paddr", "p_filesz", "p_memsz", "p_align")
        return [self.phdr.at(position32(start, size, n), *fields) for n in range(count)]

    def read_sections(self):
        # A table at offset 0 is absent. A count of 0 and a name-table index of 0xFFFF
        # are taken from the first entry (extended section numbering); a count above
        # 100000 leaves the document without sections.
        h = self.header
        start = file_off(h["e_shoff"])
        if start <= 0:
            return []
        size = h["e_shentsize"] or (64 if self.is64 else 40)
        fields = ("sh_name", "sh_type", "sh_flags", "sh_addr", "sh_offset", "sh_size", "sh_link", "sh_info",
                  "sh_addralign", "sh_entsize")
        first = self.shdr.at(start, *fields)
        count, str_index = h["e_shnum"], h["e_shstrndx"]
        if count == 0:
            count = s32(first["sh_size"])
        if str_index == 0xFFFF:
            str_index = s32(first["sh_link"])
        if count <= 0 or count > MAX_SECTIONS:
            return []
        sections = [self.shdr.at(position32(start, size, n), *fields) for n in range(count)]
        for sec in sections:
            sec["name"] = b""
        if 0 < str_index < len(sections):
            table = sections[str_index]
            offset, length = s32(table["sh_offset"]), s32(table["sh_size"])
            if offset > 0 and length > 0:
                block = StringBlock(self.stream, offset, length)
                for sec in sections:
                    sec["name"] = BUDGET.name(block.at(s32(sec["sh_name"])))
        return sections

    def dynamic(self):
        # The first PT_DYNAMIC segment; entries up to the first all-zero tag; names read
        # after the whole table through the file offset of the last DT_STRTAB address.
        out = {"needed": [], "soname": b"", "rpath": b"", "runpath": b""}
        seg = next((s for s in self.segments if s32(s["p_type"]) == PT_DYNAMIC), None)
        if seg is None:
            return out
        ent = 16 if self.is64 else 8
        offset, size = s32(seg["p_offset"]), s32(seg["p_filesz"])
        if offset < 1 or size < 1:
            return out
        pairs, strtab = [], None
        for i in range(size // ent):
            entry = self.dyn.at(offset + i * ent, "d_tag", "d_val")
            tag = entry["d_tag"] & M64
            if tag == 0:
                break
            if s32(tag) in NAME_TAGS:
                pairs.append((s32(tag), s32(entry["d_val"])))
            if s32(tag) == DT_STRTAB:
                strtab = entry["d_val"]
        if strtab is None:
            return out
        strings = self.va_to_offset(strtab)
        if strings < 0:
            return out
        for tag, value in pairs:
            pos = strings + value
            if pos > INT32_MAX:
                break  # kestrix stops decoding at a string offset beyond the 32-bit range
            text = self.stream.zstring(pos, MAX_DYN_NAME) if pos >= 0 else b""
            BUDGET.name(text)
            if tag == DT_NEEDED:
                out["needed"].append(text)
            else:
                out[{DT_SONAME: "soname", DT_RPATH: "rpath", DT_RUNPATH: "runpath"}[tag]] = text
        return out

    def dynsym(self):
        # The first section named ".dynsym". A symbol with a name is an import when it is
        # global or weak and undefined, an export when it is global or weak, defined and
        # an object, a function or an indirect function.
        out = {"imports": [], "exports": []}
        sec = next((s for s in self.sections if s["name"] == b".dynsym"), None)
        if sec is None:
            return out
        ent = s32(sec["sh_entsize"])
        if ent < 1:
            ent = 24 if self.is64 else 16
        count = int(s32(sec["sh_size"]) / ent)  # truncating division
        if count < 1 or count > MAX_SYMBOLS:
            return out
        block = None
        link = s32(sec["sh_link"])
        if 0 <= link < len(self.sections):
            table = self.sections[link]
            offset, size = s32(table["sh_offset"]), s32(table["sh_size"])
            if offset > 0 and size > 0:
                block = StringBlock(self.stream, offset, size)
        base = s32(sec["sh_offset"])
        if base < 0:
            return out
        if base + ent * (count - 1) > INT32_MAX:
            count = (INT32_MAX - base) // ent + 1  # entries beyond the 32-bit range are not read
        if block is None:
            return out  # without names there are neither imports nor exports
        rec = 24 if self.is64 else 16
        raw = self.stream.in_file(base, ent * (count - 1) + rec) if count > 0 else b""
        raw += bytes(ent * (count - 1) + rec - len(raw))
        bind_map, type_map, shndx_map = (self.sym_maps[k] for k in ("bind", "type", "st_shndx"))

        def num(value, names):
            return names[value] if isinstance(value, str) else value

        for i in range(count):
            sym = self.sym.parse(raw[i * ent:i * ent + rec])
            name = block.at(s32(sym["st_name"]))
            if not name:
                continue
            bind = num(sym["st_info"]["bind"], bind_map)
            kind = num(sym["st_info"]["type"], type_map)
            shndx = num(sym["st_shndx"], shndx_map)
            if bind not in (1, 2):
                continue
            if shndx == 0:
                out["imports"].append(BUDGET.name(name))
            elif kind in (1, 2, 10):
                out["exports"].append(BUDGET.name(name))
        return out

    def va_to_offset(self, va):
        # The first PT_LOAD segment whose file-backed part holds va decides.
        for s in self.segments:
            if s32(s["p_type"]) != PT_LOAD or s["p_filesz"] == 0:
                continue
            if s["p_vaddr"] <= va < (s["p_vaddr"] + s["p_filesz"]) & M64:
                return file_off((s["p_offset"] + ((va - s["p_vaddr"]) & M64)) & M64)
        return -1


# ---------------------------------------------------------------------------
# JSON text, byte for byte as kestrix writes it


ESCAPES = {0x5C: b"\\\\", 0x22: b'\\"', 0x0D: b"\\r", 0x0A: b"\\n", 0x09: b"\\t"}
NEEDS_ESCAPE = re.compile(rb'[\x00-\x1f"\\]')


def escape(match):
    c = match.group()[0]
    return ESCAPES.get(c) or b"\\u%04x" % c


def quote(text):
    """A JSON string literal; names are bytes and keep every byte of 0x80 and above."""
    if isinstance(text, str):
        text = text.encode("latin-1")
    out = b'"' + NEEDS_ESCAPE.sub(escape, text) + b'"'
    BUDGET.take("quoted", len(out))
    return out


def hexval(v):
    return quote("0x%x" % v)


def obj(members):
    return b"{" + b",".join(quote(k) + b":" + v for k, v in members) + b"}"


def arr(items):
    return b"[" + b",".join(items) + b"]"


NUM, HEX = 0, 1
HEADER_KEYS = [("ei_class", NUM), ("ei_data", NUM), ("ei_osabi", NUM), ("e_type", NUM), ("e_machine", NUM),
               ("e_version", NUM), ("e_entry", HEX), ("e_phoff", HEX), ("e_shoff", HEX), ("e_flags", NUM),
               ("e_ehsize", NUM), ("e_phentsize", NUM), ("e_phnum", NUM), ("e_shentsize", NUM), ("e_shnum", NUM),
               ("e_shstrndx", NUM)]
SEGMENT_KEYS = [("p_type", NUM), ("p_flags", NUM), ("p_offset", HEX), ("p_vaddr", HEX), ("p_paddr", HEX),
                ("p_filesz", HEX), ("p_memsz", HEX), ("p_align", HEX)]
SECTION_KEYS = [("sh_name", NUM), ("sh_type", NUM), ("sh_flags", HEX), ("sh_addr", HEX), ("sh_offset", HEX),
                ("sh_size", HEX), ("sh_link", NUM), ("sh_info", NUM), ("sh_addralign", HEX), ("sh_entsize", HEX)]


def member(record, key, kind):
    v = record[key]
    return key, hexval(v) if kind == HEX else str(s32(v) if key[:2] in ("p_", "sh") else v).encode()


def describe(o):
    """The dump's text and the counts for the summary line."""
    segs = [obj([("i", b"%d" % i)] + [member(s, k, t) for k, t in SEGMENT_KEYS]) for i, s in enumerate(o.segments)]
    secs = []
    for i, s in enumerate(o.sections):
        fields = [member(s, k, t) for k, t in SECTION_KEYS]
        secs.append(obj([("i", b"%d" % i), ("name", quote(s["name"]))] + fields))
    dyn = o.dynamic()
    syms = o.dynsym()
    entry = o.va_to_offset(o.header["e_entry"])
    text = obj([
        ("header", obj([(k, hexval(o.header[k]) if t == HEX else b"%d" % o.header[k]) for k, t in HEADER_KEYS])),
        ("segments", arr(segs)),
        ("sections", arr(secs)),
        ("dynamic", obj([("needed", arr([quote(n) for n in dyn["needed"]])), ("soname", quote(dyn["soname"])),
                         ("rpath", quote(dyn["rpath"])), ("runpath", quote(dyn["runpath"]))])),
        ("dynsym", obj([("imports", arr([quote(n) for n in syms["imports"]])),
                        ("exports", arr([quote(n) for n in syms["exports"]]))])),
        ("entry_offset", quote("-1") if entry < 0 else hexval(entry)),
    ]) + b"\r\n"
    BUDGET.take("text", len(text))
    counts = "%d segments, %d sections, %d needed, %d imports, %d exports" % (
        len(o.segments), len(o.sections), len(dyn["needed"]), len(syms["imports"]), len(syms["exports"]))
    return text, counts


def read_file(path):
    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        if size == 0:
            return b""
        return mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)


def main(argv):
    if len(argv) != 4 or argv[2] != "-o":
        print("usage: elf_oracle.py FILE -o OUT")
        return 2
    path, out_path = argv[1], argv[3]
    try:
        data = read_file(path)
    except OSError as exc:
        print("elf_oracle.py: cannot read %s: %s" % (path, exc.strerror or exc))
        return 1
    global BUDGET
    BUDGET = Budget(len(data))
    try:
        text, counts = describe(Oracle(data))
    except OracleError as exc:
        print("elf_oracle.py: %s: %s" % (path, exc))
        return 1
    except MemoryError:
        print("elf_oracle.py: %s: out of memory while describing it" % path)
        return 1
    try:
        with open(out_path, "wb") as f:
            f.write(text)
    except OSError as exc:
        print("elf_oracle.py: cannot write %s: %s" % (out_path, exc.strerror or exc))
        return 1
    print("elf_oracle.py: wrote %s (%s)" % (out_path, counts))
    return 0


if __name__ == "__main__":
    # File names are bytes: print them back as they came.
    sys.stdout.reconfigure(errors="surrogateescape")
    sys.exit(main(sys.argv))

#!/usr/bin/python3
"""Reference description of an ELF file, for cross-checking kestrix.

    elf_oracle.py [--extended] FILE -o OUT

Writes OUT in the format of `kestrix -dump`: one line of JSON with the members
"header", "segments", "sections", "dynamic", "dynsym" and "entry_offset", then CR LF.
With --extended, the members of `kestrix -xdump` follow: "relocations", "pointer_arrays",
"dynamic_entries", "segment_map", "versions" and "notes".
Every record is decoded by pyelftools (its ELF identification, its header, and its
record layouts for both classes and byte orders); which records are read, and how
names are cut from string tables, follows kestrix's documented reading rules, written out
here on their own, so that a disagreement points at a fault on one side.

The interpreted members are derived from outside sources, not from kestrix's rules:
  - relocation entries, RELR addresses: pyelftools' RelocationTable and RELR section;
  - a relocation's symbol name: as readelf -r names it, a section symbol by its section;
  - the implicit addend of a REL entry: the field its type patches, decoded from the
    machine's ABI layout (ARM: B/BL imm24, Thumb-2 BL/B.W with J1/J2, B<c>.W, MOVW/MOVT
    imm4:imm12 and imm4:i:imm3:imm8, ABS16/ABS8, PREL31; MIPS: 26, HI16, LO16 and the
    other 16-bit immediates, PC16; i386: the 16- and 8-bit fields), the type named by
    pyelftools' relocation type tables; a named type that patches another instruction
    field gives 0, a data word or a type pyelftools does not name gives the word;
  - pointer arrays: in a relocatable object, each relocation section applies to the
    section its sh_info names, at r_offset into it, the value S + A an offset into the
    symbol's section (named by the function or object defined there); in a linked file the
    relocation at the slot's address, as the loader applies it;
  - segment map: readelf's strict section-in-segment rule (binutils), which keeps a TLS
    NOBITS section in PT_TLS alone;
  - dynamic tag and note type names: the names pyelftools decodes d_tag and n_type to
    (its Elf_Dyn with the machine's extra tags; its note header, by the file's kind);
  - versions and notes: pyelftools' version sections (made from the dynamic entries when
    the file has none) and its notes.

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
import struct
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

    def _get_section_name(self, section_header):
        return ""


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


def describe(o, extended=False):
    """The dump's text and the counts for the summary line; with extended, the members
    EXTENDED_MEMBERS lists follow the dump's own."""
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
    ] + ([(key, write(Extended(o))) for key, write in EXTENDED_MEMBERS] if extended else [])) + b"\r\n"
    BUDGET.take("text", len(text))
    counts = "%d segments, %d sections, %d needed, %d imports, %d exports" % (
        len(o.segments), len(o.sections), len(dyn["needed"]), len(syms["imports"]), len(syms["exports"]))
    return text, counts


# ---------------------------------------------------------------------------
# The extended members (--extended): relocations, pointer arrays, dynamic entries and the
# sections of each segment, decoded by pyelftools' relocation and RELR classes and
# interpreted by the ABI's and readelf's rules (see the top of the file).

SHT_RELA, SHT_REL, SHT_RELR = 4, 9, 19
SHT_NULL, SHT_NOBITS, SHT_SYMTAB, SHT_DYNSYM = 0, 8, 2, 11
SHT_INIT_ARRAY, SHT_FINI_ARRAY, SHT_PREINIT_ARRAY = 14, 15, 16
SHF_ALLOC, SHF_INFO_LINK = 0x2, 0x40
ET_REL = 1
STT_NOTYPE, STT_OBJECT, STT_FUNC, STT_SECTION = 0, 1, 2, 3
DT_TAGS = dict(DT_PLTRELSZ=2, DT_STRSZ=10, DT_RELA=7, DT_RELASZ=8, DT_RELAENT=9, DT_REL=17, DT_RELSZ=18,
               DT_RELENT=19, DT_PLTREL=20, DT_JMPREL=23, DT_INIT_ARRAY=25, DT_FINI_ARRAY=26, DT_INIT_ARRAYSZ=27,
               DT_FINI_ARRAYSZ=28, DT_PREINIT_ARRAY=32, DT_PREINIT_ARRAYSZ=33, DT_RELRSZ=35, DT_RELR=36,
               DT_RELRENT=37, DT_FLAGS=30, DT_FLAGS_1=0x6FFFFFFB)
STRING_TAGS = (1, 14, 15, 29, 0x7FFFFFFD, 0x7FFFFFFF)


def relative_type(machine):
    """The machine's relative relocation type, from pyelftools' tables where it has one."""
    from elftools.elf import enums
    tables = {62: ("ENUM_RELOC_TYPE_x64", "R_X86_64_RELATIVE"), 3: ("ENUM_RELOC_TYPE_i386", "R_386_RELATIVE"),
              40: ("ENUM_RELOC_TYPE_ARM", "R_ARM_RELATIVE"), 183: ("ENUM_RELOC_TYPE_AARCH64", "R_AARCH64_RELATIVE"),
              21: ("ENUM_RELOC_TYPE_PPC64", "R_PPC64_RELATIVE"), 8: ("ENUM_RELOC_TYPE_MIPS", "R_MIPS_REL32")}
    if machine in tables:
        table, name = tables[machine]
        return getattr(enums, table)[name]
    return {20: 22, 22: 12, 243: 3, 258: 3}.get(machine, 0)


EF_ARM_BE8 = 0x00800000


def sign(value, bits):
    value &= (1 << bits) - 1
    return value - (1 << bits) if value >> (bits - 1) else value


def insn32(raw, little):
    return int.from_bytes(raw[:4], "little" if little else "big")


def halves(raw, little):
    order = "little" if little else "big"
    return int.from_bytes(raw[0:2], order), int.from_bytes(raw[2:4], order)


def arm_branch(raw, data_little, code_little):
    # ARM B, BL, BLX: the signed word offset in bits 0-23.
    return sign(insn32(raw, code_little) & 0xFFFFFF, 24) * 4


def arm_movw_movt(raw, data_little, code_little):
    # ARM MOVW/MOVT: imm16 = imm4 (bits 16-19) : imm12 (bits 0-11), signed.
    w = insn32(raw, code_little)
    return sign(((w >> 16) & 0xF) << 12 | (w & 0xFFF), 16)


def thumb_bl(raw, data_little, code_little):
    # Thumb-2 BL / B.W: S, imm10 in the first halfword; J1, J2, imm11 in the second;
    # I1 = NOT(J1 XOR S), I2 = NOT(J2 XOR S); offset = S:I1:I2:imm10:imm11:0.
    first, second = halves(raw, code_little)
    s, j1, j2 = (first >> 10) & 1, (second >> 13) & 1, (second >> 11) & 1
    i1, i2 = 1 - (j1 ^ s), 1 - (j2 ^ s)
    value = (s << 24) | (i1 << 23) | (i2 << 22) | ((first & 0x3FF) << 12) | ((second & 0x7FF) << 1)
    return sign(value, 25)


def thumb_b_cond(raw, data_little, code_little):
    # Thumb-2 B<c>.W: offset = S:J2:J1:imm6:imm11:0.
    first, second = halves(raw, code_little)
    s, j1, j2 = (first >> 10) & 1, (second >> 13) & 1, (second >> 11) & 1
    return sign((s << 20) | (j2 << 19) | (j1 << 18) | ((first & 0x3F) << 12) | ((second & 0x7FF) << 1), 21)


def thumb_b11(raw, data_little, code_little):
    return sign((halves(raw, code_little)[0] & 0x7FF) << 1, 12)


def thumb_b8(raw, data_little, code_little):
    return sign((halves(raw, code_little)[0] & 0xFF) << 1, 9)


def thumb_movw_movt(raw, data_little, code_little):
    # Thumb-2 MOVW/MOVT: imm16 = imm4 (first 0-3) : i (first 10) : imm3 (second 12-14) :
    # imm8 (second 0-7), signed.
    first, second = halves(raw, code_little)
    value = ((first & 0xF) << 12) | (((first >> 10) & 1) << 11) | (((second >> 12) & 7) << 8) | (second & 0xFF)
    return sign(value, 16)


def half16(raw, data_little, code_little):
    return sign(halves(raw, data_little)[0], 16)


def byte8(raw, data_little, code_little):
    return sign(raw[0], 8)


def prel31(raw, data_little, code_little):
    return sign(insn32(raw, data_little), 31)


def mips_hi16(raw, data_little, code_little):
    # The high half of a HI16/LO16 pair's AHL: the immediate shifted up, as a 32-bit value.
    return sign((insn32(raw, code_little) & 0xFFFF) << 16, 32)


def mips_imm16(raw, data_little, code_little):
    return sign(insn32(raw, code_little), 16)


def mips_pc16(raw, data_little, code_little):
    return sign(insn32(raw, code_little), 16) * 4


def mips_26(raw, data_little, code_little):
    return (insn32(raw, code_little) & 0x3FFFFFF) << 2


# Per machine: pyelftools' table of its relocation type names, and the fields (from the
# machine's ABI) the addend of a REL entry is decoded from; a named type in neither these
# nor DATA_WORDS patches an instruction field that is not decoded.
INSTRUCTION_FIELDS = {
    40: ("ENUM_RELOC_TYPE_ARM", {
        "R_ARM_PC24": arm_branch, "R_ARM_PLT32": arm_branch, "R_ARM_CALL": arm_branch, "R_ARM_JUMP24": arm_branch,
        "R_ARM_THM_CALL": thumb_bl, "R_ARM_THM_JUMP24": thumb_bl, "R_ARM_THM_JUMP19": thumb_b_cond,
        "R_ARM_THM_JUMP11": thumb_b11, "R_ARM_THM_JUMP8": thumb_b8,
        "R_ARM_MOVW_ABS_NC": arm_movw_movt, "R_ARM_MOVT_ABS": arm_movw_movt, "R_ARM_MOVW_PREL_NC": arm_movw_movt,
        "R_ARM_MOVT_PREL": arm_movw_movt, "R_ARM_THM_MOVW_ABS_NC": thumb_movw_movt,
        "R_ARM_THM_MOVT_ABS": thumb_movw_movt, "R_ARM_THM_MOVW_PREL_NC": thumb_movw_movt,
        "R_ARM_THM_MOVT_PREL": thumb_movw_movt, "R_ARM_ABS16": half16, "R_ARM_ABS8": byte8,
        "R_ARM_PREL31": prel31}),
    8: ("ENUM_RELOC_TYPE_MIPS", {
        "R_MIPS_16": half16, "R_MIPS_26": mips_26, "R_MIPS_HI16": mips_hi16, "R_MIPS_LO16": mips_imm16,
        "R_MIPS_GPREL16": mips_imm16, "R_MIPS_LITERAL": mips_imm16, "R_MIPS_GOT16": mips_imm16,
        "R_MIPS_CALL16": mips_imm16, "R_MIPS_PC16": mips_pc16}),
    3: ("ENUM_RELOC_TYPE_i386", {"R_386_16": half16, "R_386_PC16": half16, "R_386_8": byte8, "R_386_PC8": byte8}),
}
INSTRUCTION_FIELDS[10] = INSTRUCTION_FIELDS[8]  # EM_MIPS_RS3_LE
# Types whose field is a data word of the class.
DATA_WORDS = {
    "R_ARM_NONE", "R_ARM_ABS32", "R_ARM_REL32", "R_ARM_SBREL32", "R_ARM_TLS_DESC", "R_ARM_TLS_DTPMOD32",
    "R_ARM_TLS_DTPOFF32", "R_ARM_TLS_TPOFF32", "R_ARM_COPY", "R_ARM_GLOB_DAT", "R_ARM_JUMP_SLOT",
    "R_ARM_RELATIVE", "R_ARM_GOTOFF32", "R_ARM_BASE_PREL", "R_ARM_GOT_BREL", "R_ARM_TARGET1", "R_ARM_TARGET2",
    "R_ARM_ABS32_NOI", "R_ARM_REL32_NOI", "R_ARM_PLT32_ABS", "R_ARM_GOT_ABS", "R_ARM_GOT_PREL", "R_ARM_TLS_GD32",
    "R_ARM_TLS_LDM32", "R_ARM_TLS_LDO32", "R_ARM_TLS_IE32", "R_ARM_TLS_LE32", "R_ARM_IRELATIVE",
    "R_MIPS_NONE", "R_MIPS_32", "R_MIPS_REL32", "R_MIPS_GPREL32", "R_MIPS_64", "R_MIPS_TLS_DTPMOD32",
    "R_MIPS_TLS_DTPREL32", "R_MIPS_TLS_DTPMOD64", "R_MIPS_TLS_DTPREL64", "R_MIPS_TLS_TPREL32",
    "R_MIPS_TLS_TPREL64", "R_MIPS_GLOB_DAT", "R_MIPS_COPY", "R_MIPS_JUMP_SLOT", "R_MIPS_PC32",
}
DATA_WORDS |= {name for name in ("R_386_%s" % n for n in (
    "NONE", "32", "PC32", "GOT32", "PLT32", "COPY", "GLOB_DAT", "JUMP_SLOT", "RELATIVE", "GOTOFF", "GOTPC",
    "32PLT", "TLS_TPOFF", "TLS_IE", "TLS_GOTIE", "TLS_LE", "TLS_GD", "TLS_LDM", "TLS_GD_32", "TLS_GD_PUSH",
    "TLS_GD_CALL", "TLS_GD_POP", "TLS_LDM_32", "TLS_LDM_PUSH", "TLS_LDM_CALL", "TLS_LDM_POP", "TLS_LDO_32",
    "TLS_IE_32", "TLS_LE_32", "TLS_DTPMOD32", "TLS_DTPOFF32", "TLS_TPOFF32", "TLS_GOTDESC", "TLS_DESC_CALL",
    "TLS_DESC", "IRELATIVE", "USED_BY_INTEL_200", "GNU_VTINHERIT", "GNU_VTENTRY"))}


class Extended:
    def __init__(self, o):
        from elftools.elf.relocation import RelocationTable, RelrRelocationSection
        self.o = o
        self.elf = o.elf
        self.RelocationTable = RelocationTable
        self.RelrSection = RelrRelocationSection
        self.word = 8 if o.is64 else 4
        self.mask = M64 if o.is64 else 0xFFFFFFFF
        self.little = self.elf.little_endian
        self.size = o.stream.size
        self.symtabs = {}
        self._entries = None
        self._relocs = None

    # -- shared pieces
    def file_offset(self, va):
        for s in self.o.segments:
            if s32(s["p_type"]) != PT_LOAD:
                continue
            if s["p_vaddr"] <= va < s["p_vaddr"] + s["p_filesz"]:
                return s["p_offset"] + va - s["p_vaddr"]
        return -1

    def segment_of(self, va):
        for i, s in enumerate(self.o.segments):
            if s32(s["p_type"]) == PT_LOAD and s["p_vaddr"] <= va < s["p_vaddr"] + s["p_memsz"]:
                return i
        return -1

    def read_word(self, pos):
        raw = self.o.stream.in_file(pos, self.word)
        raw += bytes(self.word - len(raw))
        return int.from_bytes(raw, "little" if self.little else "big")

    def signed(self, v):
        if not self.o.is64 and 0x80000000 <= v < 1 << 32:
            return v - (1 << 32)
        return v

    def symbols(self, index):
        """(value, shndx, type, name) of each entry of the symbol table in section index,
        for the tables named .dynsym and .symtab."""
        if index in self.symtabs:
            return self.symtabs[index]
        out = []
        sec = self.o.sections[index] if 0 <= index < len(self.o.sections) else None
        if sec is not None and sec["name"] in (b".dynsym", b".symtab"):
            out = self.read_symbols(sec)
        self.symtabs[index] = out
        return out

    def read_symbols(self, sec):
        ent = sec["sh_entsize"] or (24 if self.o.is64 else 16)
        rec = 24 if self.o.is64 else 16
        count = min(sec["sh_size"] // ent, MAX_SYMBOLS)
        link = sec["sh_link"]
        block = None
        if 0 <= link < len(self.o.sections):
            t = self.o.sections[link]
            block = StringBlock(self.o.stream, t["sh_offset"], t["sh_size"])
        raw = self.o.stream.in_file(sec["sh_offset"], ent * count)
        count = len(raw) // ent if ent else 0
        maps = self.o.sym_maps
        out = []
        for i in range(count):
            sym = self.o.sym.parse(raw[i * ent:i * ent + rec])
            kind = sym["st_info"]["type"]
            kind = maps["type"][kind] if isinstance(kind, str) else kind
            shndx = sym["st_shndx"]
            shndx = maps["st_shndx"][shndx] if isinstance(shndx, str) else shndx
            out.append((sym["st_value"], shndx, kind, block.at(sym["st_name"]) if block else b""))
        return out

    def symbol_label(self, syms, sym):
        """The name readelf -r gives a relocation's symbol: a section symbol's section name."""
        if not 0 < sym < len(syms):
            return b""
        value, shndx, kind, name = syms[sym]
        if kind == STT_SECTION and isinstance(shndx, int) and 0 < shndx < min(len(self.o.sections), 0xFF00):
            return self.o.sections[shndx]["name"]
        return name

    def named_table(self, name):
        return next((i for i, s in enumerate(self.o.sections) if s["name"] == name), -1)

    # -- dynamic entries
    def dynamic_entries(self):
        if self._entries is not None:
            return self._entries
        seg = next((s for s in self.o.segments if s32(s["p_type"]) == PT_DYNAMIC), None)
        if seg is not None:
            off, size = seg["p_offset"], seg["p_filesz"]
        else:
            sec = next((s for s in self.o.sections if s["sh_type"] == 6), None)
            if sec is None:
                self._entries = []
                return self._entries
            off, size = sec["sh_offset"], sec["sh_size"]
        ent = 2 * self.word
        size = max(0, min(size, self.size - off))
        out = []
        for i in range(size // ent):
            e = self.o.dyn.at(off + i * ent, "d_tag", "d_val")
            out.append((e["d_tag"] & self.mask, e["d_val"]))
            if e["d_tag"] == 0:
                break
        self._entries = out
        return out

    def find(self, tag):
        return next((v for t, v in self.dynamic_entries() if t == tag), None)

    def tag_name(self, tag):
        """The name pyelftools' Elf_Dyn gives d_tag (with the machine's own tags), or None."""
        fmt = ("<" if self.little else ">") + ("QQ" if self.word == 8 else "II")
        try:
            name = self.elf.structs.Elf_Dyn.parse(struct.pack(fmt, tag & self.mask, 0))["d_tag"]
        except Exception:
            return None
        return name if isinstance(name, str) else None

    def describe_dynamic(self):
        from elftools.elf.enums import ENUM_DT_FLAGS, ENUM_DT_FLAGS_1
        strings = b""
        strtab = self.find(5)
        if strtab is not None:
            pos = self.file_offset(strtab)
            if pos >= 0:
                strsz = self.find(DT_TAGS["DT_STRSZ"])
                strings = self.o.stream.in_file(pos, strsz if strsz is not None else self.size)
        items = []
        for tag, val in self.dynamic_entries():
            members = [("tag", hexval(tag))]
            name = self.tag_name(tag)
            if name is not None:
                members.append(("name", quote(name.encode())))
            members.append(("value", hexval(val)))
            if tag in STRING_TAGS:
                text = b""
                if val < len(strings):
                    end = strings.find(b"\0", val)
                    text = strings[val:end if end >= 0 else len(strings)][:MAX_DYN_NAME]
                members.append(("string", quote(text)))
            if tag in (DT_TAGS["DT_FLAGS"], DT_TAGS["DT_FLAGS_1"]):
                names = {v: k for k, v in (ENUM_DT_FLAGS if tag == DT_TAGS["DT_FLAGS"] else ENUM_DT_FLAGS_1).items()}
                bits = [1 << b for b in range(64) if val >> b & 1]
                members.append(("flags", arr([quote(names[b].encode() if b in names else b"0x%X" % b) for b in bits])))
            items.append(obj(members))
        return arr(items)

    # -- relocations
    def relocations(self):
        """[(table name, kind, section, words, target, symtab, [(offset, type, sym, addend)])]"""
        if self._relocs is not None:
            return self._relocs
        o = self.o
        tables, covered = [], []
        for i, s in enumerate(o.sections):
            kind = {SHT_REL: "REL", SHT_RELA: "RELA", SHT_RELR: "RELR"}.get(s["sh_type"])
            if kind is None:
                continue
            target, symtab = -1, -1
            if kind != "RELR":
                link = s["sh_link"]
                if link < len(o.sections) and o.sections[link]["sh_type"] in (SHT_SYMTAB, SHT_DYNSYM):
                    symtab = link
                info = s["sh_info"]
                if (o.header["e_type"] == ET_REL or s["sh_flags"] & SHF_INFO_LINK) and info != 0 and \
                        info < len(o.sections) and o.sections[info]["sh_type"] != SHT_NULL:
                    target = info
            entries = self.decode(kind, s["sh_offset"], s["sh_size"], target, covered=None)
            words = s["sh_size"] // self.step(kind, s["sh_entsize"])
            tables.append((s["name"], kind, i, words, target, symtab, entries))
            covered.append((s["sh_offset"], s["sh_offset"] + s["sh_size"], kind))
        dynsym = next((i for i, s in enumerate(o.sections) if s["sh_type"] == SHT_DYNSYM), -1)
        pltrel = self.find(DT_TAGS["DT_PLTREL"])
        plan = [("DT_RELA", "DT_RELASZ", "DT_RELAENT", "RELA"), ("DT_REL", "DT_RELSZ", "DT_RELENT", "REL")]
        if pltrel is not None:
            plan.append(("DT_JMPREL", "DT_PLTRELSZ", None, "REL" if pltrel == DT_TAGS["DT_REL"] else "RELA"))
        plan.append(("DT_RELR", "DT_RELRSZ", "DT_RELRENT", "RELR"))
        for addr_tag, size_tag, ent_tag, kind in plan:
            addr = self.find(DT_TAGS[addr_tag])
            if addr is None:
                continue
            size = self.find(DT_TAGS[size_tag]) or 0
            ent = self.find(DT_TAGS[ent_tag]) if ent_tag else None
            off = self.file_offset(addr)
            if off < 0 or size == 0:
                continue
            entries = self.decode(kind, off, size, -1, covered, ent)
            covered.append((off, off + size, kind))
            if entries:
                tables.append((addr_tag.encode(), kind, -1, size // self.step(kind, ent), -1, dynsym, entries))
        self._relocs = tables
        return tables

    def step(self, kind, ent):
        size = {"REL": 2, "RELA": 3, "RELR": 1}[kind] * self.word
        return max(ent or 0, size) if ent is not None else size

    def decode(self, kind, off, size, target, covered, ent=None):
        o, elf = self.o, self.elf
        step = self.step(kind, ent)
        in_file = max(0, min(size, self.size - off))
        n = in_file // step

        def skip(i):
            at = off + i * step
            return covered is not None and any(k == kind and a <= at < b for a, b, k in covered)

        out = []
        if kind == "RELR":
            header = {"sh_name": 0, "sh_type": "SHT_RELR", "sh_flags": 0, "sh_addr": 0, "sh_offset": off,
                      "sh_size": n * step, "sh_link": 0, "sh_info": 0, "sh_addralign": 0, "sh_entsize": step}
            relr = self.RelrSection(header, "", elf)
            rel_type = relative_type(o.header["e_machine"])
            # Which word each address came from, for the addresses of covered words.
            i, pos, raws = 0, off, []
            for r in relr.iter_relocations():
                out.append([r["r_offset"], rel_type, 0, 0])
            if covered:
                keep = []
                base, k = 0, 0
                for i in range(n):
                    w = self.read_word(off + i * step)
                    count = 1 if w & 1 == 0 else bin(w >> 1).count("1")
                    if not skip(i):
                        keep.extend(out[k:k + count])
                    k += count
                out = keep
        else:
            table = self.RelocationTable(elf, off, n * elf.structs.Elf_Rela.sizeof() if kind == "RELA"
                                         else n * elf.structs.Elf_Rel.sizeof(), kind == "RELA")
            if step != table.entry_size:
                table.entry_size = step
                table._size = n * step
            for i, r in enumerate(table.iter_relocations()):
                if skip(i):
                    continue
                out.append([r["r_offset"], r["r_info_type"], r["r_info_sym"],
                            self.signed(r["r_addend"]) if kind == "RELA" else 0])
        if kind != "RELA":
            for e in out:
                pos = self.target_offset(target, e[0])
                if pos >= 0:
                    e[3] = self.implicit_addend(kind, e[1], pos)
        return out

    def implicit_addend(self, kind, rtype, pos):
        """What a REL or RELR entry adds: for REL the field its type patches, as the ABI of
        the machine lays it out (pyelftools names the type; unnamed types are data words)."""
        machine = self.o.header["e_machine"]
        if kind == "REL" and machine in INSTRUCTION_FIELDS:
            if self.o.is64 and machine in (8, 10):
                rtype &= 0xFF  # MIPS64: the first of the three types
            enum_name, fields = INSTRUCTION_FIELDS[machine]
            from elftools.elf import enums
            names = {v: k for k, v in getattr(enums, enum_name).items() if k != "_default_"}
            name = names.get(rtype)
            if name is not None and name not in DATA_WORDS:
                decode = fields.get(name)
                if decode is None:
                    return 0  # an instruction field: the addend is not decoded from it
                raw = self.o.stream.in_file(pos, 4)
                raw += bytes(4 - len(raw))
                code_little = self.little or (machine == 40 and self.o.header["e_flags"] & EF_ARM_BE8)
                return decode(raw, self.little, code_little)
        return self.signed(self.read_word(pos))

    def target_offset(self, target, r_offset):
        if self.o.header["e_type"] == ET_REL:
            if target < 0:
                return -1
            sec = self.o.sections[target]
            if sec["sh_type"] in (SHT_NULL, SHT_NOBITS) or r_offset >= sec["sh_size"]:
                return -1
            return sec["sh_offset"] + r_offset
        return self.file_offset(r_offset)

    def address(self, target, r_offset):
        if self.o.header["e_type"] == ET_REL and target >= 0:
            return (self.o.sections[target]["sh_addr"] + r_offset) & M64
        return r_offset

    def describe_relocations(self):
        items = []
        for name, kind, sec, words, target, symtab, entries in self.relocations():
            syms = self.symbols(symtab) if symtab >= 0 else []
            relocs = []
            for off, rtype, sym, addend in entries:
                label = self.symbol_label(syms, sym)
                relocs.append(b'{"r_offset":%s,"type":%d,"sym":%d,"name":%s,"addend":%s}' % (
                    hexval(off), rtype, sym, quote(label), hexval(addend & M64)))
            items.append(obj([("table", quote(name)), ("kind", quote(kind.encode())), ("section", b"%d" % sec),
                              ("count", b"%d" % words), ("relocs", arr(relocs))]))
        return arr(items)

    # -- pointer arrays
    def describe_pointer_arrays(self):
        o = self.o
        arrays = []
        for i, s in enumerate(o.sections):
            if s["sh_type"] in (SHT_INIT_ARRAY, SHT_FINI_ARRAY, SHT_PREINIT_ARRAY):
                arrays.append((s["name"], i, s["sh_addr"], s["sh_size"], s["sh_type"] == SHT_NOBITS))
        for tag, size_tag in (("DT_PREINIT_ARRAY", "DT_PREINIT_ARRAYSZ"), ("DT_INIT_ARRAY", "DT_INIT_ARRAYSZ"),
                              ("DT_FINI_ARRAY", "DT_FINI_ARRAYSZ")):
            addr = self.find(DT_TAGS[tag])
            if addr is None or any(a[1] >= 0 and a[2] == addr for a in arrays):
                continue
            arrays.append((tag.encode(), -1, addr, self.find(DT_TAGS[size_tag]) or 0, False))
        slots = {}
        for name, sec, addr, size, nobits in arrays:
            for k in range(min(size // self.word, 1 << 20)):
                at = addr + k * self.word
                pos = -1 if nobits else self.file_offset(at)
                stored = self.read_word(pos) if pos >= 0 else 0
                slots[(sec, name, k)] = [at, stored, stored]
        rel_type = relative_type(o.header["e_machine"])
        if o.header["e_type"] == ET_REL:
            return self.object_pointer_arrays(arrays, slots)
        for name, kind, sec, words, target, symtab, entries in self.relocations():
            syms = self.symbols(symtab) if symtab >= 0 else []
            for off, rtype, sym, addend in entries:
                at = self.address(target, off)
                for aname, asec, addr, size, nobits in arrays:
                    count = min(size // self.word, 1 << 20)
                    if addr <= at < addr + count * self.word and (at - addr) % self.word == 0:
                        base = syms[sym][0] if rtype != rel_type and 0 < sym < len(syms) else 0
                        slots[(asec, aname, (at - addr) // self.word)][2] = (base + addend) & self.mask
        tables = [self.symbols(self.named_table(b".symtab")), self.symbols(self.named_table(b".dynsym"))]
        labels = {}
        for key, (at, stored, runtime) in slots.items():
            label = b""
            if runtime:
                for syms in tables:
                    label = next((n for v, shndx, t, n in syms
                                  if v == runtime and shndx != 0 and n and t in (STT_NOTYPE, STT_OBJECT, STT_FUNC)),
                                 b"")
                    if label:
                        break
            labels[key] = label
        return self.write_pointer_arrays(arrays, slots, labels)

    def object_pointer_arrays(self, arrays, slots):
        """A relocatable object's arrays: each relocation section applies to the section its
        sh_info names, at r_offset into it; the value is
        S + A with S the symbol's st_value, an offset into the symbol's section, named by the
        function or object defined there at that offset, else as readelf names the symbol."""
        by_section = {sec: (name, size) for name, sec, addr, size, nobits in arrays if sec >= 0}
        labels = {}
        for name, kind, sec, words, target, symtab, entries in self.relocations():
            if sec < 0 or self.o.sections[sec]["sh_info"] not in by_section:
                continue
            applies_to = self.o.sections[sec]["sh_info"]
            aname, size = by_section[applies_to]
            syms = self.symbols(symtab) if symtab >= 0 else []
            for off, rtype, sym, addend in entries:
                k, rest = divmod(off, self.word)
                if rest or k >= min(size // self.word, 1 << 20):
                    continue
                value, shndx = (syms[sym][0], syms[sym][1]) if 0 < sym < len(syms) else (0, 0)
                runtime = (value + addend) & self.mask
                slots[(applies_to, aname, k)][2] = runtime
                label = self.symbol_label(syms, sym)
                if shndx != 0 and symtab >= 0 and self.o.sections[symtab]["name"] == b".symtab":
                    label = next((n for v, x, t, n in syms if x == shndx and v == runtime and n
                                  and t in (STT_NOTYPE, STT_OBJECT, STT_FUNC)), label)
                labels[(applies_to, aname, k)] = label
        return self.write_pointer_arrays(arrays, slots, labels)

    def write_pointer_arrays(self, arrays, slots, labels):
        items = []
        for name, sec, addr, size, nobits in arrays:
            out = []
            for k in range(min(size // self.word, 1 << 20)):
                at, stored, runtime = slots[(sec, name, k)]
                label = labels.get((sec, name, k), b"")
                out.append(obj([("address", hexval(at)), ("stored", hexval(stored)), ("runtime", hexval(runtime)),
                                ("symbol", quote(label))]))
            items.append(obj([("array", quote(name)), ("section", b"%d" % sec), ("address", hexval(addr)),
                              ("slots", arr(out))]))
        return arr(items)

    # -- segment map
    def describe_segment_map(self):
        """The sections of each segment by readelf's rule (binutils' strict section-in-segment
        test, which puts a TLS NOBITS section in PT_TLS alone), over pyelftools' headers."""
        segments, sections = self.o.segments, self.o.sections
        placed = set()
        lists = []
        for seg in segments:
            held = [i for i, sec in enumerate(sections)
                    if sec["sh_type"] != SHT_NULL and readelf_in_segment(sec, seg)]
            placed.update(held)
            lists.append(arr([b"%d" % i for i in held]))
        outside = [b"%d" % i for i in range(1, len(sections)) if i not in placed]
        return obj([("segments", arr(lists)), ("outside", arr(outside))])


PT_NOTE, PT_PHDR, PT_TLS = 4, 6, 7
PT_GNU_EH_FRAME, PT_GNU_STACK, PT_GNU_RELRO, PT_GNU_SFRAME = 0x6474E550, 0x6474E551, 0x6474E552, 0x6474E554
PT_GNU_MBIND_LO, PT_GNU_MBIND_HI = 0x6474E555, 0x6474F554
SHF_TLS = 0x400


def readelf_in_segment(sec, seg):
    """readelf's ELF_SECTION_IN_SEGMENT_STRICT: type and flag rules, file and memory ranges
    (the end at most the segment's, the start strictly inside), no empty section at the
    edge of PT_DYNAMIC or PT_NOTE, and a TLS NOBITS section in PT_TLS only."""
    p_type = seg["p_type"] & 0xFFFFFFFF
    sh_type = sec["sh_type"]
    flags = sec["sh_flags"]
    tls, alloc, nobits = flags & SHF_TLS != 0, flags & SHF_ALLOC != 0, sh_type == SHT_NOBITS
    tbss_special = tls and nobits and p_type != PT_TLS
    if tbss_special:
        return False
    size = sec["sh_size"]
    if tls:
        if p_type not in (PT_TLS, PT_GNU_RELRO, PT_LOAD):
            return False
    elif p_type in (PT_TLS, PT_PHDR):
        return False
    if not alloc and (p_type in (PT_LOAD, PT_DYNAMIC, PT_GNU_EH_FRAME, PT_GNU_STACK, PT_GNU_RELRO, PT_GNU_SFRAME)
                      or PT_GNU_MBIND_LO <= p_type <= PT_GNU_MBIND_HI):
        return False
    off, p_off, filesz = sec["sh_offset"], seg["p_offset"], seg["p_filesz"]
    if not nobits and not (off >= p_off and off - p_off <= (filesz - 1) & M64 and (off - p_off + size) & M64 <= filesz):
        return False
    addr, vaddr, memsz = sec["sh_addr"], seg["p_vaddr"], seg["p_memsz"]
    if alloc and not (addr >= vaddr and addr - vaddr <= (memsz - 1) & M64 and (addr - vaddr + size) & M64 <= memsz):
        return False
    if p_type in (PT_DYNAMIC, PT_NOTE) and size == 0 and memsz != 0:
        in_file = nobits or (off > p_off and off - p_off < filesz)
        in_memory = not alloc or (addr > vaddr and addr - vaddr < memsz)
        if not (in_file and in_memory):
            return False
    return True


# The extended members in output order: (key, writer of the member's JSON text).
EXTENDED_MEMBERS = [
    ("relocations", Extended.describe_relocations),
    ("pointer_arrays", Extended.describe_pointer_arrays),
    ("dynamic_entries", Extended.describe_dynamic),
    ("segment_map", Extended.describe_segment_map),
    ("versions", lambda x: oracle_versions(x.elf)),
    ("notes", lambda x: oracle_notes(x.elf)),
]


def read_file(path):
    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        if size == 0:
            return b""
        return mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)


# ---------------------------------------------------------------------------
# Members of the extended dump: the version tables and the notes, as pyelftools decodes
# them, each returned as its JSON value (the caller writes the key).

VERSYM_NAMES = {"VER_NDX_LOCAL": 0, "VER_NDX_GLOBAL": 1, "VER_NDX_LORESERVE": 0xFF00, "VER_NDX_ELIMINATE": 0xFF01}


def sections_of_type(elffile, sh_type):
    """The sections of one type, made from their headers alone, so that a file whose
    section-name table is missing still gives its tables."""
    out = []
    for i in range(elffile.num_sections()):
        header = elffile._get_section_header(i)
        if header["sh_type"] == sh_type:
            out.append(elffile._make_section(header))
    return out


def first_section(elffile, sh_type):
    found = sections_of_type(elffile, sh_type)
    return found[0] if found else None


class DynamicStrings:
    """The dynamic string table found through DT_STRTAB and DT_STRSZ, read as pyelftools'
    string table sections read theirs."""

    def __init__(self, data):
        self.data = data

    def get_string(self, offset):
        if offset >= len(self.data):
            return ""
        end = self.data.find(b"\0", offset)
        return self.data[offset:end if end >= 0 else len(self.data)].decode("utf-8", errors="replace")


class NoSymbols:
    """A symbol table without names, for a versym table found without .dynsym."""

    class Nameless:
        name = ""

    def get_symbol(self, n):
        return self.Nameless()


VERSION_TAGS = {"versym": 0x6FFFFFF0, "verdef": 0x6FFFFFFC, "verdefnum": 0x6FFFFFFD, "verneed": 0x6FFFFFFE,
                "verneednum": 0x6FFFFFFF}
MAX_VERSION_ENTRIES = 1 << 16


def sectionless_versions(elffile):
    """The three tables as pyelftools' sections made from headers the dynamic entries give,
    for a file without version sections: each table runs from the file offset of its address
    (in the first PT_LOAD holding it) to the end of that segment's bytes, DT_VERNEEDNUM and
    DT_VERDEFNUM count the chains, and .gnu.version holds as many entries as DT_HASH's nchain
    (or DT_GNU_HASH's chains) name symbols."""
    from elftools.elf.gnuversions import GNUVerDefSection, GNUVerNeedSection, GNUVerSymSection
    segments = list(elffile.iter_segments())
    loads = [s for s in segments if s["p_type"] == "PT_LOAD"]
    dynamic = next((s for s in segments if s["p_type"] == "PT_DYNAMIC"), None)
    if dynamic is None:
        return None, None, None
    word = 8 if elffile.elfclass == 64 else 4
    order = "little" if elffile.little_endian else "big"
    stream = elffile.stream

    def read(off, n):
        stream.seek(off)
        return stream.read(n)

    tags = {}
    raw = read(dynamic["p_offset"], dynamic["p_filesz"])
    for at in range(0, len(raw) - 2 * word + 1, 2 * word):
        tag = int.from_bytes(raw[at:at + word], order)
        if tag == 0:
            break
        tags.setdefault(tag, int.from_bytes(raw[at + word:at + 2 * word], order))

    def file_range(va):
        for s in loads:
            if s["p_vaddr"] <= va < s["p_vaddr"] + s["p_filesz"]:
                return s["p_offset"] + va - s["p_vaddr"], s["p_filesz"] - (va - s["p_vaddr"])
        return None

    def table(tag):
        found = file_range(tags[tag]) if tag in tags else None
        if found is None:
            return None
        return {"sh_offset": found[0], "sh_size": found[1], "sh_flags": 0, "sh_addralign": 0, "sh_info": 0,
                "sh_entsize": 2}

    need, define, versym = table(VERSION_TAGS["verneed"]), table(VERSION_TAGS["verdef"]), table(VERSION_TAGS["versym"])
    if need is None and define is None and versym is None:
        return None, None, None
    strings = b""
    found = file_range(tags[5]) if 5 in tags else None
    if found is not None:
        strings = read(found[0], min(found[1], tags.get(10, found[1])))
    names = DynamicStrings(strings)
    out = [None, None, None]
    if versym is not None:
        versym["sh_size"] = min(versym["sh_size"], 2 * dynamic_symbol_count(tags, file_range, read, word, order))
        out[0] = GNUVerSymSection(versym, "", elffile, NoSymbols())
    for i, (header, num, kind) in enumerate(((need, "verneednum", GNUVerNeedSection),
                                              (define, "verdefnum", GNUVerDefSection)), 1):
        if header is not None:
            header["sh_info"] = min(tags.get(VERSION_TAGS[num], 0), MAX_VERSION_ENTRIES)
            out[i] = kind(header, "", elffile, names)
    return tuple(out)


def dynamic_symbol_count(tags, file_range, read, word, order):
    """DT_HASH's nchain or, without it, one past the last symbol DT_GNU_HASH's chains reach."""
    u32 = lambda b, at: int.from_bytes(b[at:at + 4], order)
    found = file_range(tags[4]) if 4 in tags else None
    if found is not None:
        return u32(read(found[0], 8).ljust(8, b"\0"), 4)
    found = file_range(tags[0x6FFFFEF5]) if 0x6FFFFEF5 in tags else None
    if found is None:
        return 0
    b = read(*found)
    nbuckets, symoffset, bloom = u32(b, 0), u32(b, 4), u32(b, 8)
    buckets = 16 + bloom * word
    chains = buckets + nbuckets * 4
    if chains > len(b):
        return 0
    last = max([u32(b, buckets + 4 * i) for i in range(nbuckets)] + [0])
    if last < symoffset:
        return symoffset
    at = chains + (last - symoffset) * 4
    while at + 4 <= len(b):
        if u32(b, at) & 1:
            return last + 1
        at += 4
        last += 1
    return last


def oracle_versions(elffile):
    """{"versym":[...],"needs":[...],"defs":[...]} from the first section of each type or,
    without any of them, from the tables the dynamic entries name."""
    tables = [first_section(elffile, t) for t in ("SHT_GNU_versym", "SHT_GNU_verneed", "SHT_GNU_verdef")]
    if tables == [None, None, None]:
        tables = list(sectionless_versions(elffile))
    versym = []
    section = tables[0]
    if section is not None:
        for entry in section.iter_symbols():
            ndx = entry["ndx"]
            versym.append(b"%d" % (VERSYM_NAMES[ndx] if isinstance(ndx, str) else ndx))
    needs = []
    section = tables[1]
    if section is not None:
        for need, auxes in section.iter_versions():
            versions = [obj([("name", quote(aux.name)), ("vna_hash", hexval(aux["vna_hash"])),
                             ("vna_flags", b"%d" % aux["vna_flags"]), ("vna_other", b"%d" % aux["vna_other"])])
                        for aux in auxes]
            needs.append(obj([("file", quote(need.name)), ("vn_version", b"%d" % need["vn_version"]),
                              ("versions", arr(versions))]))
    defs = []
    section = tables[2]
    if section is not None:
        for verdef, auxes in section.iter_versions():
            names = [aux.name for aux in auxes]
            defs.append(obj([("name", quote(names[0] if names else "")), ("vd_version", b"%d" % verdef["vd_version"]),
                             ("vd_flags", b"%d" % verdef["vd_flags"]), ("vd_ndx", b"%d" % verdef["vd_ndx"]),
                             ("vd_hash", hexval(verdef["vd_hash"])), ("parents", arr([quote(n) for n in names[1:]]))]))
    return obj([("versym", arr(versym)), ("needs", arr(needs)), ("defs", arr(defs))])


def oracle_notes(elffile):
    """[{"owner","type","name","desc"}] of every SHT_NOTE section, or every PT_NOTE segment without them."""
    holders = sections_of_type(elffile, "SHT_NOTE")
    if not holders:
        holders = [s for s in elffile.iter_segments() if s["p_type"] == "PT_NOTE"]
    order = "<" if elffile.little_endian else ">"
    out = []
    for holder in holders:
        try:
            for note in holder.iter_notes():
                elffile.stream.seek(note["n_offset"] + 8)
                (n_type,) = struct.unpack(order + "I", elffile.stream.read(4))
                members = [("owner", quote(note["n_name"])), ("type", hexval(n_type))]
                # pyelftools names a type by the file's kind (core or not), whatever the owner.
                if isinstance(note["n_type"], str):
                    members.append(("name", quote(note["n_type"].encode())))
                members.append(("desc", quote(note["n_descdata"].hex())))
                out.append(obj(members))
        except Exception:  # a damaged note ends its holder's list, as in the engine
            continue
    return arr(out)


def main(argv):
    extended = "--extended" in argv[1:]
    if extended:
        argv = [a for a in argv if a != "--extended"]
    if len(argv) != 4 or argv[2] != "-o":
        print("usage: elf_oracle.py [--extended] FILE -o OUT")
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
        text, counts = describe(Oracle(data), extended)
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

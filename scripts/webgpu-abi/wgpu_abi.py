"""Shared code for the webgpu-abi tools (layouts, check, exports).

Index of this file
  [ELF]    reading sections and dynamic symbols of a shared library
  [DWARF]  a small .debug_info reader (DWARF 2-5), enough for type layouts
  [MODEL]  WGPU struct layouts and enum constants taken from the DWARF
  [FACTS]  values confirmed by running the library (DWARF does not record them)

Only the Python standard library is used, so the tools run wherever python3
(3.8 or later) runs; no llvm-dwarfdump, gdb or pyelftools is needed.
"""

import fnmatch
import os
import re
import signal
import struct
import sys
import zlib

# Quietly stop when the reader goes away ("layouts lib | head").
if hasattr(signal, "SIGPIPE"):
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)


class ToolError(Exception):
    """A problem with the input (missing file, no debug info, ...)."""


# ---------------------------------------------------------------- [ELF]

SHF_COMPRESSED = 0x800
SHT_NOBITS = 8


class Elf:
    def __init__(self, path):
        self.path = path
        try:
            self.f = open(path, "rb")
        except OSError as e:
            raise ToolError(f"cannot open {path}: {e.strerror}")
        ident = self.f.read(16)
        if len(ident) < 16 or ident[:4] != b"\x7fELF":
            raise ToolError(f"{path} is not an ELF file")
        self.is64 = ident[4] == 2
        self.le = ident[5] == 1
        e = "<" if self.le else ">"
        self.e = e
        if self.is64:
            hdr = struct.unpack(e + "HHIQQQIHHHHHH", self.f.read(48))
            (_, self.machine, _, _, _, shoff, _, _, _, _, shentsize, shnum, shstrndx) = hdr
        else:
            hdr = struct.unpack(e + "HHIIIIIHHHHHH", self.f.read(36))
            (_, self.machine, _, _, _, shoff, _, _, _, _, shentsize, shnum, shstrndx) = hdr
        self.sections = []
        for i in range(shnum):
            self.f.seek(shoff + i * shentsize)
            if self.is64:
                name, typ, flags, addr, off, size, link, info, align, entsize = struct.unpack(
                    e + "IIQQQQIIQQ", self.f.read(64))
            else:
                name, typ, flags, addr, off, size, link, info, align, entsize = struct.unpack(
                    e + "IIIIIIIIII", self.f.read(40))
            self.sections.append(dict(name_off=name, type=typ, flags=flags, offset=off,
                                      size=size, link=link, entsize=entsize, name=""))
        if 0 < shstrndx < len(self.sections):
            names = self._raw(self.sections[shstrndx])
            for s in self.sections:
                end = names.find(b"\0", s["name_off"])
                s["name"] = names[s["name_off"]:end].decode("latin-1")

    def _raw(self, sec):
        if sec["type"] == SHT_NOBITS:
            return b""
        self.f.seek(sec["offset"])
        return self.f.read(sec["size"])

    def find(self, name):
        for s in self.sections:
            if s["name"] == name:
                return s
        return None

    def section(self, name):
        """Contents of a section, decompressed if needed; None if absent."""
        sec = self.find(name)
        if sec is not None:
            data = self._raw(sec)
            if sec["flags"] & SHF_COMPRESSED:
                if self.is64:
                    ch_type, _, ch_size, _ = struct.unpack(self.e + "IIQQ", data[:24])
                    body = data[24:]
                else:
                    ch_type, ch_size, _ = struct.unpack(self.e + "III", data[:12])
                    body = data[12:]
                if ch_type != 1:
                    raise ToolError(f"{name} is compressed with a method other than zlib")
                data = zlib.decompress(body)
            return data
        # Old GNU style: .zdebug_* holding "ZLIB" + 8-byte big-endian size + zlib stream.
        if name.startswith(".debug_"):
            sec = self.find(".z" + name[1:])
            if sec is not None:
                data = self._raw(sec)
                if data[:4] == b"ZLIB":
                    return zlib.decompress(data[12:])
        return None

    def dynamic_functions(self):
        """Names of functions the library defines and exports (from .dynsym)."""
        sec = self.find(".dynsym")
        if sec is None:
            return []
        data = self._raw(sec)
        strtab = self._raw(self.sections[sec["link"]])
        out = []
        size = 24 if self.is64 else 16
        for i in range(size, len(data) - size + 1, size):
            if self.is64:
                name, info, other, shndx, value, sz = struct.unpack(self.e + "IBBHQQ", data[i:i + 24])
            else:
                name, value, sz, info, other, shndx = struct.unpack(self.e + "IIIBBH", data[i:i + 16])
            typ, bind, vis = info & 0xF, info >> 4, other & 0x3
            # STT_FUNC or STT_GNU_IFUNC; GLOBAL or WEAK; default or protected visibility; defined.
            if typ in (2, 10) and bind in (1, 2) and vis in (0, 3) and shndx != 0:
                end = strtab.find(b"\0", name)
                out.append(strtab[name:end].decode("latin-1"))
        return out


# ---------------------------------------------------------------- [DWARF]

TAG_array_type = 0x01
TAG_class_type = 0x02
TAG_enumeration_type = 0x04
TAG_member = 0x0D
TAG_pointer_type = 0x0F
TAG_reference_type = 0x10
TAG_compile_unit = 0x11
TAG_structure_type = 0x13
TAG_subroutine_type = 0x15
TAG_typedef = 0x16
TAG_union_type = 0x17
TAG_ptr_to_member_type = 0x1F
TAG_subrange_type = 0x21
TAG_base_type = 0x24
TAG_const_type = 0x26
TAG_enumerator = 0x28
TAG_variable = 0x34
TAG_volatile_type = 0x35
TAG_restrict_type = 0x37
TAG_rvalue_reference_type = 0x42
TAG_atomic_type = 0x47

AT_name = 0x03
AT_byte_size = 0x0B
AT_bit_size = 0x0D
AT_const_value = 0x1C
AT_upper_bound = 0x2F
AT_count = 0x37
AT_data_member_location = 0x38
AT_declaration = 0x3C
AT_encoding = 0x3E
AT_type = 0x49
AT_data_bit_offset = 0x6B
AT_str_offsets_base = 0x72
AT_alignment = 0x88

ATE_float = 0x04
ATE_complex_float = 0x03


class Die:
    __slots__ = ("off", "tag", "attrs", "children", "parent")

    def __init__(self, off, tag, parent):
        self.off, self.tag, self.parent = off, tag, parent
        self.attrs = {}
        self.children = []

    def get(self, at, default=None):
        return self.attrs.get(at, default)


class _StrIndex:
    __slots__ = ("index",)

    def __init__(self, index):
        self.index = index


class _Cursor:
    __slots__ = ("d", "p", "e")

    def __init__(self, data, pos, e):
        self.d, self.p, self.e = data, pos, e

    def u8(self):
        v = self.d[self.p]
        self.p += 1
        return v

    def fixed(self, n, signed=False):
        v = int.from_bytes(self.d[self.p:self.p + n], "little" if self.e == "<" else "big", signed=signed)
        self.p += n
        return v

    def _leb(self):
        """A LEB128 number's bits, how many there are, and its last byte."""
        v = shift = 0
        while True:
            b = self.d[self.p]
            self.p += 1
            v |= (b & 0x7F) << shift
            shift += 7
            if b < 0x80:
                return v, shift, b

    def uleb(self):
        return self._leb()[0]

    def sleb(self):
        v, shift, last = self._leb()
        return v - (1 << shift) if last & 0x40 else v

    def cstr(self):
        end = self.d.index(b"\0", self.p)
        s = self.d[self.p:end].decode("utf-8", "replace")
        self.p = end + 1
        return s

    def take(self, n):
        b = self.d[self.p:self.p + n]
        self.p += n
        return b


def _parse_abbrevs(data, off, e):
    c = _Cursor(data, off, e)
    table = {}
    while True:
        code = c.uleb()
        if code == 0:
            return table
        tag = c.uleb()
        has_children = c.u8() != 0
        attr_forms = []
        while True:
            at, form = c.uleb(), c.uleb()
            if at == 0 and form == 0:
                break
            implicit = c.sleb() if form == 0x21 else None
            attr_forms.append((at, form, implicit))
        table[code] = (tag, has_children, attr_forms)


def _str_at(sec, off):
    if sec is None or off >= len(sec):
        return None
    end = sec.find(b"\0", off)
    return sec[off:end].decode("utf-8", "replace")


class Dwarf:
    """All DIEs of .debug_info, as a forest of Die objects indexed by offset."""

    def __init__(self, elf):
        info = elf.section(".debug_info")
        if not info:
            raise ToolError(f"{elf.path} has no DWARF .debug_info section (stripped build?)")
        abbrev = elf.section(".debug_abbrev") or b""
        self.str = elf.section(".debug_str")
        self.line_str = elf.section(".debug_line_str")
        self.str_offsets = elf.section(".debug_str_offsets")
        self.e = elf.e
        self.dies = {}
        self.units = []
        self.address_size = 8 if elf.is64 else 4
        abbrev_cache = {}
        pos = 0
        while pos + 11 <= len(info):
            c = _Cursor(info, pos, self.e)
            unit_off = pos
            length = c.fixed(4)
            offset_size = 4
            if length == 0xFFFFFFFF:
                length = c.fixed(8)
                offset_size = 8
            end = c.p + length
            version = c.fixed(2)
            if version >= 5:
                unit_type = c.u8()
                addr_size = c.u8()
                abbrev_off = c.fixed(offset_size)
                if unit_type in (4, 5):        # skeleton / split compile: dwo_id
                    c.p += 8
                elif unit_type in (2, 6):      # type units: signature + type offset
                    c.p += 8 + offset_size
            else:
                abbrev_off = c.fixed(offset_size)
                addr_size = c.u8()
            if abbrev_off not in abbrev_cache:
                abbrev_cache[abbrev_off] = _parse_abbrevs(abbrev, abbrev_off, self.e)
            unit = dict(off=unit_off, version=version, offset_size=offset_size,
                        addr_size=addr_size, abbrevs=abbrev_cache[abbrev_off], roots=[])
            self.address_size = addr_size
            self._parse_unit(info, c, end, unit)
            self.units.append(unit)
            pos = end

    def _form(self, c, form, unit, implicit):
        osz = unit["offset_size"]
        if form == 0x01: return c.fixed(unit["addr_size"])                    # addr
        if form == 0x03: return c.take(c.fixed(2))                            # block2
        if form == 0x04: return c.take(c.fixed(4))                            # block4
        if form == 0x05: return c.fixed(2)                                    # data2
        if form == 0x06: return c.fixed(4)                                    # data4
        if form == 0x07: return c.fixed(8)                                    # data8
        if form == 0x08: return c.cstr()                                      # string
        if form == 0x09: return c.take(c.uleb())                              # block
        if form == 0x0A: return c.take(c.u8())                                # block1
        if form == 0x0B: return c.u8()                                        # data1
        if form == 0x0C: return c.u8()                                        # flag
        if form == 0x0D: return c.sleb()                                      # sdata
        if form == 0x0E: return _str_at(self.str, c.fixed(osz))               # strp
        if form == 0x0F: return c.uleb()                                      # udata
        if form == 0x10:                                                      # ref_addr
            return ("abs", c.fixed(unit["addr_size"] if unit["version"] == 2 else osz))
        if form == 0x11: return ("ref", unit["off"] + c.fixed(1))
        if form == 0x12: return ("ref", unit["off"] + c.fixed(2))
        if form == 0x13: return ("ref", unit["off"] + c.fixed(4))
        if form == 0x14: return ("ref", unit["off"] + c.fixed(8))
        if form == 0x15: return ("ref", unit["off"] + c.uleb())
        if form == 0x16: return self._form(c, c.uleb(), unit, implicit)       # indirect
        if form == 0x17: return c.fixed(osz)                                  # sec_offset
        if form == 0x18: return c.take(c.uleb())                              # exprloc
        if form == 0x19: return 1                                             # flag_present
        if form == 0x1A: return _StrIndex(c.uleb())                           # strx
        if form == 0x1B: return c.uleb()                                      # addrx
        if form == 0x1C: return c.fixed(4)                                    # ref_sup4
        if form == 0x1D: return c.fixed(osz)                                  # strp_sup
        if form == 0x1E: return c.take(16)                                    # data16
        if form == 0x1F: return _str_at(self.line_str, c.fixed(osz))          # line_strp
        if form == 0x20: return ("sig", c.fixed(8))                           # ref_sig8
        if form == 0x21: return implicit                                      # implicit_const
        if form in (0x22, 0x23): return c.uleb()                              # loclistx, rnglistx
        if form == 0x24: return c.fixed(8)                                    # ref_sup8
        if 0x25 <= form <= 0x28: return _StrIndex(c.fixed(form - 0x24))       # strx1..4
        if 0x29 <= form <= 0x2C: return c.fixed(form - 0x28)                  # addrx1..4
        if form in (0x1F01, 0x1F02): return c.uleb()                          # GNU addr/str index
        if form in (0x1F20, 0x1F21): return c.fixed(osz)                      # GNU alt ref/strp
        raise ToolError(f"unsupported DWARF form 0x{form:x}")

    def _parse_unit(self, info, c, end, unit):
        stack = [None]
        pending_strx = []
        str_base = None
        while c.p < end:
            off = c.p
            code = c.uleb()
            if code == 0:
                if len(stack) > 1:
                    stack.pop()
                continue
            try:
                tag, has_children, attr_forms = unit["abbrevs"][code]
            except KeyError:
                raise ToolError(f"bad DWARF abbreviation code {code} at 0x{off:x}")
            parent = stack[-1]
            die = Die(off, tag, parent)
            for at, form, implicit in attr_forms:
                v = self._form(c, form, unit, implicit)
                if isinstance(v, _StrIndex):
                    pending_strx.append((die, at, v.index))
                die.attrs[at] = v
            if tag == TAG_compile_unit or parent is None:
                if AT_str_offsets_base in die.attrs:
                    str_base = die.attrs[AT_str_offsets_base]
            self.dies[off] = die
            if parent is None:
                unit["roots"].append(die)
            else:
                parent.children.append(die)
            if has_children:
                stack.append(die)
        osz = unit["offset_size"]
        base = str_base if str_base is not None else (8 if osz == 4 else 16)
        for die, at, idx in pending_strx:
            val = None
            if self.str_offsets is not None:
                p = base + idx * osz
                soff = int.from_bytes(self.str_offsets[p:p + osz], "little" if self.e == "<" else "big")
                val = _str_at(self.str, soff)
            die.attrs[at] = val

    def ref(self, die, at=AT_type):
        v = die.attrs.get(at)
        if isinstance(v, tuple) and v[0] in ("ref", "abs"):
            return self.dies.get(v[1])
        return None

    def walk(self):
        for unit in self.units:
            stack = list(reversed(unit["roots"]))
            while stack:
                d = stack.pop()
                yield d
                stack.extend(reversed(d.children))


# ---------------------------------------------------------------- [MODEL]

# Type kinds, used to compare a member's kind with what a C compiler reports.
KIND_INT, KIND_PTR, KIND_FLOAT, KIND_RECORD, KIND_OTHER = "integer/enum", "pointer", "floating", "struct", "other"

# How Zig (which produced this library's DWARF) spells C types, and the C spelling.
ZIG_TO_C = {
    "u8": "uint8_t", "u16": "uint16_t", "u32": "uint32_t", "u64": "uint64_t",
    "i8": "int8_t", "i16": "int16_t", "i32": "int32_t", "i64": "int64_t",
    "usize": "size_t", "isize": "ptrdiff_t", "f32": "float", "f64": "double",
    "c_int": "int", "c_uint": "enum (32-bit)", "c_long": "long", "c_ulong": "unsigned long",
    "c_short": "short", "c_ushort": "unsigned short", "c_char": "char",
    "anyopaque": "void", "bool": "bool",
}


def clean_name(name):
    """'cimport.struct_WGPUFoo' -> 'WGPUFoo'; plain C names are unchanged."""
    if name is None:
        return None
    name = name.rsplit(".", 1)[-1]
    return re.sub(r"^(struct|union|enum)_", "", name)


class Member:
    def __init__(self, name, offset, size, type_name, c_type, kind, record, bit_size):
        self.name, self.offset, self.size = name, offset, size
        self.type_name, self.c_type, self.kind = type_name, c_type, kind
        self.record = record          # name of the struct type when the member is a struct by value
        self.bit_size = bit_size


class Struct:
    def __init__(self, name, size, align, members, is_union):
        self.name, self.size, self.align, self.members, self.is_union = name, size, align, members, is_union

    def signature(self):
        return (self.size, tuple((m.name, m.offset, m.size) for m in self.members))


class Layouts:
    """WGPU* struct layouts, opaque handle structs and enum constants from the DWARF."""

    def __init__(self, lib_path):
        self.lib_path = lib_path
        elf = Elf(lib_path)
        self.elf_class = 64 if elf.is64 else 32
        self.dwarf = Dwarf(elf)
        self.pointer_size = self.dwarf.address_size
        self.structs = {}      # name -> Struct
        self.opaque = set()    # names of declared-only structs (the *Impl handle types)
        self.conflicts = []    # names with two different layouts in the DWARF
        self.enums = {}        # constant name -> value
        self._load()

    # -- type helpers
    def _strip(self, die):
        """Skip typedefs and qualifiers."""
        seen = 0
        while die is not None and die.tag in (TAG_typedef, TAG_const_type, TAG_volatile_type,
                                              TAG_restrict_type, TAG_atomic_type) and seen < 64:
            die = self.dwarf.ref(die)
            seen += 1
        return die

    def type_size(self, die):
        die = self._strip(die)
        if die is None:
            return None
        if AT_byte_size in die.attrs:
            return die.attrs[AT_byte_size]
        if die.tag in (TAG_pointer_type, TAG_reference_type, TAG_rvalue_reference_type):
            return self.pointer_size
        if die.tag == TAG_array_type:
            n = 1
            for sub in die.children:
                if sub.tag == TAG_subrange_type:
                    if AT_count in sub.attrs:
                        n *= sub.attrs[AT_count]
                    elif AT_upper_bound in sub.attrs:
                        n *= sub.attrs[AT_upper_bound] + 1
            es = self.type_size(self.dwarf.ref(die))
            return None if es is None else n * es
        return None

    def type_kind(self, die):
        die = self._strip(die)
        if die is None:
            return KIND_OTHER
        if die.tag == TAG_base_type:
            enc = die.get(AT_encoding)
            if enc in (ATE_float, ATE_complex_float):
                return KIND_FLOAT
            return KIND_INT if die.get(AT_byte_size, 0) else KIND_OTHER
        if die.tag == TAG_enumeration_type:
            return KIND_INT
        if die.tag in (TAG_pointer_type, TAG_reference_type, TAG_rvalue_reference_type, TAG_ptr_to_member_type):
            return KIND_PTR
        if die.tag in (TAG_structure_type, TAG_class_type, TAG_union_type):
            return KIND_RECORD
        return KIND_OTHER

    def type_name(self, die, c_style=False, depth=0):
        if die is None:
            return "void"
        if depth > 32:
            return "?"
        t = die.tag
        if t == TAG_base_type:
            n = die.get(AT_name) or "?"
            return ZIG_TO_C.get(n, n) if c_style else n
        if t in (TAG_pointer_type, TAG_reference_type, TAG_rvalue_reference_type):
            inner = self.type_name(self.dwarf.ref(die), c_style, depth + 1)
            if c_style and inner == "enum (32-bit)":
                inner = "enum"
            elif c_style and inner == "uint8_t":
                inner = "char"   # Zig spells both C char and uint8_t as u8; here it is text
            return inner + ("*" if t == TAG_pointer_type else "&")
        if t in (TAG_const_type, TAG_volatile_type):
            q = "const " if t == TAG_const_type else "volatile "
            return q + self.type_name(self.dwarf.ref(die), c_style, depth + 1)
        if t == TAG_array_type:
            dims = ""
            for sub in die.children:
                if sub.tag == TAG_subrange_type:
                    if AT_count in sub.attrs:
                        dims += f"[{sub.attrs[AT_count]}]"
                    elif AT_upper_bound in sub.attrs:
                        dims += f"[{sub.attrs[AT_upper_bound] + 1}]"
                    else:
                        dims += "[]"
            return self.type_name(self.dwarf.ref(die), c_style, depth + 1) + dims
        if t == TAG_subroutine_type:
            return "function"
        if t in (TAG_typedef, TAG_structure_type, TAG_class_type, TAG_union_type, TAG_enumeration_type):
            n = clean_name(die.get(AT_name))
            if n:
                return n
            if t == TAG_typedef:
                return self.type_name(self.dwarf.ref(die), c_style, depth + 1)
            return {TAG_union_type: "union", TAG_enumeration_type: "enum"}.get(t, "struct") + " {...}"
        return "?"

    def _record_name(self, die):
        """Name a C compiler would know a struct type by (tag name or typedef name)."""
        die = self._strip(die)
        if die is None or die.tag not in (TAG_structure_type, TAG_class_type, TAG_union_type):
            return None
        return self._struct_names.get(die.off) or clean_name(die.get(AT_name))

    # -- loading
    def _load(self):
        dw = self.dwarf
        self._struct_names = {}
        # A typedef of an anonymous struct gives the struct its name.
        for d in dw.walk():
            if d.tag == TAG_typedef:
                target = dw.ref(d)
                if target is not None and target.tag in (TAG_structure_type, TAG_union_type) and not target.get(AT_name):
                    self._struct_names[target.off] = clean_name(d.get(AT_name))
        for d in dw.walk():
            if d.tag in (TAG_structure_type, TAG_class_type, TAG_union_type):
                name = self._struct_names.get(d.off) or clean_name(d.get(AT_name))
                if not name or not name.startswith("WGPU"):
                    continue
                if d.get(AT_declaration) or AT_byte_size not in d.attrs:
                    self.opaque.add(name)
                    continue
                size = d.attrs[AT_byte_size]
                if size == 0 and not any(c.tag == TAG_member for c in d.children):
                    self.opaque.add(name)   # Zig records opaque types as empty structs
                    continue
                members = []
                for m in d.children:
                    if m.tag != TAG_member:
                        continue
                    loc = m.get(AT_data_member_location, 0 if d.tag == TAG_union_type else None)
                    if isinstance(loc, (bytes, bytearray)):
                        loc = _eval_member_location(loc)
                    bit_size = m.get(AT_bit_size)
                    if loc is None and AT_data_bit_offset in m.attrs:
                        loc = m.attrs[AT_data_bit_offset] // 8
                    t = dw.ref(m)
                    members.append(Member(
                        name=m.get(AT_name) or "", offset=loc, size=self.type_size(t),
                        type_name=self.type_name(t), c_type=self.type_name(t, c_style=True),
                        kind=self.type_kind(t), record=self._record_name(t), bit_size=bit_size))
                align = d.get(AT_alignment)
                if align is None:
                    align = max([_natural_align(self, dw.ref(m)) for m in d.children if m.tag == TAG_member] or [1])
                s = Struct(name, size, align, members, d.tag == TAG_union_type)
                old = self.structs.get(name)
                if old is None:
                    self.structs[name] = s
                elif old.signature() != s.signature() and name not in self.conflicts:
                    self.conflicts.append(name)
            elif d.tag == TAG_enumerator:
                parent = d.parent
                pname = clean_name(parent.get(AT_name)) if parent is not None else None
                name = d.get(AT_name)
                if name and AT_const_value in d.attrs and (name.startswith("WGPU") or (pname or "").startswith("WGPU")):
                    full = name if name.startswith("WGPU") else f"{pname}_{name}"
                    self.enums[full] = _const(d.attrs[AT_const_value])
            elif d.tag == TAG_variable:
                name = clean_name(d.get(AT_name))
                if name and name.startswith("WGPU") and AT_const_value in d.attrs:
                    self.enums[name] = _const(d.attrs[AT_const_value])
        self.opaque -= set(self.structs)

    def select(self, pattern=None):
        names = sorted(self.structs)
        if not pattern:
            return names
        p = pattern.lower()
        if any(ch in p for ch in "*?["):
            return [n for n in names if fnmatch.fnmatch(n.lower(), p) or fnmatch.fnmatch(n.lower(), "wgpu" + p)]
        return [n for n in names if p in n.lower()]


def _const(v):
    if isinstance(v, (bytes, bytearray)):
        return int.from_bytes(v, "little")
    return v


def _natural_align(layouts, die):
    die = layouts._strip(die)
    if die is None:
        return 1
    if die.tag in (TAG_structure_type, TAG_class_type, TAG_union_type):
        a = die.get(AT_alignment)
        if a:
            return a
        return max([_natural_align(layouts, layouts.dwarf.ref(m)) for m in die.children if m.tag == TAG_member] or [1])
    if die.tag == TAG_array_type:
        return _natural_align(layouts, layouts.dwarf.ref(die))
    return die.get(AT_alignment) or layouts.type_size(die) or 1


def _eval_member_location(expr):
    """DWARF 2 style member locations: DW_OP_plus_uconst N or DW_OP_constu N."""
    if not expr:
        return None
    c = _Cursor(bytes(expr), 1, "<")
    if expr[0] in (0x23, 0x10):
        return c.uleb()
    return None


# ---------------------------------------------------------------- [FACTS]
# This library's DWARF comes from Zig's import of webgpu.h. Zig turns C enums into
# plain c_uint and does not record the constants, so enum values cannot be read
# from the DWARF. The values below were confirmed by running this very library
# (npm bun-webgpu-linux-x64@0.1.7):
#   "named"  - the library's own error messages name the value ("TextureFormat::X"),
#   "worked" - a test rendered exact, expected pixels / got the expected status with it.
# Only add a value here once the library itself has confirmed it.

def _named(prefix, first, names):
    return [(f"{prefix}_{n}", first + i, "named") for i, n in enumerate(names) if n]


CONFIRMED_VALUES = (
    _named("WGPUTextureFormat", 0x01, [
        "R8Unorm", "R8Snorm", "R8Uint", "R8Sint", "R16Uint", "R16Sint", "R16Float",
        "RG8Unorm", "RG8Snorm", "RG8Uint", "RG8Sint", "R32Float", "R32Uint", "R32Sint",
        "RG16Uint", "RG16Sint", "RG16Float", "RGBA8Unorm", "RGBA8UnormSrgb", "RGBA8Snorm",
        "RGBA8Uint", "RGBA8Sint", "BGRA8Unorm", "BGRA8UnormSrgb", "RGB10A2Uint", "RGB10A2Unorm",
        "RG11B10Ufloat", "RGB9E5Ufloat", "RG32Float", "RG32Uint", "RG32Sint", "RGBA16Uint",
        "RGBA16Sint", "RGBA16Float", "RGBA32Float", "RGBA32Uint", "RGBA32Sint", "Stencil8",
        "Depth16Unorm", "Depth24Plus", "Depth24PlusStencil8", "Depth32Float", "Depth32FloatStencil8",
        "BC1RGBAUnorm", "BC1RGBAUnormSrgb", "BC2RGBAUnorm", "BC2RGBAUnormSrgb", "BC3RGBAUnorm",
        "BC3RGBAUnormSrgb", "BC4RUnorm", "BC4RSnorm", "BC5RGUnorm", "BC5RGSnorm", "BC6HRGBUfloat",
        "BC6HRGBFloat", "BC7RGBAUnorm", "BC7RGBAUnormSrgb", "ETC2RGB8Unorm", "ETC2RGB8UnormSrgb",
        "ETC2RGB8A1Unorm", "ETC2RGB8A1UnormSrgb", "ETC2RGBA8Unorm", "ETC2RGBA8UnormSrgb", "EACR11Unorm"])
    + _named("WGPUSType", 0x01, [
        "ShaderSourceSPIRV", "ShaderSourceWGSL", "RenderPassMaxDrawCount", "SurfaceSourceMetalLayer",
        "SurfaceSourceWindowsHWND", "SurfaceSourceXlibWindow", "SurfaceSourceWaylandSurface",
        "SurfaceSourceAndroidNativeWindow", "SurfaceSourceXCBWindow"])
    + [
        ("WGPUBackendType_Undefined", 0, "worked"), ("WGPUBackendType_Null", 1, "worked"),
        ("WGPUBackendType_Vulkan", 6, "worked"), ("WGPUBackendType_OpenGLES", 8, "worked"),
        ("WGPUAdapterType_CPU", 3, "worked"),
        ("WGPUFeatureLevel_Compatibility", 1, "worked"),
        ("WGPUCompositeAlphaMode_Auto", 0, "worked"), ("WGPUCompositeAlphaMode_Opaque", 1, "worked"),
        ("WGPUCompositeAlphaMode_Premultiplied", 2, "worked"),
        ("WGPUCompositeAlphaMode_Unpremultiplied", 3, "worked"),
        ("WGPUCompositeAlphaMode_Inherit", 4, "worked"),
        ("WGPUPresentMode_Fifo", 1, "worked"),
        ("WGPUCallbackMode_WaitAnyOnly", 1, "worked"),
        ("WGPUStatus_Success", 1, "worked"),
        ("WGPUWaitStatus_Success", 1, "worked"), ("WGPUWaitStatus_Error", 3, "worked"),
        ("WGPURequestAdapterStatus_Success", 1, "worked"), ("WGPURequestAdapterStatus_Unavailable", 3, "worked"),
        ("WGPURequestDeviceStatus_Success", 1, "worked"),
        ("WGPUMapAsyncStatus_Success", 1, "worked"),
        ("WGPUPopErrorScopeStatus_Success", 1, "worked"),
        ("WGPUErrorType_NoError", 1, "worked"),
        ("WGPUBlendFactor_One", 2, "worked"), ("WGPUBlendFactor_OneMinusSrcAlpha", 6, "worked"),
        ("WGPUBlendOperation_Add", 1, "worked"),
        ("WGPUVertexFormat_Unorm8x4", 0x09, "worked"), ("WGPUVertexFormat_Float32", 0x1C, "worked"),
        ("WGPUVertexFormat_Float32x2", 0x1D, "worked"),
        ("WGPUVertexStepMode_Instance", 2, "worked"),
        ("WGPUBufferBindingType_BindingNotUsed", 0, "worked"), ("WGPUBufferBindingType_Uniform", 2, "worked"),
        ("WGPUSamplerBindingType_BindingNotUsed", 0, "worked"), ("WGPUSamplerBindingType_Filtering", 2, "worked"),
        ("WGPUTextureSampleType_BindingNotUsed", 0, "worked"), ("WGPUTextureSampleType_Float", 2, "worked"),
        ("WGPUStorageTextureAccess_BindingNotUsed", 0, "worked"),
        ("WGPUFilterMode_Linear", 2, "worked"),
        ("WGPULoadOp_Clear", 2, "worked"), ("WGPUStoreOp_Store", 1, "worked"),
        ("WGPUPrimitiveTopology_TriangleList", 4, "worked"), ("WGPUPrimitiveTopology_TriangleStrip", 5, "worked"),
        # Flag bits (64-bit flags) used by a test that passed with no validation error.
        ("WGPUBufferUsage_MapRead", 0x1, "worked"), ("WGPUBufferUsage_CopyDst", 0x8, "worked"),
        ("WGPUBufferUsage_Vertex", 0x20, "worked"), ("WGPUBufferUsage_Uniform", 0x40, "worked"),
        ("WGPUTextureUsage_CopySrc", 0x1, "worked"), ("WGPUTextureUsage_CopyDst", 0x2, "worked"),
        ("WGPUTextureUsage_TextureBinding", 0x4, "worked"), ("WGPUTextureUsage_RenderAttachment", 0x10, "worked"),
        ("WGPUShaderStage_Vertex", 0x1, "worked"), ("WGPUShaderStage_Fragment", 0x2, "worked"),
        ("WGPUColorWriteMask_All", 0xF, "worked"),
        ("WGPUMapMode_Read", 0x1, "worked"),
    ]
)

# Sizes of scalar types: every enum is 32 bits (DWARF: c_uint), WGPUBool is 32 bits
# (u32), every flags type is 64 bits (u64). Checked only if the header declares them.
FLAG_TYPES = ("WGPUFlags", "WGPUBufferUsage", "WGPUTextureUsage", "WGPUShaderStage",
              "WGPUColorWriteMask", "WGPUMapMode")
ENUM_TYPES = (
    "WGPUAdapterType", "WGPUAddressMode", "WGPUBackendType", "WGPUBlendFactor", "WGPUBlendOperation",
    "WGPUBufferBindingType", "WGPUBufferMapState", "WGPUCallbackMode", "WGPUCompareFunction",
    "WGPUCompilationInfoRequestStatus", "WGPUCompilationMessageType", "WGPUCompositeAlphaMode",
    "WGPUCreatePipelineAsyncStatus", "WGPUCullMode", "WGPUDeviceLostReason", "WGPUErrorFilter",
    "WGPUErrorType", "WGPUFeatureLevel", "WGPUFeatureName", "WGPUFilterMode", "WGPUFrontFace",
    "WGPUIndexFormat", "WGPULoadOp", "WGPUMapAsyncStatus", "WGPUMipmapFilterMode", "WGPUOptionalBool",
    "WGPUPopErrorScopeStatus", "WGPUPowerPreference", "WGPUPresentMode", "WGPUPrimitiveTopology",
    "WGPUQueryType", "WGPUQueueWorkDoneStatus", "WGPURequestAdapterStatus", "WGPURequestDeviceStatus",
    "WGPUSamplerBindingType", "WGPUStatus", "WGPUStencilOperation", "WGPUStorageTextureAccess",
    "WGPUStoreOp", "WGPUSType", "WGPUSurfaceGetCurrentTextureStatus", "WGPUTextureAspect",
    "WGPUTextureDimension", "WGPUTextureFormat", "WGPUTextureSampleType", "WGPUTextureViewDimension",
    "WGPUVertexFormat", "WGPUVertexStepMode", "WGPUWaitStatus", "WGPUWGSLLanguageFeatureName")
TYPE_SIZES = [(t, 8) for t in FLAG_TYPES] + [("WGPUBool", 4)] + [(t, 4) for t in ENUM_TYPES]

# Chained structs that the DWARF lacks (the wrapper never names them) but whose
# layout was confirmed by use: a WGSL shader compiled and an X11 window got
# frames through a surface made with them. (name, size, [(member, offset, size)])
CONFIRMED_STRUCTS = {
    "WGPUShaderSourceWGSL": (32, [("chain", 0, 16), ("code", 16, 16)]),
    "WGPUSurfaceSourceXlibWindow": (32, [("chain", 0, 16), ("display", 16, 8), ("window", 24, 8)]),
}


def die(msg, code=2):
    print(f"{os.path.basename(sys.argv[0])}: {msg}", file=sys.stderr)
    sys.exit(code)

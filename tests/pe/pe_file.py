"""A reader of the parts of a PE executable that the deliverable tests look at: the section table, the
import and delay-load import directories, and the resource tree with the version resource in it.

Written from the PE/COFF layout itself, so that it reads 32-bit and 64-bit files alike without Wine and
without trusting the toolchain that made them. Every offset is checked against the file, so a damaged
file raises PeError instead of giving a wrong answer.
"""

import struct

MACHINE_I386 = 0x14C
MACHINE_AMD64 = 0x8664
SUBSYSTEM_GUI = 2
SUBSYSTEM_CONSOLE = 3

RT_VERSION = 16
RT_MANIFEST = 24

# Data directory indices.
_DIR_IMPORT = 1
_DIR_RESOURCE = 2
_DIR_SECURITY = 4
_DIR_DELAY_IMPORT = 13


class PeError(Exception):
    pass


class Section:
    def __init__(self, name, virtual_address, virtual_size, raw_offset, raw_size):
        self.name = name
        self.virtual_address = virtual_address
        self.virtual_size = virtual_size
        self.raw_offset = raw_offset
        self.raw_size = raw_size


class Resource:
    """One leaf of the resource tree: type, name and language are numbers, or text for named entries."""

    def __init__(self, type_, name, lang, data):
        self.type = type_
        self.name = name
        self.lang = lang
        self.data = data


class PeFile:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        self.path = path
        self._parse_headers()

    # --- raw access ----------------------------------------------------------------------------------
    def _unpack(self, fmt, offset):
        size = struct.calcsize(fmt)
        if offset < 0 or offset + size > len(self.data):
            raise PeError("%s: read of %d bytes at %d is outside the file" % (self.path, size, offset))
        return struct.unpack_from(fmt, self.data, offset)

    def _offset(self, rva):
        for s in self.sections:
            if s.virtual_address <= rva < s.virtual_address + max(s.virtual_size, s.raw_size):
                delta = rva - s.virtual_address
                if delta >= s.raw_size:
                    raise PeError("%s: RVA %#x lies in the uninitialised part of %s" % (self.path, rva, s.name))
                return s.raw_offset + delta
        raise PeError("%s: RVA %#x lies in no section" % (self.path, rva))

    def _bytes_at(self, rva, size):
        off = self._offset(rva)
        if off + size > len(self.data):
            raise PeError("%s: %d bytes at RVA %#x run past the end of the file" % (self.path, size, rva))
        return self.data[off:off + size]

    def _c_string(self, rva):
        off = self._offset(rva)
        end = self.data.find(b"\0", off)
        if end < 0:
            raise PeError("%s: unterminated name at RVA %#x" % (self.path, rva))
        return self.data[off:end].decode("ascii")

    # --- headers ---------------------------------------------------------------------------------------
    def _parse_headers(self):
        if self.data[:2] != b"MZ":
            raise PeError("%s: no MZ header" % self.path)
        (pe,) = self._unpack("<I", 0x3C)
        if self._unpack("<4s", pe)[0] != b"PE\0\0":
            raise PeError("%s: no PE signature" % self.path)
        (self.machine, nsections, _, self.symbol_table, self.symbol_count, opt_size,
         self.characteristics) = self._unpack("<HHIIIHH", pe + 4)
        opt = pe + 24
        (magic,) = self._unpack("<H", opt)
        if magic == 0x10B:
            self.image_base = self._unpack("<I", opt + 28)[0]
            (self.subsystem,) = self._unpack("<H", opt + 68)
            ndirs_at, dirs_at = opt + 92, opt + 96
        elif magic == 0x20B:
            self.image_base = self._unpack("<Q", opt + 24)[0]
            (self.subsystem,) = self._unpack("<H", opt + 68)
            ndirs_at, dirs_at = opt + 108, opt + 112
        else:
            raise PeError("%s: unknown optional header magic %#x" % (self.path, magic))
        (ndirs,) = self._unpack("<I", ndirs_at)
        self.directories = [self._unpack("<II", dirs_at + 8 * i) for i in range(min(ndirs, 16))]
        self.sections = []
        table = opt + opt_size
        for i in range(nsections):
            raw_name, vsize, vaddr, rsize, roff = self._unpack("<8sIIII", table + 40 * i)
            name = raw_name.rstrip(b"\0").decode("latin-1")
            self.sections.append(Section(name, vaddr, vsize, roff, rsize))

    def _directory(self, index):
        if index >= len(self.directories):
            return 0, 0
        return self.directories[index]

    def certificate_table(self):
        """(file offset, size) of the Authenticode certificate table, (0, 0) when the file is unsigned. Unlike
        every other directory, this one is not mapped: its address is an offset in the file."""
        offset, size = self._directory(_DIR_SECURITY)
        if offset and offset + size > len(self.data):
            raise PeError("%s: certificate table runs past the end of the file" % self.path)
        return offset, size

    # --- imports ---------------------------------------------------------------------------------------
    def imports(self):
        """The DLL names of the import directory, in file order: what the loader maps before main."""
        rva, size = self._directory(_DIR_IMPORT)
        names = []
        if rva == 0:
            return names
        at = rva
        while True:
            desc = self._bytes_at(at, 20)
            if desc == b"\0" * 20:
                return names
            name_rva = struct.unpack_from("<I", desc, 12)[0]
            names.append(self._c_string(name_rva))
            at += 20
            if len(names) > 4096:
                raise PeError("%s: import directory does not end" % self.path)

    def delay_imports(self):
        """The DLL names of the delay-load import directory (loaded on the first call into them)."""
        rva, size = self._directory(_DIR_DELAY_IMPORT)
        names = []
        if rva == 0:
            return names
        at = rva
        while True:
            desc = self._bytes_at(at, 32)
            if desc == b"\0" * 32:
                return names
            attributes, name = struct.unpack_from("<II", desc, 0)
            # Old-style descriptors hold virtual addresses instead of RVAs.
            if not attributes & 1:
                name -= self.image_base
            names.append(self._c_string(name))
            at += 32
            if len(names) > 4096:
                raise PeError("%s: delay import directory does not end" % self.path)

    # --- resources -------------------------------------------------------------------------------------
    def resources(self):
        """Every leaf of the resource tree (type / name / language)."""
        root, size = self._directory(_DIR_RESOURCE)
        if root == 0:
            return []
        leaves = []

        def entries(dir_rva):
            named, numbered = struct.unpack("<HH", self._bytes_at(dir_rva + 12, 4))
            for i in range(named + numbered):
                ident, target = struct.unpack("<II", self._bytes_at(dir_rva + 16 + 8 * i, 8))
                if ident & 0x80000000:
                    name_rva = root + (ident & 0x7FFFFFFF)
                    (length,) = struct.unpack("<H", self._bytes_at(name_rva, 2))
                    key = self._bytes_at(name_rva + 2, 2 * length).decode("utf-16-le")
                else:
                    key = ident
                yield key, bool(target & 0x80000000), root + (target & 0x7FFFFFFF)

        for type_, is_dir, type_dir in entries(root):
            if not is_dir:
                raise PeError("%s: resource type %r is not a directory" % (self.path, type_))
            for name, is_dir, name_dir in entries(type_dir):
                if not is_dir:
                    raise PeError("%s: resource %r/%r is not a directory" % (self.path, type_, name))
                for lang, is_dir, leaf in entries(name_dir):
                    if is_dir:
                        raise PeError("%s: resource %r/%r/%r is too deep" % (self.path, type_, name, lang))
                    data_rva, data_size = struct.unpack("<II", self._bytes_at(leaf, 8))
                    leaves.append(Resource(type_, name, lang, self._bytes_at(data_rva, data_size)))
        return leaves


class VersionInfo:
    """A VS_VERSIONINFO block: the fixed part's numbers and the strings of every string table."""

    def __init__(self, data):
        self.file_version = None
        self.product_version = None
        self.file_os = None
        self.file_type = None
        self.strings = {}  # (table key, e.g. "040904B0") -> {name: value}
        self.translations = []
        key, value, children = _version_node(data, 0, len(data))
        if key != "VS_VERSION_INFO":
            raise PeError("version resource begins with %r" % key)
        if len(value) < 52:
            raise PeError("version resource has no fixed file info")
        (sig, _, fv_ms, fv_ls, pv_ms, pv_ls, _, _, self.file_os, self.file_type) = struct.unpack_from(
            "<10I", value)
        if sig != 0xFEEF04BD:
            raise PeError("fixed file info signature %#x" % sig)
        self.file_version = (fv_ms >> 16, fv_ms & 0xFFFF, fv_ls >> 16, fv_ls & 0xFFFF)
        self.product_version = (pv_ms >> 16, pv_ms & 0xFFFF, pv_ls >> 16, pv_ls & 0xFFFF)
        for start, end in children:
            ckey, _, grandchildren = _version_node(data, start, end)
            if ckey == "StringFileInfo":
                for tstart, tend in grandchildren:
                    tkey, _, strings = _version_node(data, tstart, tend)
                    table = self.strings.setdefault(tkey, {})
                    for sstart, send in strings:
                        skey, svalue, _ = _version_node(data, sstart, send, text=True)
                        table[skey] = svalue
            elif ckey == "VarFileInfo":
                for vstart, vend in grandchildren:
                    vkey, vvalue, _ = _version_node(data, vstart, vend)
                    if vkey == "Translation":
                        self.translations += [struct.unpack_from("<HH", vvalue, i)
                                              for i in range(0, len(vvalue) - 3, 4)]


def _align4(n):
    return (n + 3) & ~3


def _version_node(data, start, limit, text=False):
    """One node of the version tree: (key, value, [(child start, child end)]). A text value is decoded."""
    if start + 6 > limit:
        raise PeError("version node at %d is cut off" % start)
    length, value_length, type_ = struct.unpack_from("<HHH", data, start)
    end = start + length
    if length < 6 or end > limit:
        raise PeError("version node at %d has length %d" % (start, length))
    p = start + 6
    key_end = p
    while key_end + 1 < end and data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[p:key_end].decode("utf-16-le")
    p = _align4(key_end + 2)
    # A text value counts its length in characters (with the terminating NUL), binary ones in bytes.
    value_bytes = value_length * 2 if (type_ == 1 or text) else value_length
    value = data[p:min(p + value_bytes, end)]
    if type_ == 1 or text:
        value = value.decode("utf-16-le").split("\0", 1)[0]
    p = _align4(p + value_bytes)
    children = []
    while p + 6 <= end:
        (clen,) = struct.unpack_from("<H", data, p)
        if clen == 0:
            break
        children.append((p, min(p + clen, end)))
        p = _align4(p + clen)
    return key, value, children

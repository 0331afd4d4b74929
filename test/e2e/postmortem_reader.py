"""A debugger-side reader of vorn's post-mortem symbols: given the
executable (its symbol table only, no debug information) and the memory
of a stopped vorn process, it finds the environment and walks its handle and
request queues through the exported vorndbg_* layout symbols.

How it finds the environment: handle wrappers are found by their virtual
table pointers (the symbol table names every "vtable for vorn::...Wrap");
from a wrapper, its queue link leads around the environment's handle
ring, and the one element of the ring that is not a wrapper is the
environment's queue head."""
import os
import struct
import subprocess

SHT_NOBITS = 8

# The engine's boxed values on x86-64: a 17-bit tag above a 47-bit payload.
VALUE_TAG_SHIFT = 47
VALUE_TAG_OBJECT = 0x1FFFC
VALUE_PAYLOAD_MASK = (1 << VALUE_TAG_SHIFT) - 1
# Words of a script object searched for the wrapper's address: the object
# header and its fixed slots, where internal fields live.
OBJECT_WORDS = 24

RING_LIMIT = 100000

SYMBOLS = (
    'vorndbg_const_ContextEmbedderIndex__kEnvironment__int',
    'vorndbg_const_BaseObject__kInternalFieldCount__int',
    'vorndbg_const_HandleWrap__kInternalFieldCount__int',
    'vorndbg_const_ReqWrap__kInternalFieldCount__int',
    'vorndbg_offset_ExternalString__data__uintptr_t',
    'vorndbg_offset_BaseObject__persistent_handle___v8_Persistent_v8_Object',
    'vorndbg_offset_Environment__handle_wrap_queue___Environment_HandleWrapQueue',
    'vorndbg_offset_Environment__req_wrap_queue___Environment_ReqWrapQueue',
    'vorndbg_offset_HandleWrap__handle_wrap_queue___ListNode_HandleWrap',
    'vorndbg_offset_ReqWrap__req_wrap_queue___ListNode_ReqWrapQueue',
    'vorndbg_offset_Environment_HandleWrapQueue__head___ListNode_HandleWrap',
    'vorndbg_offset_Environment_ReqWrapQueue__head___ListNode_ReqWrapQueue',
    'vorndbg_offset_ListNode_HandleWrap__prev___uintptr_t',
    'vorndbg_offset_ListNode_HandleWrap__next___uintptr_t',
    'vorndbg_offset_ListNode_ReqWrap__prev___uintptr_t',
    'vorndbg_offset_ListNode_ReqWrap__next___uintptr_t',
)


def nm_symbols(executable, dynamic=False):
    """name -> (address, size, type letter) from the symbol table, names
    demangled."""
    args = ['nm', '-C', '-S', '--defined-only']
    if dynamic:
        args.append('-D')
    out = subprocess.run(args + [executable], capture_output=True,
                         check=True, text=True).stdout
    symbols = {}
    for line in out.splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4:
            symbols[parts[3]] = (int(parts[0], 16), int(parts[1], 16), parts[2])
        elif len(parts) == 3:
            symbols[parts[2]] = (int(parts[0], 16), 0, parts[1])
    return symbols


class Elf:
    def __init__(self, path):
        with open(path, 'rb') as f:
            self.data = f.read()
        d = self.data
        if d[:4] != b'\x7fELF' or d[4] != 2:
            raise ValueError(f'{path}: not a 64-bit ELF file')
        (self.type, _, _, self.entry, self.phoff, self.shoff, _, _,
         self.phentsize, self.phnum, self.shentsize, self.shnum,
         _) = struct.unpack_from('<HHIQQQIHHHHHH', d, 16)

    def sections(self):
        for i in range(self.shnum):
            (_, sh_type, _, addr, offset, size, _, _, _,
             _) = struct.unpack_from('<IIQQQQIIQQ', self.data,
                                     self.shoff + i * self.shentsize)
            yield sh_type, addr, offset, size

    def file_value(self, address, size):
        """The bytes the executable itself holds at `address` (what the
        static initialisation put there; zeros for .bss)."""
        for sh_type, addr, offset, length in self.sections():
            if addr and addr <= address < addr + length:
                if sh_type == SHT_NOBITS:
                    return bytes(size)
                start = offset + address - addr
                return self.data[start:start + size]
        raise KeyError(hex(address))


class ProcessMemory:
    """The memory of a stopped process, read through /proc/PID/mem (a core
    file would do as well, but one of this runtime holds the engine's
    2 GiB code reservation and takes that much disk)."""

    def __init__(self, pid):
        self.mem = open(f'/proc/{pid}/mem', 'rb', buffering=0)
        self.segments = []
        self.files = {}
        with open(f'/proc/{pid}/maps') as maps:
            for line in maps:
                fields = line.split(None, 5)
                low, high = (int(x, 16) for x in fields[0].split('-'))
                path = fields[5].strip() if len(fields) == 6 else ''
                if fields[1][0] == 'r':
                    self.segments.append((low, high, fields[1], path))
                if path and int(fields[2], 16) == 0:
                    self.files.setdefault(path, low)

    def close(self):
        self.mem.close()

    def read(self, address, size):
        for low, high, _, _ in self.segments:
            if low <= address and address + size <= high:
                try:
                    return os.pread(self.mem.fileno(), size, address)
                except OSError:
                    return None
        return None

    def word(self, address):
        raw = self.read(address, 8)
        return None if raw is None else struct.unpack('<Q', raw)[0]

    def find_words(self, values):
        """Every 8-byte aligned address in writable memory holding one of
        `values`, as (address, value) pairs."""
        needles = {struct.pack('<Q', v): v for v in values}
        for low, high, perms, path in self.segments:
            if perms[1] != 'w':
                continue
            try:
                data = os.pread(self.mem.fileno(), high - low, low)
            except OSError:
                continue
            for needle, value in needles.items():
                pos = data.find(needle)
                while pos >= 0:
                    if pos % 8 == 0:
                        yield low + pos, value
                    pos = data.find(needle, pos + 1)


class Reader:
    def __init__(self, executable, pid):
        self.exe = Elf(executable)
        self.core = ProcessMemory(pid)
        self.symbols = nm_symbols(executable)
        # Position-independent: where the executable was loaded.
        self.base = self.core.files[os.path.realpath(executable)]
        self.layout = {}
        for name in SYMBOLS:
            address, size, _ = self.symbols[name]
            fmt = '<i' if '_const_' in name else '<Q'
            raw = self.core.read(self.base + address, struct.calcsize(fmt))
            self.layout[name] = struct.unpack(fmt, raw)[0]
        self.vtables = {}
        for name, (address, size, _) in self.symbols.items():
            if name.startswith('vtable for vorn::'):
                # An object's first word points past the two header words.
                self.vtables[self.base + address + 16] = name[len('vtable for '):]

    def offset(self, short):
        for name, value in self.layout.items():
            if short in name:
                return value
        raise KeyError(short)

    def class_of(self, address):
        return self.vtables.get(self.core.word(address))

    def ring(self, start, prev_offset, next_offset):
        """The nodes of the circular list through `start`, in order, or None
        when the links are not a consistent ring."""
        nodes = [start]
        node = start
        for _ in range(RING_LIMIT):
            following = self.core.word(node + next_offset)
            if following is None or self.core.word(following + prev_offset) != node:
                return None
            if following == start:
                return nodes
            nodes.append(following)
            node = following
        return None

    def find_environments(self):
        """Environments with at least one handle: the heads of the handle
        rings that wrappers ("*Wrap" classes) sit in."""
        link = self.offset('HandleWrap__handle_wrap_queue_')
        prev = self.offset('ListNode_HandleWrap__prev')
        next_ = self.offset('ListNode_HandleWrap__next')
        head = self.offset('Environment_HandleWrapQueue__head')
        queue = self.offset('Environment__handle_wrap_queue_')
        found = set()
        seen = set()
        vptrs = [v for v, name in self.vtables.items() if name.endswith('Wrap')]
        for wrapper, _ in self.core.find_words(vptrs):
            if wrapper in seen:
                continue
            nodes = self.ring(wrapper + link, prev, next_)
            if nodes is None:
                continue
            heads = [n for n in nodes if self.class_of(n - link) is None]
            seen.update(n - link for n in nodes)
            if len(heads) == 1:
                found.add(heads[0] - head - queue)
        return sorted(found)

    def handles(self, env):
        link = self.offset('HandleWrap__handle_wrap_queue_')
        head = env + self.offset('Environment__handle_wrap_queue_') + \
            self.offset('Environment_HandleWrapQueue__head')
        nodes = self.ring(head, self.offset('ListNode_HandleWrap__prev'),
                          self.offset('ListNode_HandleWrap__next'))
        return None if nodes is None else [n - link for n in nodes[1:]]

    def requests(self, env):
        link = self.offset('ReqWrap__req_wrap_queue_')
        head = env + self.offset('Environment__req_wrap_queue_') + \
            self.offset('Environment_ReqWrapQueue__head')
        nodes = self.ring(head, self.offset('ListNode_ReqWrap__prev'),
                          self.offset('ListNode_ReqWrap__next'))
        return None if nodes is None else [n - link for n in nodes[1:]]

    def script_object(self, wrapper):
        """The address of the script object a wrapper holds through its
        persistent handle, or None when the handle is empty or not an
        object."""
        handle = self.core.word(
            wrapper + self.offset('BaseObject__persistent_handle_'))
        if not handle:
            return None
        value = self.core.word(handle)
        if value is None or value >> VALUE_TAG_SHIFT != VALUE_TAG_OBJECT:
            return None
        return value & VALUE_PAYLOAD_MASK

    def back_link_word(self, obj, wrapper):
        """Which word of the script object holds the wrapper's address."""
        for i in range(OBJECT_WORDS):
            if self.core.word(obj + 8 * i) == wrapper:
                return i
        return None

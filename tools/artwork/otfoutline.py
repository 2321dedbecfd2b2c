"""Glyph outlines from an OpenType font with CFF outlines, in plain Python.

Just enough of the OpenType and CFF formats to set one word: the table directory,
'cmap' (format 4), 'hhea'/'hmtx' advances, 'head' units per em, 'name' and a
Type 2 charstring interpreter that turns a glyph into closed polygons. Curves are
flattened into straight pieces; hints are skipped.
"""

import struct


class _Reader:
    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def u8(self):
        v = self.data[self.pos]
        self.pos += 1
        return v

    def u16(self):
        v = struct.unpack_from(">H", self.data, self.pos)[0]
        self.pos += 2
        return v

    def offset(self, size):
        v = int.from_bytes(self.data[self.pos:self.pos + size], "big")
        self.pos += size
        return v


def _read_index(data, pos):
    """Returns (list of byte strings, position after the INDEX)."""
    r = _Reader(data, pos)
    count = r.u16()
    if count == 0:
        return [], r.pos
    off_size = r.u8()
    offsets = [r.offset(off_size) for _ in range(count + 1)]
    base = r.pos - 1
    items = [data[base + offsets[i]:base + offsets[i + 1]] for i in range(count)]
    return items, base + offsets[-1]


def _parse_dict(blob):
    result = {}
    operands = []
    i = 0
    while i < len(blob):
        b0 = blob[i]
        if b0 <= 21:
            if b0 == 12:
                op = (12, blob[i + 1])
                i += 2
            else:
                op = b0
                i += 1
            result[op] = operands
            operands = []
        elif b0 == 28:
            operands.append(struct.unpack_from(">h", blob, i + 1)[0])
            i += 3
        elif b0 == 29:
            operands.append(struct.unpack_from(">i", blob, i + 1)[0])
            i += 5
        elif b0 == 30:
            # Real number in nibbles.
            s = ""
            i += 1
            done = False
            while not done:
                byte = blob[i]
                i += 1
                for nib in (byte >> 4, byte & 15):
                    if nib <= 9:
                        s += str(nib)
                    elif nib == 0xA:
                        s += "."
                    elif nib == 0xB:
                        s += "E"
                    elif nib == 0xC:
                        s += "E-"
                    elif nib == 0xE:
                        s += "-"
                    elif nib == 0xF:
                        done = True
                        break
            operands.append(float(s) if s else 0.0)
        elif 32 <= b0 <= 246:
            operands.append(b0 - 139)
            i += 1
        elif 247 <= b0 <= 250:
            operands.append((b0 - 247) * 256 + blob[i + 1] + 108)
            i += 2
        elif 251 <= b0 <= 254:
            operands.append(-(b0 - 251) * 256 - blob[i + 1] - 108)
            i += 2
        else:
            raise ValueError("bad DICT byte %d" % b0)
    return result


def _bias(subrs):
    n = len(subrs)
    return 107 if n < 1240 else (1131 if n < 33900 else 32768)


class Font:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        data = self.data
        if data[:4] != b"OTTO":
            raise ValueError("not an OpenType font with CFF outlines")
        num_tables = struct.unpack_from(">H", data, 4)[0]
        self.tables = {}
        for k in range(num_tables):
            tag, _, off, length = struct.unpack_from(">4sIII", data, 12 + 16 * k)
            self.tables[tag.decode("latin-1")] = (off, length)

        head = self.tables["head"][0]
        self.units_per_em = struct.unpack_from(">H", data, head + 18)[0]
        self._read_cmap()
        self._read_metrics()
        self._read_cff()

    # --- name table -------------------------------------------------------------
    def name(self, name_id):
        off, _ = self.tables["name"]
        _, count, string_off = struct.unpack_from(">HHH", self.data, off)
        for k in range(count):
            pid, eid, lid, nid, length, soff = struct.unpack_from(">6H", self.data, off + 6 + 12 * k)
            if nid != name_id:
                continue
            raw = self.data[off + string_off + soff: off + string_off + soff + length]
            if pid == 3:
                return raw.decode("utf-16-be")
            if pid == 1:
                return raw.decode("latin-1")
        return None

    # --- cmap / metrics ---------------------------------------------------------
    def _read_cmap(self):
        off, _ = self.tables["cmap"]
        data = self.data
        _, n = struct.unpack_from(">HH", data, off)
        sub = None
        for k in range(n):
            pid, eid, soff = struct.unpack_from(">HHI", data, off + 4 + 8 * k)
            if (pid, eid) == (3, 1) or (pid == 0 and sub is None):
                if struct.unpack_from(">H", data, off + soff)[0] == 4:
                    sub = off + soff
        if sub is None:
            raise ValueError("no format 4 cmap")
        seg_x2 = struct.unpack_from(">H", data, sub + 6)[0]
        segs = seg_x2 // 2
        ends = struct.unpack_from(">%dH" % segs, data, sub + 14)
        starts = struct.unpack_from(">%dH" % segs, data, sub + 16 + seg_x2)
        deltas = struct.unpack_from(">%dh" % segs, data, sub + 16 + 2 * seg_x2)
        ro_pos = sub + 16 + 3 * seg_x2
        range_offsets = struct.unpack_from(">%dH" % segs, data, ro_pos)
        self._cmap = (ends, starts, deltas, range_offsets, ro_pos)

    def glyph_id(self, ch):
        code = ord(ch)
        ends, starts, deltas, range_offsets, ro_pos = self._cmap
        for k, end in enumerate(ends):
            if code <= end:
                if code < starts[k]:
                    return 0
                if range_offsets[k] == 0:
                    return (code + deltas[k]) & 0xFFFF
                addr = ro_pos + 2 * k + range_offsets[k] + 2 * (code - starts[k])
                g = struct.unpack_from(">H", self.data, addr)[0]
                return (g + deltas[k]) & 0xFFFF if g else 0
        return 0

    def _read_metrics(self):
        hhea = self.tables["hhea"][0]
        self.num_hmetrics = struct.unpack_from(">H", self.data, hhea + 34)[0]
        self.hmtx = self.tables["hmtx"][0]

    def advance(self, gid):
        k = min(gid, self.num_hmetrics - 1)
        return struct.unpack_from(">H", self.data, self.hmtx + 4 * k)[0]

    # --- CFF ----------------------------------------------------------------------
    def _read_cff(self):
        base, _ = self.tables["CFF "]
        data = self.data
        hdr_size = data[base + 2]
        _, pos = _read_index(data, base + hdr_size)            # Name INDEX
        top_dicts, pos = _read_index(data, pos)                 # Top DICT INDEX
        _, pos = _read_index(data, pos)                         # String INDEX
        self.gsubrs, _ = _read_index(data, pos)                 # Global Subr INDEX
        top = _parse_dict(top_dicts[0])
        self.charstrings, _ = _read_index(data, base + top[17][0])
        priv_size, priv_off = top[18]
        priv = _parse_dict(data[base + priv_off: base + priv_off + priv_size])
        if 19 in priv:
            self.lsubrs, _ = _read_index(data, base + priv_off + priv[19][0])
        else:
            self.lsubrs = []

    def outline(self, gid, steps=24):
        """Closed polygons of a glyph in font units (y up), as lists of (x, y)."""
        cs = _CharString(self.gsubrs, self.lsubrs, steps)
        cs.run(self.charstrings[gid])
        cs.close()
        return cs.contours


class _CharString:
    def __init__(self, gsubrs, lsubrs, steps):
        self.gsubrs, self.lsubrs = gsubrs, lsubrs
        self.gbias, self.lbias = _bias(gsubrs), _bias(lsubrs)
        self.steps = steps
        self.stack = []
        self.nstems = 0
        self.width_done = False
        self.x = self.y = 0.0
        self.contours = []
        self.current = None
        self.finished = False

    # path building
    def close(self):
        if self.current and len(self.current) > 2:
            self.contours.append(self.current)
        self.current = None

    def move(self, dx, dy):
        self.close()
        self.x += dx
        self.y += dy
        self.current = [(self.x, self.y)]

    def line(self, dx, dy):
        self.x += dx
        self.y += dy
        self.current.append((self.x, self.y))

    def curve(self, dxa, dya, dxb, dyb, dxc, dyc):
        x0, y0 = self.x, self.y
        x1, y1 = x0 + dxa, y0 + dya
        x2, y2 = x1 + dxb, y1 + dyb
        x3, y3 = x2 + dxc, y2 + dyc
        for k in range(1, self.steps + 1):
            t = k / self.steps
            s = 1 - t
            self.current.append((s * s * s * x0 + 3 * s * s * t * x1 + 3 * s * t * t * x2 + t * t * t * x3,
                                 s * s * s * y0 + 3 * s * s * t * y1 + 3 * s * t * t * y2 + t * t * t * y3))
        self.x, self.y = x3, y3

    def take_width(self, expected):
        if not self.width_done:
            self.width_done = True
            if len(self.stack) > expected:
                self.stack.pop(0)

    def stems(self):
        if not self.width_done:
            self.width_done = True
            if len(self.stack) % 2:
                self.stack.pop(0)
        self.nstems += len(self.stack) // 2
        self.stack.clear()

    def run(self, code):
        i = 0
        st = self.stack
        while i < len(code) and not self.finished:
            b0 = code[i]
            if b0 >= 32 or b0 == 28:
                if b0 == 28:
                    st.append(struct.unpack_from(">h", code, i + 1)[0])
                    i += 3
                elif b0 <= 246:
                    st.append(b0 - 139)
                    i += 1
                elif b0 <= 250:
                    st.append((b0 - 247) * 256 + code[i + 1] + 108)
                    i += 2
                elif b0 <= 254:
                    st.append(-(b0 - 251) * 256 - code[i + 1] - 108)
                    i += 2
                else:
                    st.append(struct.unpack_from(">i", code, i + 1)[0] / 65536.0)
                    i += 5
                continue
            i += 1
            if b0 in (1, 3, 18, 23):                       # hstem vstem hstemhm vstemhm
                self.stems()
            elif b0 in (19, 20):                           # hintmask cntrmask
                self.stems()
                i += (self.nstems + 7) // 8
            elif b0 == 21:                                 # rmoveto
                self.take_width(2)
                self.move(st[0], st[1])
                st.clear()
            elif b0 == 22:                                 # hmoveto
                self.take_width(1)
                self.move(st[0], 0)
                st.clear()
            elif b0 == 4:                                  # vmoveto
                self.take_width(1)
                self.move(0, st[0])
                st.clear()
            elif b0 == 5:                                  # rlineto
                for k in range(0, len(st) - 1, 2):
                    self.line(st[k], st[k + 1])
                st.clear()
            elif b0 in (6, 7):                             # hlineto vlineto
                horizontal = b0 == 6
                for v in st:
                    self.line(v, 0) if horizontal else self.line(0, v)
                    horizontal = not horizontal
                st.clear()
            elif b0 == 8:                                  # rrcurveto
                for k in range(0, len(st) - 5, 6):
                    self.curve(*st[k:k + 6])
                st.clear()
            elif b0 == 24:                                 # rcurveline
                k = 0
                while len(st) - k >= 8:
                    self.curve(*st[k:k + 6])
                    k += 6
                self.line(st[k], st[k + 1])
                st.clear()
            elif b0 == 25:                                 # rlinecurve
                k = 0
                while len(st) - k >= 8:
                    self.line(st[k], st[k + 1])
                    k += 2
                self.curve(*st[k:k + 6])
                st.clear()
            elif b0 == 26:                                 # vvcurveto
                k = 0
                dx1 = 0
                if len(st) % 2:
                    dx1 = st[0]
                    k = 1
                while k + 3 < len(st):
                    self.curve(dx1, st[k], st[k + 1], st[k + 2], 0, st[k + 3])
                    dx1 = 0
                    k += 4
                st.clear()
            elif b0 == 27:                                 # hhcurveto
                k = 0
                dy1 = 0
                if len(st) % 2:
                    dy1 = st[0]
                    k = 1
                while k + 3 < len(st):
                    self.curve(st[k], dy1, st[k + 1], st[k + 2], st[k + 3], 0)
                    dy1 = 0
                    k += 4
                st.clear()
            elif b0 in (30, 31):                           # vhcurveto hvcurveto
                horizontal = b0 == 31
                k = 0
                n = len(st)
                while k + 3 < n:
                    last = (n - k) == 5
                    extra = st[k + 4] if last else 0
                    if horizontal:
                        self.curve(st[k], 0, st[k + 1], st[k + 2], extra, st[k + 3])
                    else:
                        self.curve(0, st[k], st[k + 1], st[k + 2], st[k + 3], extra)
                    horizontal = not horizontal
                    k += 5 if last else 4
                st.clear()
            elif b0 == 10:                                 # callsubr
                idx = int(st.pop()) + self.lbias
                self.run(self.lsubrs[idx])
            elif b0 == 29:                                 # callgsubr
                idx = int(st.pop()) + self.gbias
                self.run(self.gsubrs[idx])
            elif b0 == 11:                                 # return
                return
            elif b0 == 14:                                 # endchar
                if not self.width_done:
                    self.width_done = True
                    if len(st) in (1, 5):
                        st.pop(0)
                self.close()
                self.finished = True
                st.clear()
                return
            elif b0 == 12:
                b1 = code[i]
                i += 1
                self._escape(b1)
            else:
                st.clear()

    def _escape(self, b1):
        st = self.stack
        if b1 == 35:                                       # flex
            self.curve(*st[0:6])
            self.curve(*st[6:12])
        elif b1 == 34:                                     # hflex
            dx1, dx2, dy2, dx3, dx4, dx5, dx6 = st[:7]
            self.curve(dx1, 0, dx2, dy2, dx3, 0)
            self.curve(dx4, 0, dx5, -dy2, dx6, 0)
        elif b1 == 36:                                     # hflex1
            dx1, dy1, dx2, dy2, dx3, dx4, dx5, dy5, dx6 = st[:9]
            self.curve(dx1, dy1, dx2, dy2, dx3, 0)
            self.curve(dx4, 0, dx5, dy5, dx6, -(dy1 + dy2 + dy5))
        elif b1 == 37:                                     # flex1
            d = st[:11]
            dx = d[0] + d[2] + d[4] + d[6] + d[8]
            dy = d[1] + d[3] + d[5] + d[7] + d[9]
            self.curve(*d[0:6])
            if abs(dx) > abs(dy):
                self.curve(d[6], d[7], d[8], d[9], d[10], -dy)
            else:
                self.curve(d[6], d[7], d[8], d[9], -dx, d[10])
        st.clear()

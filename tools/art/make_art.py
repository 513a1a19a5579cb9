#!/usr/bin/env python3
"""Draws every built-in picture of the program and writes them to media/resources.

Everything here is our own: the shapes are described in a small design grid (16 units for
icons, 24 for buttons), rendered with supersampling at the normal and the high-resolution
size, reduced to one palette per picture and written as GIF89a with a transparent colour.
Only the Python standard library is used, so anyone can regenerate the pictures:

    python3 tools/art/make_art.py              # writes media/resources/*.gif
    python3 tools/art/make_art.py --preview /tmp/art.png   # also a preview sheet
"""

import argparse
import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------------------------
# Shapes: each has a signed distance (negative inside, in design units) and a bounding box.


class Shape:
    bbox = (0.0, 0.0, 0.0, 0.0)

    def sdf(self, x, y):
        raise NotImplementedError


class Circle(Shape):
    def __init__(self, cx, cy, r):
        self.cx, self.cy, self.r = cx, cy, r
        self.bbox = (cx - r, cy - r, cx + r, cy + r)

    def sdf(self, x, y):
        return math.hypot(x - self.cx, y - self.cy) - self.r


class Ellipse(Shape):
    def __init__(self, cx, cy, rx, ry):
        self.cx, self.cy, self.rx, self.ry = cx, cy, rx, ry
        self.bbox = (cx - rx, cy - ry, cx + rx, cy + ry)
        self.m = min(rx, ry)

    def sdf(self, x, y):
        # Close enough to a true distance for the thin outlines drawn around it.
        dx, dy = (x - self.cx) / self.rx, (y - self.cy) / self.ry
        return (math.sqrt(dx * dx + dy * dy) - 1.0) * self.m


class Rect(Shape):
    """Axis-aligned rectangle with rounded corners of radius r."""

    def __init__(self, x0, y0, x1, y1, r=0.0):
        self.x0, self.y0, self.x1, self.y1, self.r = x0, y0, x1, y1, r
        self.bbox = (x0, y0, x1, y1)
        self.cx, self.cy = (x0 + x1) / 2, (y0 + y1) / 2
        self.hx, self.hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def sdf(self, x, y):
        qx = abs(x - self.cx) - self.hx
        qy = abs(y - self.cy) - self.hy
        ox, oy = max(qx, 0.0), max(qy, 0.0)
        return math.hypot(ox, oy) + min(max(qx, qy), 0.0) - self.r


def _segment_distance(x, y, ax, ay, bx, by):
    ex, ey = bx - ax, by - ay
    wx, wy = x - ax, y - ay
    ee = ex * ex + ey * ey
    t = 0.0 if ee == 0 else max(0.0, min(1.0, (wx * ex + wy * ey) / ee))
    dx, dy = wx - ex * t, wy - ey * t
    return math.sqrt(dx * dx + dy * dy)


class Line(Shape):
    """A polyline of width w with round joins and caps."""

    def __init__(self, points, w):
        self.points, self.h = points, w / 2
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.bbox = (min(xs) - self.h, min(ys) - self.h, max(xs) + self.h, max(ys) + self.h)
        self.segs = list(zip(points, points[1:])) or [(points[0], points[0])]

    def sdf(self, x, y):
        d = min(_segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in self.segs)
        return d - self.h


class Polygon(Shape):
    def __init__(self, points):
        self.points = points
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.bbox = (min(xs), min(ys), max(xs), max(ys))

    def sdf(self, x, y):
        pts = self.points
        d = float("inf")
        inside = False
        xj, yj = pts[-1]
        for xi, yi in pts:
            d = min(d, _segment_distance(x, y, xi, yi, xj, yj))
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            xj, yj = xi, yi
        return -d if inside else d


class Arc(Shape):
    """A stroke of width w along a circle, from angle a0 to a1 (degrees, y pointing down,
    so 90 is straight down), with round caps."""

    def __init__(self, cx, cy, r, a0, a1, w):
        self.cx, self.cy, self.r, self.h = cx, cy, r, w / 2
        self.a0, self.a1 = math.radians(a0), math.radians(a1)
        e = r + self.h
        self.bbox = (cx - e, cy - e, cx + e, cy + e)
        self.p0 = (cx + r * math.cos(self.a0), cy + r * math.sin(self.a0))
        self.p1 = (cx + r * math.cos(self.a1), cy + r * math.sin(self.a1))

    def sdf(self, x, y):
        dx, dy = x - self.cx, y - self.cy
        a = math.atan2(dy, dx)
        while a < self.a0:
            a += 2 * math.pi
        while a > self.a0 + 2 * math.pi:
            a -= 2 * math.pi
        if a <= self.a1:
            return abs(math.hypot(dx, dy) - self.r) - self.h
        d0 = math.hypot(x - self.p0[0], y - self.p0[1])
        d1 = math.hypot(x - self.p1[0], y - self.p1[1])
        return min(d0, d1) - self.h


class Union(Shape):
    def __init__(self, *shapes):
        self.shapes = shapes
        self.bbox = (
            min(s.bbox[0] for s in shapes),
            min(s.bbox[1] for s in shapes),
            max(s.bbox[2] for s in shapes),
            max(s.bbox[3] for s in shapes),
        )

    def sdf(self, x, y):
        return min(s.sdf(x, y) for s in self.shapes)


class Cut(Shape):
    """shape without the other shapes."""

    def __init__(self, shape, *holes):
        self.shape, self.holes = shape, holes
        self.bbox = shape.bbox

    def sdf(self, x, y):
        d = self.shape.sdf(x, y)
        for hole in self.holes:
            d = max(d, -hole.sdf(x, y))
        return d


class Clip(Shape):
    """The part of shape inside the other shape."""

    def __init__(self, shape, mask):
        self.shape, self.mask = shape, mask
        a, b = shape.bbox, mask.bbox
        self.bbox = (max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3]))

    def sdf(self, x, y):
        return max(self.shape.sdf(x, y), self.mask.sdf(x, y))


class Rotate(Shape):
    """shape turned by angle degrees (clockwise on screen) around (cx, cy)."""

    def __init__(self, shape, angle, cx, cy):
        self.shape, self.cx, self.cy = shape, cx, cy
        a = math.radians(angle)
        self.c, self.s = math.cos(a), math.sin(a)
        x0, y0, x1, y1 = shape.bbox
        corners = [self._forward(px, py) for px, py in ((x0, y0), (x1, y0), (x0, y1), (x1, y1))]
        self.bbox = (
            min(p[0] for p in corners),
            min(p[1] for p in corners),
            max(p[0] for p in corners),
            max(p[1] for p in corners),
        )

    def _forward(self, x, y):
        dx, dy = x - self.cx, y - self.cy
        return (self.cx + dx * self.c - dy * self.s, self.cy + dx * self.s + dy * self.c)

    def sdf(self, x, y):
        dx, dy = x - self.cx, y - self.cy
        return self.shape.sdf(self.cx + dx * self.c + dy * self.s, self.cy - dx * self.s + dy * self.c)


def bezier(p0, p1, p2, w, steps=12):
    """A quadratic curve stroke."""
    pts = []
    for i in range(steps + 1):
        t = i / steps
        u = 1 - t
        pts.append(
            (
                u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0],
                u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1],
            )
        )
    return Line(pts, w)


def regular(cx, cy, r, n, start=-90.0, inner=None):
    """A regular polygon, or a star when inner is the inner radius."""
    pts = []
    count = n * 2 if inner else n
    for i in range(count):
        a = math.radians(start + 360.0 * i / count)
        rr = inner if inner and i % 2 else r
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return Polygon(pts)


# ---------------------------------------------------------------------------------------------
# Colours: (r, g, b) tuples, or functions of the design point for shading.


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def light(c, t):
    return mix(c, (255, 255, 255), t)


def dark(c, t):
    return mix(c, (0, 0, 0), t)


def hexc(text):
    return (int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16))


def glossy(c, cx, cy, r):
    """A ball lit from the upper left: bright spot, the colour, a darker rim."""
    hx, hy = cx - r * 0.38, cy - r * 0.42
    top, rim = light(c, 0.6), dark(c, 0.28)

    def shade(x, y):
        d = math.hypot(x - hx, y - hy) / (r * 1.45)
        if d < 0.45:
            return mix(top, c, d / 0.45)
        return mix(c, rim, (d - 0.45) / 0.55)

    return shade


def vertical(top, bottom, y0, y1):
    def shade(x, y):
        return mix(top, bottom, (y - y0) / (y1 - y0))

    return shade


def diagonal(a, b, x0, y0, x1, y1):
    ex, ey = x1 - x0, y1 - y0
    ee = ex * ex + ey * ey

    def shade(x, y):
        return mix(a, b, ((x - x0) * ex + (y - y0) * ey) / ee)

    return shade


INK = (38, 34, 44)
WHITE = (255, 255, 255)

# ---------------------------------------------------------------------------------------------
# Canvas: a supersampled grid of opaque colours (None = transparent), painted in order.


class Canvas:
    def __init__(self, size, units, ss, frame=0):
        self.size, self.units, self.ss = size, units, ss
        self.n = size * ss
        self.step = units / self.n  # design units per sample
        self.buf = [None] * (self.n * self.n)
        self.hi = size > units  # high-resolution picture
        self.frame = frame
        # Outline width in design units: one pixel at the normal size, 1.5 pixels when large.
        self.ol = 1.0 if not self.hi else 1.5 * units / size

    def _range(self, lo, hi):
        i0 = max(0, int(math.floor(lo / self.step - 0.5)))
        i1 = min(self.n - 1, int(math.ceil(hi / self.step + 0.5)))
        return range(i0, i1 + 1)

    def fill(self, shape, colour, grow=0.0):
        x0, y0, x1, y1 = shape.bbox
        step, n, buf = self.step, self.n, self.buf
        solid = not callable(colour)
        sdf = shape.sdf
        for j in self._range(y0 - grow, y1 + grow):
            y = (j + 0.5) * step
            row = j * n
            for i in self._range(x0 - grow, x1 + grow):
                x = (i + 0.5) * step
                if sdf(x, y) <= grow:
                    buf[row + i] = colour if solid else colour(x, y)

    def erase(self, shape, grow=0.0):
        self.fill(shape, None, grow)

    def out(self, shape, colour, ink=None, w=None):
        """shape filled with colour inside an outline."""
        self.fill(shape, ink or INK, self.ol if w is None else w)
        self.fill(shape, colour)

    def group(self, parts, ink=None, w=None):
        """Several shapes under one outline: all outlines first, then the fills."""
        for shape, _ in parts:
            self.fill(shape, ink or INK, self.ol if w is None else w)
        for shape, colour in parts:
            self.fill(shape, colour)

    def pixels(self, soft=False):
        """Averages the samples: rows of (r, g, b, a), a pixel being opaque when at least
        half of its samples are painted (GIF transparency is one bit); with soft the alpha
        is the painted share of the samples (PNG)."""
        ss, n, buf = self.ss, self.n, self.buf
        half = 1 if soft else ss * ss / 2.0
        rows = []
        for py in range(self.size):
            row = []
            for px in range(self.size):
                r = g = b = k = 0
                for sy in range(py * ss, py * ss + ss):
                    base = sy * n
                    for sx in range(px * ss, px * ss + ss):
                        c = buf[base + sx]
                        if c is not None:
                            r += c[0]
                            g += c[1]
                            b += c[2]
                            k += 1
                if k >= half:
                    alpha = (255 * k + ss * ss // 2) // (ss * ss) if soft else 255
                    row.append((r // k, g // k, b // k, alpha))
                else:
                    row.append((0, 0, 0, 0))
            rows.append(row)
        return rows


def render(draw, size, units, frame=0, soft=False):
    ss = 6 if size <= 16 else (4 if size <= 32 else 3)
    canvas = Canvas(size, units, ss, frame)
    draw(canvas)
    return canvas.pixels(soft)


def hstrip(images):
    """Square pictures side by side."""
    rows = []
    for y in range(len(images[0])):
        row = []
        for image in images:
            row.extend(image[y])
        rows.append(row)
    return rows


# ---------------------------------------------------------------------------------------------
# Palette reduction (median cut over the colours actually used) and the GIF89a writer.


def quantize(frames, limit=255):
    """One palette for all frames: index 0 is transparent, at most limit colours besides."""
    counts = {}
    for rows in frames:
        for row in rows:
            for r, g, b, a in row:
                if a:
                    counts[(r, g, b)] = counts.get((r, g, b), 0) + 1
    boxes = [list(counts.items())]
    while len(boxes) < limit:
        best, best_score, axis = None, 0, 0
        for index, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for channel in range(3):
                values = [c[channel] for c, _ in box]
                spread = max(values) - min(values)
                weight = sum(k for _, k in box)
                score = spread * math.sqrt(weight)
                if score > best_score:
                    best, best_score, axis = index, score, channel
        if best is None:
            break
        box = sorted(boxes[best], key=lambda item: item[0][axis])
        total = sum(k for _, k in box)
        acc, cut = 0, 1
        for i, (_, k) in enumerate(box):
            acc += k
            if acc * 2 >= total:
                cut = max(1, min(len(box) - 1, i + 1))
                break
        boxes[best : best + 1] = [box[:cut], box[cut:]]
    palette = [(0, 0, 0)]
    lookup = {}
    for box in boxes:
        if not box:
            continue
        total = sum(k for _, k in box)
        mean = tuple(int(round(sum(c[i] * k for c, k in box) / total)) for i in range(3))
        for c, _ in box:
            lookup[c] = len(palette)
        palette.append(mean)
    indexed = []
    for rows in frames:
        out = []
        for row in rows:
            for r, g, b, a in row:
                out.append(lookup[(r, g, b)] if a else 0)
        indexed.append(out)
    return palette, indexed


def lzw(indices, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    out = bytearray()
    acc = bits = 0
    size = min_size + 1

    def emit(code):
        nonlocal acc, bits
        acc |= code << bits
        bits += size
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8

    table = {}
    next_code = end + 1
    emit(clear)
    prefix = indices[0]
    for value in indices[1:]:
        key = (prefix << 8) | value
        code = table.get(key)
        if code is not None:
            prefix = code
            continue
        emit(prefix)
        if next_code < 4095:
            table[key] = next_code
            if next_code == (1 << size) and size < 12:
                size += 1
            next_code += 1
        else:
            # Start afresh before the table is full, as common encoders do.
            emit(clear)
            table.clear()
            size = min_size + 1
            next_code = end + 1
        prefix = value
    emit(prefix)
    emit(end)
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def gif(width, height, frames, delays=None):
    """frames: lists of RGBA rows of width x height. Several frames make an animation that
    loops; every frame is whole and replaces the one before (disposal 2)."""
    palette, indexed = quantize(frames)
    depth = 1
    while (1 << depth) < len(palette):
        depth += 1
    palette += [(0, 0, 0)] * ((1 << depth) - len(palette))
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", width, height, 0xF0 | (depth - 1), 0, 0)
    for c in palette:
        data += bytes(c)
    animated = len(frames) > 1
    if animated:
        data += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    min_size = max(2, depth)
    for number, pixels in enumerate(indexed):
        delay = delays[number] if animated else 0
        disposal = 2 if animated else 1
        data += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, (disposal << 2) | 1, delay, 0, 0)
        data += struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
        data.append(min_size)
        stream = lzw(pixels, min_size)
        for i in range(0, len(stream), 255):
            chunk = stream[i : i + 255]
            data.append(len(chunk))
            data += chunk
        data.append(0)
    data.append(0x3B)
    return bytes(data)


# ---------------------------------------------------------------------------------------------
# A GIF reader for the preview only, so the sheet shows what was really written.


def read_gif(data):
    assert data[:6] == b"GIF89a"
    width, height, packed = struct.unpack("<HHB", data[6:11])
    pos = 13
    palette = []
    if packed & 0x80:
        count = 2 << (packed & 7)
        palette = [tuple(data[pos + 3 * i : pos + 3 * i + 3]) for i in range(count)]
        pos += 3 * count
    frames, transparent, delay = [], None, 0
    while pos < len(data):
        block = data[pos]
        pos += 1
        if block == 0x3B:
            break
        if block == 0x21:
            label = data[pos]
            pos += 1
            if label == 0xF9:
                flags, delay, index = struct.unpack("<BHB", data[pos + 1 : pos + 5])
                transparent = index if flags & 1 else None
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
        elif block == 0x2C:
            left, top, w, h, flags = struct.unpack("<HHHHB", data[pos : pos + 9])
            pos += 9
            assert not flags & 0x80 and (left, top, w, h) == (0, 0, width, height)
            min_size = data[pos]
            pos += 1
            stream = bytearray()
            while data[pos]:
                stream += data[pos + 1 : pos + 1 + data[pos]]
                pos += data[pos] + 1
            pos += 1
            pixels = unlzw(bytes(stream), min_size)
            assert len(pixels) >= w * h, "short frame"
            rows = []
            for y in range(h):
                row = []
                for x in range(w):
                    index = pixels[y * w + x]
                    if index == transparent:
                        row.append((0, 0, 0, 0))
                    else:
                        row.append(palette[index] + (255,))
                rows.append(row)
            frames.append((rows, delay))
    return width, height, frames


def unlzw(stream, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    size = min_size + 1
    table = [bytes([i]) for i in range(clear)] + [b"", b""]
    out = bytearray()
    acc = bits = pos = 0
    previous = None
    while True:
        while bits < size and pos < len(stream):
            acc |= stream[pos] << bits
            bits += 8
            pos += 1
        if bits < size:
            break
        code = acc & ((1 << size) - 1)
        acc >>= size
        bits -= size
        if code == clear:
            table = table[: end + 1]
            size = min_size + 1
            previous = None
            continue
        if code == end:
            break
        if code < len(table):
            entry = table[code]
            if previous is not None:
                table.append(previous + entry[:1])
        else:
            assert code == len(table) and previous is not None, "bad code"
            entry = previous + previous[:1]
            table.append(entry)
        out += entry
        previous = entry
        if len(table) == (1 << size) and size < 12:
            size += 1
    return out


def png(rows):
    height, width = len(rows), len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)

    def chunk(kind, body):
        return (
            struct.pack(">I", len(body))
            + kind
            + body
            + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
        )

    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        + chunk(b"IEND", b"")
    )


# ---------------------------------------------------------------------------------------------
# Common parts. Icons are drawn in a 16-unit square, buttons in a 24-unit square; y grows down.

YELLOW = (255, 206, 46)
FACE_INK = (84, 46, 8)
MOUTH = (150, 36, 30)
RED = (226, 48, 40)
GREEN = (58, 188, 64)
BLUE = (52, 120, 220)
GREY = (150, 152, 160)
STEEL = (200, 206, 214)
BROWN = (150, 92, 44)
CREAM = (250, 240, 214)


def orb(c, colour, r=6.6):
    c.out(Circle(8, 8, r), glossy(colour, 8, 8, r), ink=dark(colour, 0.6))


def face(c, colour=YELLOW, cx=8.0, cy=8.0, r=6.8):
    c.out(Circle(cx, cy, r), glossy(colour, cx, cy, r), ink=dark(colour, 0.68))


def dot_eyes(c, y=6.3, dx=2.3, ry=1.35, colour=FACE_INK):
    if not c.hi:
        # On the pixel grid at the small size: one column, three rows each.
        y, dx, rx, ry = math.floor(y) + 0.5, 2.5, 0.72, 1.6
    else:
        rx = 0.95
    c.fill(Ellipse(8 - dx, y, rx, ry), colour)
    c.fill(Ellipse(8 + dx, y, rx, ry), colour)


def happy_eyes(c, y=7.0, dx=2.4, colour=FACE_INK):
    w = 1.0 if c.hi else 1.15
    c.fill(Arc(8 - dx, y, 1.35, 195, 345, w), colour)
    c.fill(Arc(8 + dx, y, 1.35, 195, 345, w), colour)


def smile(c, r=3.8, y=7.4, w=1.1, a=32, colour=FACE_INK):
    if not c.hi:
        y, w = 11.5 - r, 1.2
    c.fill(Arc(8, y, r, a, 180 - a, w), colour)


def frown(c, r=3.4, y=13.6, w=1.1, colour=FACE_INK):
    if not c.hi:
        y, w = 10.5 + r, 1.2
    c.fill(Arc(8, y, r, 218, 322, w), colour)


def open_mouth(c, top=9.0, r=4.0, tongue=True):
    mouth = Clip(Circle(8, top, r), Rect(8 - r, top, 8 + r, top + r))
    c.fill(mouth, FACE_INK, 0.35)
    c.fill(mouth, MOUTH)
    if tongue:
        c.fill(Clip(Ellipse(8, top + r - 0.4, r * 0.55, 1.5), mouth), (240, 110, 110))
    c.fill(Clip(Rect(8 - r, top, 8 + r, top + 1.1), mouth), WHITE)


def drop(cx, cy, r):
    """A tear or rain drop: a round bottom with a point on top."""
    return Union(Circle(cx, cy, r), Polygon([(cx - r * 0.92, cy - r * 0.35), (cx, cy - r * 2.3),
                                             (cx + r * 0.92, cy - r * 0.35)]))


def cloud(cx, cy, s=1.0):
    return Union(
        Circle(cx - 2.6 * s, cy + 0.6 * s, 2.2 * s),
        Circle(cx - 0.4 * s, cy - 1.0 * s, 2.9 * s),
        Circle(cx + 2.5 * s, cy + 0.3 * s, 2.4 * s),
        Rect(cx - 2.6 * s, cy + 0.2 * s, cx + 2.5 * s, cy + 2.8 * s, 0.1),
    )


def heart(cx, cy, s):
    return Union(
        Circle(cx - 0.5 * s, cy - 0.25 * s, 0.52 * s),
        Circle(cx + 0.5 * s, cy - 0.25 * s, 0.52 * s),
        Polygon([(cx - 0.98 * s, cy - 0.1 * s), (cx, cy + 1.0 * s), (cx + 0.98 * s, cy - 0.1 * s),
                 (cx, cy - 0.3 * s)]),
    )


def zee(x, y, s, w):
    return Line([(x, y), (x + s, y), (x, y + s), (x + s, y + s)], w)


# ---------------------------------------------------------------------------------------------
# Status icons, indexed by the status value 0..12.


def st_online(c):
    orb(c, GREEN)


def st_offline(c):
    # Dull and flat: nothing is happening here.
    c.out(Circle(8, 8, 6.6), vertical((190, 190, 196), (120, 122, 130), 1.4, 14.6),
          ink=(78, 80, 88))
    c.fill(Circle(8, 8, 3.0), (150, 152, 160))
    c.fill(Circle(8, 8, 1.7), (196, 198, 204))


def st_away(c):
    orb(c, (250, 196, 30))
    c.fill(Line([(8, 3.7), (8, 8), (11.2, 9.6)], 1.45), (90, 56, 0))
    c.fill(Circle(8, 8, 1.0), (90, 56, 0))


def st_na(c):
    orb(c, (242, 126, 32))
    ink = (255, 250, 235)
    c.fill(zee(4.6, 4.4, 4.2, 1.35), ink)
    c.fill(zee(9.0, 8.6, 2.8, 1.1), ink)


def st_dnd(c):
    orb(c, (222, 36, 36))
    c.fill(Rect(3.6, 6.9, 12.4, 9.1, 0.5), WHITE)


def st_occupied(c):
    orb(c, (150, 74, 206))
    ink = WHITE
    c.fill(Line([(4.8, 3.8), (11.2, 3.8)], 1.2), ink)
    c.fill(Line([(4.8, 12.2), (11.2, 12.2)], 1.2), ink)
    c.fill(Polygon([(5.6, 4.2), (10.4, 4.2), (8.6, 8), (10.4, 11.8), (5.6, 11.8), (7.4, 8)]), ink)
    c.fill(Polygon([(6.9, 5.2), (9.1, 5.2), (8, 7.2)]), (150, 74, 206))
    c.fill(Polygon([(8, 9.2), (9.4, 11.0), (6.6, 11.0)]), (150, 74, 206))


def st_ffc(c):
    orb(c, (30, 176, 216))
    bubble = Union(Ellipse(8, 7.2, 4.3, 3.1), Polygon([(5.0, 9.0), (4.4, 12.2), (8.0, 10.0)]))
    c.fill(bubble, WHITE)
    for x in (6.0, 8.0, 10.0):
        c.fill(Circle(x, 7.2, 0.75), (30, 150, 190))


def st_invisible(c):
    # Only a dashed rim: online, but not to be seen.
    rim = (96, 200, 104)
    for k in range(8):
        a = k * 45 + 10
        c.out(Arc(8, 8, 5.6, a, a + 25, 1.6), rim, ink=(30, 96, 40), w=c.ol * 0.8)
    c.fill(Circle(8, 8, 1.4), (150, 220, 156))


def st_depression(c):
    c.out(cloud(8, 6.0, 1.05), vertical((170, 178, 196), (100, 108, 130), 2.0, 9.0),
          ink=(52, 56, 72))
    for x, y in ((4.8, 13.6), (8.2, 14.4), (11.4, 13.2)):
        c.out(drop(x, y, 1.05), (80, 150, 240), ink=(20, 60, 140), w=c.ol * 0.8)


def st_evil(c):
    horn = dark(RED, 0.55)
    for side in (-1, 1):
        c.out(Polygon([(8 + side * 2.4, 3.4), (8 + side * 6.6, 0.4), (8 + side * 5.4, 4.8)]), horn,
              ink=dark(RED, 0.75))
    face(c, (232, 52, 40), cy=8.6, r=6.4)
    brow = (60, 0, 0)
    c.fill(Line([(4.2, 5.6), (7.0, 7.2)], 1.1), brow)
    c.fill(Line([(11.8, 5.6), (9.0, 7.2)], 1.1), brow)
    c.fill(Circle(5.9, 8.1, 0.9), (255, 236, 80))
    c.fill(Circle(10.1, 8.1, 0.9), (255, 236, 80))
    c.fill(Arc(8, 8.4, 3.6, 35, 145, 1.1), brow)


def st_home(c):
    c.group([
        (Rect(3.4, 7.0, 12.6, 14.6, 0.2), CREAM),
        (Rect(10.2, 2.2, 12.0, 6.0), (170, 90, 60)),
        (Polygon([(1.2, 8.2), (8, 1.6), (14.8, 8.2)]), vertical((236, 80, 52), (176, 40, 28), 1.6, 8.2)),
    ], ink=(70, 34, 20))
    c.out(Rect(6.6, 9.6, 9.4, 14.6, 0.3), (160, 98, 46), ink=(70, 34, 20), w=c.ol * 0.7)
    c.fill(Circle(8.8, 12.2, 0.4), (250, 220, 120))


def st_work(c):
    body = (150, 92, 44)
    c.out(Line([(5.8, 5.4), (5.8, 3.6), (10.2, 3.6), (10.2, 5.4)], 1.4), (110, 66, 30),
          ink=(60, 34, 12))
    c.out(Rect(1.6, 5.2, 14.4, 13.6, 1.2), vertical(light(body, 0.25), dark(body, 0.2), 5, 14),
          ink=(60, 34, 12))
    c.fill(Rect(1.8, 8.4, 14.2, 9.2), dark(body, 0.35))
    c.out(Rect(7.0, 7.8, 9.0, 9.8, 0.3), (250, 210, 90), ink=(90, 60, 10), w=c.ol * 0.7)


def st_eating(c):
    c.out(Circle(8, 8.6, 4.6), (236, 240, 246), ink=(90, 100, 120))
    c.fill(Circle(8, 8.6, 3.0), (212, 222, 236))
    metal, ink = (214, 218, 226), (70, 76, 90)
    # Fork on the left, knife on the right.
    c.group([
        (Line([(1.9, 2.0), (1.9, 6.0)], 0.7), metal),
        (Line([(3.3, 2.0), (3.3, 6.0)], 0.7), metal),
        (Rect(1.5, 5.2, 3.7, 7.0, 0.6), metal),
        (Line([(2.6, 6.0), (2.6, 14.4)], 1.2), metal),
    ], ink=ink, w=c.ol * 0.8)
    c.group([
        (Polygon([(12.6, 1.6), (14.4, 3.0), (14.4, 8.4), (12.6, 8.4)]), metal),
        (Line([(13.4, 8.0), (13.4, 14.4)], 1.3), (120, 80, 50)),
    ], ink=ink, w=c.ol * 0.8)


STATUS_ICONS = [
    st_online, st_offline, st_away, st_na, st_dnd, st_occupied, st_ffc, st_invisible,
    st_depression, st_evil, st_home, st_work, st_eating,
]


def st_offline(c):
    # A plain, dull ball: nothing is happening here.
    c.out(Circle(8, 8, 6.6), glossy((150, 152, 160), 8, 8, 6.6), ink=(78, 80, 88))


STATUS_ICONS[1] = st_offline

# ---------------------------------------------------------------------------------------------
# Extra-status icons. Strip icon k shows extra status k + 1 (the menus and rows ask for the
# index less one; "no extra status" has no picture).


def xs_angry(c):
    face(c, (244, 96, 40))
    ink = (90, 10, 0)
    c.fill(Line([(3.6, 4.4), (7.0, 6.2)], 1.4), ink)
    c.fill(Line([(12.4, 4.4), (9.0, 6.2)], 1.4), ink)
    c.fill(Circle(5.8, 7.4, 0.95), ink)
    c.fill(Circle(10.2, 7.4, 0.95), ink)
    teeth = Rect(4.6, 9.9, 11.4, 12.7, 0.8)
    c.out(teeth, WHITE, ink=ink, w=c.ol * 0.8)
    c.fill(Line([(4.8, 11.3), (11.2, 11.3)], 0.55), (140, 100, 90))
    for x in (6.9, 9.1):
        c.fill(Line([(x, 10.0), (x, 12.6)], 0.55), (140, 100, 90))


def xs_bath(c):
    water = (90, 170, 240)
    for x, y, r in ((4.2, 5.6, 1.7), (7.6, 3.6, 2.1), (11.2, 5.4, 1.8), (10.6, 1.6, 1.0)):
        c.out(Circle(x, y, r), glossy((210, 236, 255), x, y, r), ink=(50, 110, 190), w=c.ol * 0.8)
    tub = Union(Rect(1.2, 7.6, 14.8, 10.0), Rect(1.2, 7.6, 14.8, 13.2, 2.8))
    c.group([
        (Line([(3.6, 12.6), (3.0, 14.8)], 1.2), (120, 124, 136)),
        (Line([(12.4, 12.6), (13.0, 14.8)], 1.2), (120, 124, 136)),
        (tub, vertical((255, 255, 255), (196, 210, 228), 7.6, 13.2)),
    ], ink=(60, 70, 96))
    c.fill(Rect(1.6, 7.6, 14.4, 8.9), water)


def xs_tired(c):
    face(c, (246, 210, 90))
    ink = FACE_INK
    for x in (5.6, 10.4):
        c.fill(Clip(Ellipse(x, 6.8, 1.5, 1.2), Rect(x - 2, 6.8, x + 2, 9)), ink)
        c.fill(Line([(x - 1.7, 6.6), (x + 1.7, 6.6)], 0.8), ink)
    c.fill(Ellipse(8, 11.0, 1.5, 1.4), MOUTH, 0.5)
    c.fill(Ellipse(8, 11.0, 1.5, 1.4), ink)
    c.out(drop(13.0, 4.2, 1.2), (120, 190, 255), ink=(40, 90, 170), w=c.ol * 0.8)


def xs_party(c):
    cone = Polygon([(3.4, 14.6), (9.4, 1.8), (13.8, 12.6)])
    c.fill(cone, (80, 30, 80), c.ol)
    c.fill(cone, (240, 70, 150))
    for k in range(3):
        band = Rotate(Rect(0, 4.6 + k * 3.6, 16, 6.2 + k * 3.6), -24, 8, 8)
        c.fill(Clip(band, cone), (255, 224, 64))
    c.out(regular(9.4, 2.0, 2.2, 5, inner=1.0), (255, 236, 90), ink=(150, 90, 0), w=c.ol * 0.8)
    for x, y, col in ((2.2, 3.2, (60, 190, 255)), (4.6, 7.2, (120, 220, 80)),
                      (13.4, 4.4, (255, 120, 40)), (1.6, 10.0, (255, 220, 60))):
        c.out(Rect(x - 0.9, y - 0.7, x + 0.9, y + 0.7, 0.3), col, ink=dark(col, 0.6), w=c.ol * 0.6)


def xs_beer(c):
    ink = (90, 50, 0)
    c.group([
        (Arc(11.4, 9.6, 2.4, -80, 80, 1.6), (236, 220, 170)),
        (Rect(2.8, 4.8, 11.4, 14.8, 1.0), vertical((255, 196, 40), (220, 130, 10), 5, 15)),
        (Union(Circle(3.8, 4.6, 1.8), Circle(6.6, 3.6, 2.0), Circle(9.6, 3.8, 2.0),
               Circle(10.8, 5.2, 1.4), Rect(2.8, 4.4, 11.4, 6.2)), (255, 252, 236)),
    ], ink=ink)
    c.fill(Rect(4.4, 7.4, 5.4, 13.4, 0.5), (255, 230, 150))
    c.fill(Rect(7.6, 7.4, 8.4, 13.4, 0.4), (246, 168, 30))


def xs_thinking(c):
    white = vertical((255, 255, 255), (214, 224, 240), 1, 10)
    c.group([
        (cloud(9.4, 4.8, 1.12), white),
        (Circle(4.4, 11.6, 1.5), white),
        (Circle(2.2, 14.2, 0.95), white),
    ], ink=(60, 70, 110))
    for x in (7.0, 9.6, 12.2):
        c.fill(Circle(x, 5.6, 0.8), (80, 96, 150))


def xs_eat(c):
    bun = (236, 150, 50)
    ink = (90, 44, 10)
    top = Clip(Ellipse(8, 7.2, 6.6, 5.4), Rect(1, 1, 15, 7.2))
    c.group([
        (Rect(1.8, 10.6, 14.2, 13.6, 1.6), vertical(bun, dark(bun, 0.2), 10.6, 13.6)),
        (Rect(1.6, 8.6, 14.4, 10.8, 1.0), (120, 60, 30)),
        (Polygon([(1.0, 7.4), (15.0, 7.4), (14.4, 9.0), (12.0, 8.4), (10.0, 9.2), (8.0, 8.4),
                  (6.0, 9.2), (4.0, 8.4), (1.6, 9.0)]), (110, 200, 60)),
        (top, glossy(bun, 8, 5, 5.5)),
    ], ink=ink)
    for x, y in ((5.0, 4.2), (8.0, 3.2), (10.8, 4.4), (6.8, 5.6), (9.6, 5.8)):
        c.fill(Ellipse(x, y, 0.6, 0.4), (255, 244, 210))


def crt(c, screen):
    ink = (50, 30, 16)
    c.fill(Line([(8, 4.6), (4.8, 0.8)], 0.8), (60, 60, 70))
    c.fill(Line([(8, 4.6), (11.6, 0.6)], 0.8), (60, 60, 70))
    c.out(Rect(1.0, 4.4, 15.0, 14.6, 1.6), vertical((196, 128, 70), (140, 84, 40), 4.4, 14.6),
          ink=ink)
    c.out(Rect(2.6, 6.0, 11.0, 13.0, 1.6), screen, ink=(40, 40, 50), w=c.ol * 0.8)
    c.out(Circle(13.0, 8.0, 0.9), (240, 220, 190), ink=ink, w=c.ol * 0.6)
    c.out(Circle(13.0, 11.0, 0.9), (240, 220, 190), ink=ink, w=c.ol * 0.6)


def xs_box(c):
    crt(c, diagonal((170, 200, 210), (70, 96, 110), 3, 6, 11, 13))
    c.fill(Line([(4.2, 9.8), (6.6, 7.4)], 0.8), (226, 240, 246))


def person(c, x, colour, skin=(250, 206, 160)):
    c.out(Rect(x - 4.6, 8.8, x + 4.6, 14.8, 3.6), vertical(light(colour, 0.2), colour, 9, 15),
          ink=dark(colour, 0.6))
    c.out(Circle(x, 5.0, 2.7), glossy(skin, x, 5.0, 2.7), ink=(110, 70, 40))


def xs_meeting(c):
    person(c, 10.8, (230, 120, 40))
    person(c, 5.2, (60, 120, 220))


def xs_coffee(c):
    steam = (176, 180, 196)
    for x in (5.2, 8.6):
        c.fill(Line([(x, 5.4), (x - 1.0, 4.2), (x, 3.0), (x + 0.8, 1.8), (x, 0.8)], 0.9), steam)
    ink = (70, 40, 24)
    c.group([
        (Ellipse(7.8, 13.6, 7.0, 1.6), (236, 236, 244)),
        (Arc(11.6, 9.4, 1.9, -90, 90, 1.3), WHITE),
        (Union(Rect(2.6, 6.6, 12.2, 9.6), Rect(2.6, 6.6, 12.2, 13.0, 3.0)),
         vertical(WHITE, (210, 216, 230), 6.6, 13)),
    ], ink=ink)
    c.fill(Ellipse(7.4, 7.1, 4.2, 0.8), (120, 66, 30))


def xs_music(c):
    ink = (30, 20, 80)
    col = vertical((150, 130, 255), (80, 60, 210), 1, 15)
    c.group([
        (Rotate(Ellipse(4.4, 12.4, 2.3, 1.6), -22, 4.4, 12.4), col),
        (Rotate(Ellipse(11.8, 10.8, 2.3, 1.6), -22, 11.8, 10.8), col),
        (Line([(6.2, 12.0), (6.2, 3.6)], 1.2), col),
        (Line([(13.6, 10.4), (13.6, 2.0)], 1.2), col),
        (Polygon([(5.6, 2.8), (14.2, 1.0), (14.2, 3.6), (5.6, 5.4)]), col),
    ], ink=ink)


def xs_affairs(c):
    ink = (70, 40, 20)
    c.out(Rect(2.2, 2.2, 13.8, 15.0, 1.2), (180, 120, 60), ink=ink)
    c.fill(Rect(3.6, 4.0, 12.4, 14.0, 0.3), (252, 252, 246))
    c.out(Rect(5.8, 1.0, 10.2, 4.0, 0.8), (190, 196, 206), ink=(60, 64, 76), w=c.ol * 0.8)
    for k, y in enumerate((6.6, 9.2, 11.8)):
        if k < 2:
            c.fill(Line([(4.3, y - 0.1), (5.2, y + 0.8), (6.6, y - 1.0)], 0.8), (30, 160, 50))
        else:
            c.fill(Rect(4.4, y - 0.9, 6.2, y + 0.9), (150, 150, 150), 0.0)
            c.fill(Rect(4.9, y - 0.4, 5.7, y + 0.4), (252, 252, 246))
        c.fill(Line([(7.6, y), (11.4, y)], 0.8), (120, 124, 140))


def xs_camera(c):
    ink = (20, 22, 30)
    body = vertical((120, 126, 140), (50, 54, 64), 4, 14)
    c.group([(Rect(4.0, 2.8, 8.8, 6.0, 0.8), (90, 96, 110)), (Rect(0.8, 4.6, 15.2, 13.8, 1.8), body)],
            ink=ink)
    c.out(Circle(8.4, 9.4, 3.7), (200, 206, 216), ink=ink)
    c.fill(Circle(8.4, 9.4, 2.5), glossy((60, 110, 200), 8.4, 9.4, 2.5))
    c.fill(Circle(7.6, 8.6, 0.7), (220, 236, 255))
    c.out(Rect(11.6, 5.8, 13.8, 7.2, 0.3), (255, 244, 170), ink=ink, w=c.ol * 0.6)


def xs_fun(c):
    face(c)
    happy_eyes(c, y=6.6)
    open_mouth(c, top=8.6, r=4.4)
    for x in (1.8, 14.2):
        c.out(drop(x, 9.0, 1.0), (120, 200, 255), ink=(40, 100, 180), w=c.ol * 0.7)


def xs_phone(c):
    ink = (20, 24, 34)
    wave = (60, 170, 255)
    c.fill(Arc(9.8, 5.4, 2.6, -70, 10, 1.0), wave)
    c.fill(Arc(9.8, 5.4, 4.8, -70, 10, 1.0), wave)
    c.out(Rect(2.4, 1.2, 9.8, 15.0, 1.6), vertical((90, 96, 110), (40, 44, 52), 1, 15), ink=ink)
    c.fill(Rect(3.6, 2.8, 8.6, 7.6, 0.4), diagonal((170, 240, 200), (60, 170, 140), 3.6, 2.8, 8.6, 7.6))
    for row in range(3):
        for col in range(3):
            x, y = 4.3 + col * 1.8, 9.4 + row * 1.8
            c.fill(Rect(x - 0.55, y - 0.5, x + 0.55, y + 0.5, 0.2), (200, 206, 216))


def xs_games(c):
    ink = (16, 18, 26)
    body = vertical((110, 114, 130), (50, 52, 64), 5, 14)
    c.out(Union(Rect(1.2, 5.0, 14.8, 10.6, 2.6), Circle(3.8, 10.8, 2.6), Circle(12.2, 10.8, 2.6)),
          body, ink=ink)
    cross = Union(Rect(2.6, 7.4, 6.6, 8.8), Rect(3.9, 6.1, 5.3, 10.1))
    c.fill(cross, (230, 232, 240))
    c.out(Circle(10.6, 8.9, 1.0), (240, 70, 60), ink=ink, w=c.ol * 0.5)
    c.out(Circle(12.6, 7.0, 1.0), (80, 210, 90), ink=ink, w=c.ol * 0.5)


def xs_study(c):
    ink = (20, 40, 90)
    cover = (50, 100, 200)
    c.fill(Polygon([(0.4, 3.6), (8, 5.2), (15.6, 3.6), (15.6, 13.8), (8, 15.2), (0.4, 13.8)]), ink,
           c.ol)
    c.fill(Polygon([(0.4, 3.6), (8, 5.2), (15.6, 3.6), (15.6, 13.8), (8, 15.2), (0.4, 13.8)]), cover)
    page = vertical((255, 255, 255), (226, 230, 240), 2, 14)
    c.fill(Polygon([(1.4, 2.6), (7.6, 4.0), (7.6, 13.6), (1.4, 12.4)]), page)
    c.fill(Polygon([(8.4, 4.0), (14.6, 2.6), (14.6, 12.4), (8.4, 13.6)]), page)
    c.fill(Line([(8, 4.4), (8, 14.0)], 0.8), (150, 160, 190))
    for k in range(3):
        y = 6.0 + k * 2.2
        c.fill(Line([(2.6, y - 0.2), (6.6, y + 0.7)], 0.6), (130, 140, 170))
        c.fill(Line([(9.4, y + 0.7), (13.4, y - 0.2)], 0.6), (130, 140, 170))


def xs_shopping(c):
    def bag(x0, y0, x1, colour):
        ink = dark(colour, 0.6)
        mid = (x0 + x1) / 2
        c.fill(Arc(mid, y0, (x1 - x0) * 0.27, 180, 360, 1.1), ink, c.ol * 0.8)
        c.fill(Arc(mid, y0, (x1 - x0) * 0.27, 180, 360, 1.1), light(colour, 0.5))
        c.out(Polygon([(x0 + 0.6, y0), (x1 - 0.6, y0), (x1, 14.8), (x0, 14.8)]),
              vertical(light(colour, 0.15), dark(colour, 0.1), y0, 15), ink=ink)

    bag(7.0, 5.0, 15.2, (255, 190, 40))
    bag(0.8, 6.6, 10.2, (230, 60, 140))


def xs_sick(c):
    face(c, (176, 214, 120))
    ink = (40, 70, 20)
    for x in (5.6, 10.4):
        c.fill(Line([(x - 1.5, 6.2), (x + 1.5, 7.0)] if x < 8 else [(x - 1.5, 7.0), (x + 1.5, 6.2)],
                    0.8), ink)
        c.fill(Clip(Circle(x, 7.6, 1.1), Rect(x - 2, 7.6, x + 2, 9.5)), ink)
    c.fill(Line([(6.0, 11.8), (8.0, 11.2)], 0.9), ink)
    c.out(Line([(8.4, 11.3), (14.8, 7.4)], 1.2), (240, 244, 250), ink=(60, 70, 90), w=c.ol * 0.7)
    c.fill(Circle(8.4, 11.3, 0.9), (230, 40, 40))


def xs_sleep(c):
    moon = Cut(Circle(7.0, 9.0, 5.8), Circle(10.2, 6.8, 4.6))
    c.out(moon, glossy((255, 220, 80), 4.5, 9.5, 4.5), ink=(120, 80, 0))
    zink = (60, 100, 200)
    c.fill(zee(9.6, 1.4, 3.4, 1.1), zink)
    c.fill(zee(12.6, 6.2, 2.4, 0.9), zink)


def xs_blast(c):
    c.fill(Line([(8, 0), (8, 2.6)], 0.8), (120, 120, 130))
    ball = Circle(8, 8.6, 6.0)
    c.fill(ball, (40, 40, 60), c.ol)
    c.fill(ball, (150, 156, 180))
    for row in range(-3, 4):
        for col in range(-3, 4):
            x, y = 8 + col * 2.0, 8.6 + row * 2.0
            shade = ((row + col) % 2 == 0)
            base = (214, 220, 240) if shade else (120, 126, 160)
            if (row, col) in ((-1, -2), (0, 1), (1, -1), (2, 2)):
                base = (255, 120, 210) if col % 2 else (110, 210, 255)
            lit = mix(base, WHITE, max(0.0, 0.5 - math.hypot(col + 1.5, row + 1.5) * 0.15))
            c.fill(Clip(Rect(x - 0.8, y - 0.8, x + 0.8, y + 0.8), Circle(8, 8.6, 5.6)), lit)
    for x, y, r in ((2.0, 2.6, 1.8), (14.0, 3.6, 1.4)):
        c.fill(regular(x, y, r, 4, inner=r * 0.3), (255, 250, 170))


def xs_internet(c):
    ink = (10, 40, 100)
    c.out(Circle(8, 8, 6.6), glossy((60, 140, 240), 8, 8, 6.6), ink=ink)
    grid = (210, 236, 255)
    inside = Circle(8, 8, 6.2)
    c.fill(Clip(Cut(Ellipse(8, 8, 3.2, 6.6), Ellipse(8, 8, 2.4, 5.8)), inside), grid)
    c.fill(Clip(Line([(8, 1), (8, 15)], 0.8), inside), grid)
    for y in (4.6, 8.0, 11.4):
        c.fill(Clip(Line([(0, y), (16, y)], 0.8), inside), grid)


def xs_working(c):
    ink = (30, 30, 40)
    steel = vertical((236, 240, 246), (150, 156, 170), 0, 16)
    wrench = Rotate(Union(Rect(7.0, 3.6, 9.0, 15.2, 1.0), Cut(Circle(8, 3.2, 2.8), Rect(7.0, -0.2, 9.0, 3.0))),
                    45, 8, 8)
    c.out(wrench, steel, ink=ink)
    handle = Rotate(Rect(7.1, 4.0, 8.9, 15.4, 0.8), -45, 8, 8)
    head = Rotate(Rect(4.6, 1.0, 11.4, 4.4, 0.6), -45, 8, 8)
    c.group([(handle, (190, 120, 60)), (head, steel)], ink=ink)


def xs_typing(c):
    ink = (30, 32, 40)
    c.out(Rect(0.8, 5.0, 15.2, 13.0, 1.2), vertical((210, 214, 224), (150, 156, 170), 5, 13), ink=ink)
    keys = (250, 250, 252)
    for row, (x0, n) in enumerate(((2.0, 6), (2.7, 5), (2.0, 6))):
        for k in range(n):
            x, y = x0 + k * 2.1, 6.6 + row * 1.9
            c.fill(Rect(x, y, x + 1.4, y + 1.2, 0.2), keys)
    c.fill(Rect(4.4, 11.2, 11.6, 12.0, 0.2), keys)


def xs_shashlik(c):
    ink = (60, 24, 10)
    flame = Union(drop(11.8, 13.6, 1.6), drop(14.0, 14.2, 1.1))
    c.out(flame, vertical((255, 230, 80), (250, 90, 20), 10, 15), ink=(150, 40, 0), w=c.ol * 0.8)
    c.fill(Line([(1.2, 14.8), (15.2, 0.8)], 0.9), (160, 160, 170), c.ol * 0.7)
    c.fill(Line([(1.2, 14.8), (15.2, 0.8)], 0.9), (220, 222, 230))
    for k, t in enumerate((0.22, 0.40, 0.58, 0.76, 0.92)):
        x, y = 1.2 + 14.0 * t, 14.8 - 14.0 * t
        if k % 2 == 0:
            c.out(Rotate(Rect(x - 2.3, y - 2.3, x + 2.3, y + 2.3, 1.1), 45, x, y),
                  glossy((176, 74, 32), x, y, 2.4), ink=ink)
        else:
            c.out(Rotate(Ellipse(x, y, 1.0, 2.5), 45, x, y), (250, 240, 210), ink=(130, 90, 60),
                  w=c.ol * 0.8)


def xs_cooking(c):
    ink = (20, 20, 26)
    c.out(Line([(11.8, 6.2), (15.2, 2.8)], 1.8), (120, 70, 40), ink=ink)
    c.out(Circle(7.0, 9.2, 6.0), (70, 74, 84), ink=ink)
    c.fill(Circle(7.0, 9.2, 4.8), (110, 116, 128))
    white = Union(Circle(6.0, 9.6, 2.8), Circle(8.0, 8.2, 2.4), Circle(8.2, 10.6, 2.2))
    c.fill(white, WHITE)
    c.out(Circle(7.0, 9.2, 1.5), glossy((255, 190, 20), 7.0, 9.2, 1.5), ink=(200, 120, 0),
          w=c.ol * 0.5)


def xs_smoke(c):
    smoke = (180, 184, 196)
    c.fill(Line([(13.4, 6.6), (12.4, 5.0), (13.6, 3.6), (12.6, 2.0), (13.4, 0.6)], 0.9), smoke)
    angle = -18
    body = Rotate(Rect(0.8, 9.6, 14.2, 12.2, 0.3), angle, 8, 10.9)
    filt = Clip(Rotate(Rect(0.8, 9.6, 4.8, 12.2), angle, 8, 10.9), body)
    tip = Clip(Rotate(Rect(12.6, 9.6, 14.2, 12.2), angle, 8, 10.9), body)
    c.out(body, WHITE, ink=(70, 70, 80))
    c.fill(filt, (230, 150, 70))
    c.fill(tip, (255, 90, 20))


def sunglasses(c, y=6.8):
    ink = (10, 10, 14)
    lens = vertical((70, 76, 96), (10, 10, 16), y - 1.5, y + 1.6)
    c.fill(Line([(2.0, y - 0.6), (14.0, y - 0.6)], 0.9), ink)
    for x in (5.2, 10.8):
        c.fill(Rect(x - 2.5, y - 1.5, x + 2.5, y + 1.6, 1.2), lens)
        c.fill(Line([(x - 1.4, y - 0.4), (x - 0.4, y - 0.9)], 0.5), (200, 210, 230))


def xs_chill(c):
    face(c)
    sunglasses(c)
    smile(c, r=4.0, y=7.6, a=28)


def xs_toilet(c):
    ink = (50, 64, 90)
    white = vertical((255, 255, 255), (196, 210, 228), 1, 15)
    bowl = Union(Clip(Ellipse(7.0, 8.4, 6.0, 4.6), Rect(0, 8.4, 16, 16)), Rect(4.8, 10.4, 9.6, 14.8, 0.8))
    c.group([
        (Rect(10.4, 1.2, 14.8, 9.4, 0.8), white),
        (bowl, white),
        (Rect(0.8, 7.2, 13.4, 8.8, 0.8), (120, 170, 230)),
    ], ink=ink)
    c.fill(Rect(11.6, 2.4, 13.6, 3.2, 0.3), (150, 160, 180))


def xs_skull(c):
    bone = vertical((255, 252, 236), (206, 200, 180), 1, 15)
    ink = (60, 56, 44)
    c.group([(Circle(8, 6.8, 6.0), bone), (Rect(4.4, 9.0, 11.6, 14.8, 1.6), bone)], ink=ink)
    hole = (40, 36, 30)
    c.fill(Ellipse(5.5, 7.2, 1.7, 1.9), hole)
    c.fill(Ellipse(10.5, 7.2, 1.7, 1.9), hole)
    c.fill(Polygon([(8, 9.2), (9.0, 11.2), (7.0, 11.2)]), hole)
    for x in (6.2, 8.0, 9.8):
        c.fill(Line([(x, 12.6), (x, 14.6)], 0.6), (110, 104, 90))


def xs_telly(c):
    ink = (10, 12, 18)
    c.out(Polygon([(6.2, 12.0), (9.8, 12.0), (11.4, 14.8), (4.6, 14.8)]), (70, 74, 86), ink=ink)
    c.out(Rect(0.6, 2.0, 15.4, 12.4, 0.8), (34, 36, 44), ink=ink)
    screen = Rect(1.8, 3.2, 14.2, 11.2)
    c.fill(screen, vertical((120, 190, 255), (200, 236, 255), 3.2, 8))
    c.fill(Clip(Circle(11.6, 5.6, 1.6), screen), (255, 220, 60))
    c.fill(Clip(Ellipse(5.0, 12.0, 6.0, 4.4), screen), (70, 180, 70))
    c.fill(Clip(Ellipse(12.0, 12.4, 5.0, 3.0), screen), (50, 150, 60))


def xs_love(c):
    c.out(heart(8, 7.4, 6.6), glossy((240, 40, 70), 6.0, 6.0, 6.0), ink=(110, 0, 20))
    c.fill(Ellipse(4.8, 5.0, 1.2, 0.8), (255, 190, 200))


XSTATUS_ICONS = [
    xs_angry, xs_bath, xs_tired, xs_party, xs_beer, xs_thinking, xs_eat, xs_box, xs_meeting,
    xs_coffee, xs_music, xs_affairs, xs_camera, xs_fun, xs_phone, xs_games, xs_study, xs_shopping,
    xs_sick, xs_sleep, xs_blast, xs_internet, xs_working, xs_typing, xs_shashlik, xs_cooking,
    xs_smoke, xs_chill, xs_toilet, xs_skull, xs_telly, xs_love,
]


# ---------------------------------------------------------------------------------------------
# The built-in smiley strip. The built-in smiley table uses indexes 0, 1, 4, 6, 7, 8, 14 and
# 16; the other places hold further faces so that every index shows something sensible.


def sm_smile(c):
    face(c)
    dot_eyes(c)
    smile(c)


def sm_sad(c):
    face(c)
    if c.hi:
        c.fill(Line([(3.8, 4.6), (6.6, 3.8)], 0.8), FACE_INK)
        c.fill(Line([(12.2, 4.6), (9.4, 3.8)], 0.8), FACE_INK)
    dot_eyes(c, y=6.6)
    frown(c)


def sm_wink(c):
    face(c)
    c.fill(Ellipse(5.7, 6.3, 0.95, 1.35), FACE_INK)
    c.fill(Arc(10.3, 7.2, 1.5, 200, 340, 1.0), FACE_INK)
    c.fill(Arc(8.4, 7.0, 4.0, 28, 140, 1.1), FACE_INK)


def sm_tongue(c):
    face(c)
    dot_eyes(c)
    tongue = Union(Rect(8.0, 10.2, 11.6, 12.4), Circle(9.8, 12.6, 1.8))
    c.out(tongue, (240, 90, 100), ink=(130, 30, 30), w=c.ol * 0.8)
    c.fill(Line([(9.8, 11.2), (9.8, 13.2)], 0.5), (200, 50, 60))
    c.fill(Arc(8, 6.8, 4.0, 40, 140, 1.1), FACE_INK)


def sm_devil(c):
    purple = (176, 90, 220)
    for side in (-1, 1):
        c.out(Polygon([(8 + side * 2.2, 3.4), (8 + side * 6.8, 0.4), (8 + side * 5.2, 5.0)]),
              (120, 40, 150), ink=(60, 10, 80))
    face(c, purple, cy=8.6, r=6.4)
    ink = (50, 0, 60)
    c.fill(Line([(4.0, 5.8), (7.0, 7.0)], 1.0), ink)
    c.fill(Line([(12.0, 5.8), (9.0, 7.0)], 1.0), ink)
    c.fill(Circle(5.9, 8.0, 0.9), ink)
    c.fill(Circle(10.1, 8.0, 0.9), ink)
    grin = Clip(Circle(8, 8.6, 4.2), Rect(3, 10.0, 13, 14))
    c.fill(grin, ink, 0.35)
    c.fill(grin, WHITE)


def sm_grin(c):
    face(c)
    dot_eyes(c, y=5.8)
    open_mouth(c, top=8.4, r=4.6)


def sm_surprised(c):
    face(c)
    for x in (5.6, 10.4):
        c.out(Ellipse(x, 6.2, 1.7, 2.1), WHITE, ink=FACE_INK, w=c.ol * 0.7)
        c.fill(Circle(x, 6.6, 0.9), FACE_INK)
    c.fill(Ellipse(8, 11.4, 1.7, 2.0), FACE_INK, 0.5)
    c.fill(Ellipse(8, 11.4, 1.7, 2.0), MOUTH)


def sm_cry(c):
    face(c)
    for x in (5.5, 10.5):
        c.fill(Arc(x, 5.4, 1.5, 20, 160, 1.0), FACE_INK)
    frown(c, y=14.0)
    tear = (90, 170, 255)
    c.out(Union(Rect(3.6, 7.4, 5.0, 11.0, 0.7), drop(4.3, 11.6, 1.2)), tear, ink=(30, 80, 170),
          w=c.ol * 0.7)
    c.out(Union(Rect(11.0, 7.4, 12.4, 11.0, 0.7), drop(11.7, 11.6, 1.2)), tear, ink=(30, 80, 170),
          w=c.ol * 0.7)


def sm_kiss(c):
    face(c)
    happy_eyes(c, y=7.0)
    lips = Union(Ellipse(8.3, 10.6, 1.6, 1.0), Ellipse(8.3, 12.0, 1.4, 0.9))
    c.out(lips, (230, 30, 60), ink=(120, 0, 20), w=c.ol * 0.7)
    c.out(heart(13.2, 3.0, 2.4), (240, 40, 70), ink=(120, 0, 20), w=c.ol * 0.7)


def sm_blush(c):
    face(c)
    dot_eyes(c)
    for x in (3.6, 12.4):
        c.fill(Ellipse(x, 9.2, 1.6, 1.0), (250, 130, 120))
    c.fill(Arc(8, 8.4, 2.6, 40, 140, 1.0), FACE_INK)


def sm_cool(c):
    face(c)
    sunglasses(c)
    c.fill(Arc(8.4, 7.2, 4.0, 30, 120, 1.1), FACE_INK)


def sm_doubt(c):
    face(c)
    dot_eyes(c)
    c.fill(Line([(5.0, 11.6), (11.2, 10.0)], 1.1), FACE_INK)


def sm_sealed(c):
    face(c)
    dot_eyes(c)
    c.fill(Line([(4.6, 10.8), (11.4, 10.8)], 1.1), FACE_INK)
    for x in (5.8, 7.4, 9.0, 10.6):
        c.fill(Line([(x - 0.6, 9.8), (x + 0.6, 11.8)], 0.7), FACE_INK)


def sm_angel(c):
    face(c, cy=9.2, r=6.2)
    dot_eyes(c, y=7.8, ry=1.2)
    c.fill(Arc(8, 8.8, 3.4, 35, 145, 1.0), FACE_INK)
    halo = Cut(Ellipse(8, 2.0, 5.0, 1.6), Ellipse(8, 2.0, 3.4, 0.7))
    c.out(halo, (255, 240, 120), ink=(170, 120, 0), w=c.ol * 0.7)


def sm_crazy(c):
    face(c)
    c.out(Circle(5.4, 6.2, 2.2), WHITE, ink=FACE_INK, w=c.ol * 0.7)
    c.fill(Circle(6.0, 6.8, 0.9), FACE_INK)
    c.out(Circle(11.0, 5.6, 1.2), WHITE, ink=FACE_INK, w=c.ol * 0.7)
    c.fill(Circle(10.6, 5.2, 0.55), FACE_INK)
    c.fill(Line([(3.8, 11.0), (5.4, 10.0), (7.0, 11.4), (8.6, 10.0), (10.2, 11.4), (12.2, 10.2)],
                1.0), FACE_INK)
    c.out(Union(Rect(8.8, 11.0, 11.0, 12.6), Circle(9.9, 12.8, 1.1)), (240, 90, 100),
          ink=(130, 30, 30), w=c.ol * 0.7)


def sm_neutral(c):
    face(c)
    dot_eyes(c)
    c.fill(Line([(5.0, 10.8), (11.0, 10.8)], 1.1), FACE_INK)


class Turned:
    """Draws on a canvas with everything turned around the centre."""

    def __init__(self, canvas, angle):
        self.c, self.angle = canvas, angle
        self.ol, self.hi = canvas.ol, canvas.hi

    def fill(self, shape, colour, grow=0.0):
        self.c.fill(Rotate(shape, self.angle, 8, 8), colour, grow)

    def out(self, shape, colour, ink=None, w=None):
        self.c.out(Rotate(shape, self.angle, 8, 8), colour, ink, w)


def sm_rofl(c):
    t = Turned(c, -30)
    face(t)
    happy_eyes(t, y=6.0)
    open_mouth(t, top=8.2, r=4.4)
    tear = (90, 170, 255)
    t.out(drop(1.6, 9.0, 1.1), tear, ink=(30, 80, 170), w=c.ol * 0.7)
    t.out(drop(14.4, 9.0, 1.1), tear, ink=(30, 80, 170), w=c.ol * 0.7)


SMILEY_ICONS = [
    sm_smile, sm_sad, sm_wink, sm_tongue, sm_devil, sm_grin, sm_surprised, sm_cry, sm_kiss,
    sm_blush, sm_cool, sm_doubt, sm_sealed, sm_angel, sm_crazy, sm_neutral, sm_rofl,
]

# ---------------------------------------------------------------------------------------------
# Traffic (0 received, 1 sent), the unread-message envelope, the buttons.


def arrow_down(cx, top, bottom, half_shaft, half_head, head):
    return Polygon([(cx - half_shaft, top), (cx + half_shaft, top), (cx + half_shaft, bottom - head),
                    (cx + half_head, bottom - head), (cx, bottom), (cx - half_head, bottom - head),
                    (cx - half_shaft, bottom - head)])


def tr_received(c):
    green = (60, 200, 80)
    c.out(Rect(2.0, 12.6, 14.0, 14.8, 0.6), (150, 156, 170), ink=(40, 44, 56))
    c.out(arrow_down(8, 1.2, 12.0, 2.0, 5.2, 5.0), vertical(light(green, 0.4), green, 1, 12),
          ink=(10, 80, 20))


def tr_sent(c):
    orange = (250, 140, 30)
    c.out(Rect(2.0, 12.6, 14.0, 14.8, 0.6), (150, 156, 170), ink=(40, 44, 56))
    up = Rotate(arrow_down(8, 1.2, 12.0, 2.0, 5.2, 5.0), 180, 8, 6.6)
    c.out(up, vertical(light(orange, 0.4), orange, 1, 12), ink=(120, 50, 0))


TRAFFIC_ICONS = [tr_received, tr_sent]


def unread(c):
    lit = c.frame == 1
    paper = vertical((255, 250, 200), (255, 214, 60), 3, 13) if lit else vertical(
        (255, 255, 255), (214, 222, 236), 3, 13)
    ink = (120, 70, 0) if lit else (50, 60, 90)
    body = Rect(0.8, 3.4, 15.2, 13.2, 1.0)
    c.out(body, paper, ink=ink)
    fold = (200, 150, 20) if lit else (120, 130, 160)
    c.fill(Clip(Line([(1.6, 4.4), (8, 9.2), (14.4, 4.4)], 0.9), body), fold)
    c.fill(Clip(Line([(1.6, 12.4), (5.8, 8.2)], 0.7), body), fold)
    c.fill(Clip(Line([(14.4, 12.4), (10.2, 8.2)], 0.7), body), fold)
    if not lit:
        c.out(Circle(13.2, 3.6, 2.4), glossy((236, 40, 40), 13.2, 3.6, 2.4), ink=(110, 0, 0),
              w=c.ol * 0.8)


UNREAD_DELAYS = [60, 40]  # hundredths of a second: shown, then lit


def arrow_left(c):
    blue = (130, 190, 255)
    shape = Polygon([(2.4, 12), (11.4, 3.4), (11.4, 8.4), (21.2, 8.4), (21.2, 15.6), (11.4, 15.6),
                     (11.4, 20.6)])
    c.out(shape, vertical(light(blue, 0.7), blue, 3.4, 20.6), ink=(20, 50, 110))


def arrow_right(c):
    blue = (130, 190, 255)
    shape = Polygon([(21.6, 12), (12.6, 3.4), (12.6, 8.4), (2.8, 8.4), (2.8, 15.6), (12.6, 15.6),
                     (12.6, 20.6)])
    c.out(shape, vertical(light(blue, 0.7), blue, 3.4, 20.6), ink=(20, 50, 110))


def open_chat(c):
    ink = (30, 50, 90)
    bubble = Union(Rect(1.6, 3.0, 22.4, 16.4, 4.0), Polygon([(5.0, 15.0), (4.0, 21.6), (11.6, 16.0)]))
    c.out(bubble, vertical((255, 255, 255), (200, 220, 244), 3, 20), ink=ink)
    for k, right in enumerate((18.4, 15.0, 17.0)):
        y = 6.8 + k * 3.2
        c.fill(Line([(5.4, y), (right, y)], 1.4), (90, 120, 170))


def enter(c):
    green = (80, 210, 90)
    shape = Union(
        Line([(19.2, 3.4), (19.2, 14.0), (9.0, 14.0)], 3.4),
        Polygon([(2.6, 14.0), (10.6, 7.4), (10.6, 20.6)]),
    )
    c.out(shape, vertical(light(green, 0.55), green, 3, 20), ink=(10, 80, 20))


def check(c):
    green = (70, 200, 80)
    c.out(Line([(2.6, 8.6), (6.4, 12.6), (13.6, 3.6)], 2.6), vertical(light(green, 0.5), green, 3, 13),
          ink=(10, 80, 20))


def delete(c):
    ink = (40, 44, 56)
    metal = vertical((236, 240, 246), (150, 156, 170), 6, 22)
    body = Polygon([(4.6, 7.6), (19.4, 7.6), (18.0, 21.8), (6.0, 21.8)])
    c.group([
        (Rect(9.4, 2.2, 14.6, 5.6, 1.0), (200, 206, 216)),
        (Rect(2.8, 4.6, 21.2, 7.6, 1.0), metal),
        (body, metal),
    ], ink=ink)
    for x0, x1 in ((8.6, 9.2), (12.0, 12.0), (15.4, 14.8)):
        c.fill(Line([(x0, 10.2), (x1, 19.4)], 1.1), (120, 126, 140))
    c.out(Line([(14.6, 13.6), (21.6, 20.6)], 2.0), (230, 50, 40), ink=(110, 0, 0), w=c.ol * 0.7)
    c.out(Line([(21.6, 13.6), (14.6, 20.6)], 2.0), (230, 50, 40), ink=(110, 0, 0), w=c.ol * 0.7)


# ---------------------------------------------------------------------------------------------
# The program's logo (the about box): a speech bubble with a "Z" and a presence dot.

LOGO = 64  # design grid of the logo


def logo(c):
    ink = (14, 44, 84)
    w = c.ol * 2.0
    bubble = Union(Rect(3.0, 5.0, 57.0, 45.0, 12.0), Polygon([(12.0, 40.0), (7.0, 59.0), (29.0, 43.0)]))
    c.out(bubble, vertical((132, 210, 255), (26, 102, 204), 5, 52), ink=ink, w=w)
    # A soft highlight along the top of the bubble.
    c.fill(Clip(Rect(8.0, 8.0, 52.0, 20.0, 8.0), bubble), vertical((190, 232, 255), (122, 196, 250), 8, 20))
    zed = Polygon([(16.0, 12.0), (44.0, 12.0), (44.0, 18.5), (26.5, 32.5), (44.5, 32.5), (44.5, 39.0),
                   (15.5, 39.0), (15.5, 32.5), (33.0, 18.5), (16.0, 18.5)])
    c.out(zed, vertical((255, 255, 255), (222, 232, 246), 12, 39), ink=ink, w=w * 0.9)
    c.out(Circle(53.0, 50.0, 8.0), glossy(GREEN, 53.0, 50.0, 8.0), ink=(12, 70, 20), w=w)


# The program's icon on the desktop (menus, task bar, notifications) is the logo. Below 64
# pixels its outlines are widened to stay at least about a pixel wide, so the "Z" and the dot
# keep their edges at 16 pixels.

DESKTOP_ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def desktop_icon(size):
    ss = 6 if size <= 16 else (4 if size <= 32 else 3)
    canvas = Canvas(size, LOGO, ss)
    canvas.ol = max(canvas.ol, 0.6 * LOGO / size)
    logo(canvas)
    return canvas.pixels(soft=True)


def desktop_icons():
    """(file name, PNG data) of the desktop icon at every installed size."""
    return [("zavrik-%d.png" % size, png(desktop_icon(size))) for size in DESKTOP_ICON_SIZES]


# ---------------------------------------------------------------------------------------------
# The pictures the program asks for: resource id, file name, size in pixels, and what to draw.
# Where a skin entry has two ids the first is the high-resolution one (windows of 500 pixels
# and more), the second the normal one.

ICON, BUTTON = 16, 24  # design grid of icons and of buttons


def strip(name, draws, units=ICON):
    return ("strip", name, draws, units)


def still(name, draw, units=ICON):
    return ("strip", name, [draw], units)


def animation(name, draw, delays, units=ICON):
    return ("animation", name, (draw, delays), units)


def pictures():
    """(id, size in pixels, kind) for every built-in picture."""
    table = []

    def pair(high_id, normal_id, normal_size, item):
        table.append((high_id, normal_size * 2, item))
        table.append((normal_id, normal_size, item))

    pair(186, 185, 16, strip("status", STATUS_ICONS))
    pair(182, 183, 16, strip("xstatus", XSTATUS_ICONS))
    pair(177, 178, 16, animation("unread", unread, UNREAD_DELAYS))
    pair(175, 174, 16, strip("traffic", TRAFFIC_ICONS))
    pair(149, 132, 24, still("button-left", arrow_left, BUTTON))
    pair(150, 134, 24, still("button-right", arrow_right, BUTTON))
    pair(151, 133, 24, still("button-send", open_chat, BUTTON))
    pair(152, 135, 24, still("button-enter", enter, BUTTON))
    pair(196, 195, 16, still("button-check", check))
    pair(153, 142, 24, still("button-delete", delete, BUTTON))
    # Smileys: the first id is the normal strip here, the second the high-resolution one.
    table.append((187, 16, strip("smiles", SMILEY_ICONS)))
    table.append((188, 32, strip("smiles", SMILEY_ICONS)))
    # The logo of the about box: 64 pixels, and 128 on high-resolution screens.
    pair(211, 210, 64, still("logo", logo, LOGO))
    return table


def build(high_id_size_item):
    picture_id, size, (kind, name, what, units) = high_id_size_item
    if kind == "strip":
        images = [render(draw, size, units) for draw in what]
        data = gif(size * len(images), size, [hstrip(images)])
    else:
        draw, delays = what
        frames = [render(draw, size, units, frame) for frame in range(len(delays))]
        data = gif(size, size, frames, delays)
    suffix = "vga" if size > units else "qvga"
    return "%d-%s-%s.gif" % (picture_id, name, suffix), data


# ---------------------------------------------------------------------------------------------
# Preview: every written picture, cut into its icons, on the backgrounds of the built-in skins.

BACKGROUNDS = [(0, 0, 0), (255, 255, 255), (75, 158, 186)]


def preview(files, path, per_row=11, backgrounds=BACKGROUNDS):
    """One band per picture (a strip cut into its icons; normal pictures drawn 4 times, large
    ones twice as big), repeated on the background of each built-in skin."""
    gap = 6
    bands = []
    for name, data in files:
        width, height, frames = read_gif(data)
        scale = 2 if "-vga" in name else 4
        for rows, _ in frames:
            count = width // height if width % height == 0 else 1
            side = width // count
            icons = [[row[k * side : (k + 1) * side] for row in rows] for k in range(count)]
            bands.append((icons, side * scale, scale))
    panel_w = max(min(len(icons), per_row) * (cell + gap) for icons, cell, _ in bands) + gap
    total_h = gap + sum(
        ((len(icons) + per_row - 1) // per_row) * (cell + gap) + gap for icons, cell, _ in bands
    )
    sheet = []
    for bg in backgrounds:
        panel = [[bg + (255,)] * panel_w for _ in range(total_h)]
        y0 = gap
        for icons, cell, scale in bands:
            for k, icon in enumerate(icons):
                gx = gap + (k % per_row) * (cell + gap)
                gy = y0 + (k // per_row) * (cell + gap)
                for y, row in enumerate(icon):
                    for x, pixel in enumerate(row):
                        if pixel[3]:
                            for sy in range(scale):
                                line = panel[gy + y * scale + sy]
                                line[gx + x * scale : gx + (x + 1) * scale] = [pixel] * scale
            y0 += ((len(icons) + per_row - 1) // per_row) * (cell + gap) + gap
        sheet.append(panel)
    rows = [sum((panel[y] + [(128, 128, 128, 255)] * 2 for panel in sheet), []) for y in range(total_h)]
    with open(path, "wb") as out:
        out.write(png(rows))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.normpath(os.path.join(here, "..", ".."))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", default=os.path.join(root, "media", "resources"))
    parser.add_argument("--preview", help="also write a preview sheet (PNG) here")
    parser.add_argument("--icons", default=os.path.join(root, "desktop", "icons"),
                        help="where the desktop icons (PNG) go")
    parser.add_argument("--only", help="only the pictures of this name (for example status, "
                        "or icons for the desktop icons)")
    args = parser.parse_args()
    if not args.only or args.only == "icons":
        for name, data in desktop_icons():
            with open(os.path.join(args.icons, name), "wb") as out:
                out.write(data)
            print("%-28s %6d bytes" % (name, len(data)))
        if args.only:
            return 0
    files = []
    for entry in pictures():
        if args.only and args.only != entry[2][1]:
            continue
        name, data = build(entry)
        files.append((name, data))
        with open(os.path.join(args.out, name), "wb") as out:
            out.write(data)
        width, height = struct.unpack("<HH", data[6:10])
        print("%-28s %4dx%-3d %6d bytes" % (name, width, height, len(data)))
    if args.preview:
        preview(files, args.preview)


if __name__ == "__main__":
    sys.exit(main())

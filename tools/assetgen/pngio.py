"""Minimal PNG reading and writing (8-bit RGBA, grey, RGB and palette), standard library only."""
import struct
import zlib


class Image:
    """An RGBA image: pixels is a bytearray of w * h * 4 bytes, rows top to bottom."""

    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w = w
        self.h = h
        if len(fill) == 3:
            fill = (fill[0], fill[1], fill[2], 255)
        self.px = bytearray(bytes(fill) * (w * h))

    def get(self, x, y):
        i = (y * self.w + x) * 4
        return tuple(self.px[i:i + 4])

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            if len(c) == 3:
                c = (c[0], c[1], c[2], 255)
            i = (y * self.w + x) * 4
            self.px[i:i + 4] = bytes(c)

    def blend(self, x, y, c):
        """Source-over blend of colour c (r, g, b, a) onto pixel (x, y)."""
        if not (0 <= x < self.w and 0 <= y < self.h):
            return
        a = c[3] if len(c) == 4 else 255
        if a >= 255:
            self.set(x, y, c)
            return
        if a <= 0:
            return
        d = self.get(x, y)
        da = d[3]
        oa = a + da * (255 - a) // 255
        if oa == 0:
            return
        out = [(c[k] * a + d[k] * da * (255 - a) // 255) // oa for k in range(3)]
        self.set(x, y, (out[0], out[1], out[2], oa))

    def _span(self, x0, w):
        """The part [a, b) of columns x0 .. x0 + w - 1 that lies inside the image."""
        return max(0, x0), min(self.w, x0 + w)

    def crop(self, x0, y0, w, h):
        out = Image(w, h)
        a, b = self._span(x0, w)
        if a >= b:
            return out
        for y in range(h):
            sy = y0 + y
            if 0 <= sy < self.h:
                src = (sy * self.w + a) * 4
                dst = (y * w + a - x0) * 4
                out.px[dst:dst + (b - a) * 4] = self.px[src:src + (b - a) * 4]
        return out

    def paste(self, src, x0, y0, alpha=True):
        a, b = self._span(x0, src.w)
        for y in range(src.h):
            dy = y0 + y
            if not (0 <= dy < self.h) or a >= b:
                continue
            row = (y * src.w + a - x0) * 4
            if not alpha:
                dst = (dy * self.w + a) * 4
                self.px[dst:dst + (b - a) * 4] = src.px[row:row + (b - a) * 4]
                continue
            for x in range(a, b):
                i = row + (x - a) * 4
                alpha_byte = src.px[i + 3]
                if alpha_byte == 0:
                    continue
                if alpha_byte == 255:
                    d = (dy * self.w + x) * 4
                    self.px[d:d + 4] = src.px[i:i + 4]
                else:
                    self.blend(x, dy, tuple(src.px[i:i + 4]))


def write_png(path, img):
    raw = bytearray()
    stride = img.w * 4
    for y in range(img.h):
        raw.append(0)
        raw += img.px[y * stride:(y + 1) * stride]

    def chunk(tag, data):
        c = tag + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", img.w, img.h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


class PngError(Exception):
    pass


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


_decoded = {}


def read_png(path):
    """Decodes a non-interlaced 8-bit PNG into an Image; raises PngError on anything else.
    Decoded images are remembered by file content, so checking many copies of one tree decodes
    each distinct file once; callers must not modify the returned image."""
    with open(path, "rb") as f:
        data = f.read()
    key = hash(data)
    hit = _decoded.get(key)
    if hit is not None and hit[0] == data:
        return hit[1]
    image = _decode_png(path, data)
    _decoded[key] = (data, image)
    return image


def _decode_png(path, data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise PngError("%s: not a PNG file" % path)
    pos = 8
    idat = bytearray()
    palette = b""
    trns = b""
    hdr = None
    while pos < len(data):
        if pos + 8 > len(data):
            raise PngError("%s: truncated chunk" % path)
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        tag = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        crc = data[pos + 8 + length:pos + 12 + length]
        if len(body) != length or len(crc) != 4:
            raise PngError("%s: truncated chunk" % path)
        if struct.unpack(">I", crc)[0] != zlib.crc32(tag + body) & 0xFFFFFFFF:
            raise PngError("%s: bad CRC in %r" % (path, tag))
        if tag == b"IHDR":
            hdr = struct.unpack(">IIBBBBB", body)
        elif tag == b"PLTE":
            palette = body
        elif tag == b"tRNS":
            trns = body
        elif tag == b"IDAT":
            idat += body
        elif tag == b"IEND":
            break
        pos += 12 + length
    if hdr is None:
        raise PngError("%s: no IHDR" % path)
    w, h, depth, ctype, _, _, interlace = hdr
    if depth != 8 or interlace != 0 or ctype not in (0, 2, 3, 4, 6):
        raise PngError("%s: unsupported PNG layout" % path)
    bpp = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    try:
        raw = zlib.decompress(bytes(idat))
    except zlib.error as e:
        raise PngError("%s: %s" % (path, e))
    stride = w * bpp
    if len(raw) != h * (stride + 1):
        raise PngError("%s: image data size mismatch" % path)
    img = Image(w, h)
    prev = bytearray(stride)
    for y in range(h):
        ft = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ft == 1:
                line[i] = (line[i] + a) & 255
            elif ft == 2:
                line[i] = (line[i] + b) & 255
            elif ft == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ft == 4:
                line[i] = (line[i] + _paeth(a, b, c)) & 255
            elif ft != 0:
                raise PngError("%s: bad filter type" % path)
        for x in range(w):
            p = line[x * bpp:(x + 1) * bpp]
            if ctype == 6:
                c = tuple(p)
            elif ctype == 2:
                c = (p[0], p[1], p[2], 255)
            elif ctype == 0:
                c = (p[0], p[0], p[0], 255)
            elif ctype == 4:
                c = (p[0], p[0], p[0], p[1])
            else:
                k = p[0]
                if 3 * k + 3 > len(palette):
                    raise PngError("%s: palette index out of range" % path)
                al = trns[k] if k < len(trns) else 255
                c = (palette[3 * k], palette[3 * k + 1], palette[3 * k + 2], al)
            img.set(x, y, c)
        prev = line
    return img

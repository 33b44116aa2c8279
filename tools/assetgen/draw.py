"""Small raster helpers for drawing the editor's pixel art."""
import math
from pngio import Image


def rect(img, x0, y0, x1, y1, c):
    """Fills the rectangle from (x0, y0) to (x1, y1), both included."""
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            img.blend(x, y, c)


def frame_rect(img, x0, y0, x1, y1, c):
    for x in range(x0, x1 + 1):
        img.blend(x, y0, c)
        img.blend(x, y1, c)
    for y in range(y0 + 1, y1):
        img.blend(x0, y, c)
        img.blend(x1, y, c)


def line(img, x0, y0, x1, y1, c):
    dx, dy = abs(x1 - x0), -abs(y1 - y0)
    sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
    err = dx + dy
    while True:
        img.blend(x0, y0, c)
        if x0 == x1 and y0 == y1:
            return
        e2 = 2 * err
        if e2 >= dy:
            err += dy
            x0 += sx
        if e2 <= dx:
            err += dx
            y0 += sy


def disc(img, cx, cy, r, c):
    """Fills the disc of radius r around (cx, cy); cx, cy may be half-integers."""
    for y in range(int(cy - r - 1), int(cy + r + 2)):
        for x in range(int(cx - r - 1), int(cx + r + 2)):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                img.blend(x, y, c)


def ellipse(img, cx, cy, rx, ry, c):
    for y in range(int(cy - ry - 1), int(cy + ry + 2)):
        for x in range(int(cx - rx - 1), int(cx + rx + 2)):
            if ((x - cx) / max(rx, 0.01)) ** 2 + ((y - cy) / max(ry, 0.01)) ** 2 <= 1.0:
                img.blend(x, y, c)


def ring(img, cx, cy, r, c, width=1.0):
    for y in range(int(cy - r - 2), int(cy + r + 3)):
        for x in range(int(cx - r - 2), int(cx + r + 3)):
            d = math.hypot(x - cx, y - cy)
            if r - width < d <= r:
                img.blend(x, y, c)


def polygon(img, pts, c):
    """Fills a polygon by pixel centres (even-odd rule)."""
    ys = [p[1] for p in pts]
    for y in range(int(min(ys)) - 1, int(max(ys)) + 2):
        yc = y + 0.5
        xs = []
        n = len(pts)
        for i in range(n):
            (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % n]
            if (ya <= yc < yb) or (yb <= yc < ya):
                xs.append(xa + (yc - ya) * (xb - xa) / (yb - ya))
        xs.sort()
        for k in range(0, len(xs) - 1, 2):
            for x in range(int(math.ceil(xs[k] - 0.5)), int(math.floor(xs[k + 1] - 0.5)) + 1):
                img.blend(x, y, c)


def outline(img, c, inner=False):
    """Draws colour c around every opaque region of img (outside it, or on its rim when inner)."""
    w, h = img.w, img.h
    solid = [[img.get(x, y)[3] > 0 for x in range(w)] for y in range(h)]
    for y in range(h):
        for x in range(w):
            near = False
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                nx, ny = x + dx, y + dy
                s = 0 <= nx < w and 0 <= ny < h and solid[ny][nx]
                if inner and solid[y][x] and not s:
                    near = True
                if not inner and not solid[y][x] and s:
                    near = True
            if near:
                img.set(x, y, c)


def pattern(img, x0, y0, rows, colours):
    """Draws a pixel pattern: rows of characters, each mapped through colours (others clear)."""
    for dy, r in enumerate(rows):
        for dx, ch in enumerate(r):
            if ch in colours:
                img.blend(x0 + dx, y0 + dy, colours[ch])


def strip(frames):
    """Lays frames of one size side by side into one image."""
    w, h = frames[0].w, frames[0].h
    out = Image(w * len(frames), h)
    for i, f in enumerate(frames):
        assert f.w == w and f.h == h
        out.paste(f, i * w, 0, alpha=False)
    return out


def hashn(*v):
    """A small deterministic hash of integers, 0 to 65535."""
    x = 2166136261
    for k in v:
        x = ((x ^ (k & 0xFFFFFFFF)) * 16777619) & 0xFFFFFFFF
    x ^= x >> 13
    x = (x * 0x5BD1E995) & 0xFFFFFFFF
    x ^= x >> 15
    return x & 0xFFFF

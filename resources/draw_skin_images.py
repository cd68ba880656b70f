#!/usr/bin/env python3
"""Draws every image of the skin (1x, and 2x where the windows use one) into themes/default/.

The shapes are signed-distance fields evaluated per pixel with one pixel of anti-aliasing, so the
script needs nothing beyond the standard library. Run it after changing a colour or shape and commit
the PNGs it writes:

  resources/draw_skin_images.py
"""
import math
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "themes", "default")

GREEN = (0x19, 0xCC, 0x77)
GREEN_HOT = (0x2D, 0xD9, 0x87)
GREEN_PUSH = (0x13, 0xBC, 0x6C)
GREEN_OFF = (0xA9, 0xE6, 0xC9)
ORANGE = (0xFF, 0x99, 0x2B)
GRAY = (0x99, 0x99, 0x99)
DARK = (0x33, 0x33, 0x33)
LIGHT = (0xCC, 0xCC, 0xCC)
BORDER = (0xE5, 0xE5, 0xE5)
WHITE = (0xFF, 0xFF, 0xFF)


class Image:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]  # straight RGBA, 0..1

    def blend(self, x, y, rgb, alpha):
        if alpha <= 0:
            return
        p = self.px[y * self.w + x]
        a = alpha + p[3] * (1 - alpha)
        if a <= 0:
            return
        for i in range(3):
            p[i] = (rgb[i] / 255.0 * alpha + p[i] * p[3] * (1 - alpha)) / a
        p[3] = a

    def shape(self, sdf, rgb, opacity=1.0, bbox=None):
        """Fills where sdf(x, y) < 0 (pixel centres), anti-aliased over one pixel."""
        x0, y0, x1, y1 = bbox or (0, 0, self.w, self.h)
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                d = sdf(x + 0.5, y + 0.5)
                cov = min(1.0, max(0.0, 0.5 - d))
                if cov > 0:
                    self.blend(x, y, rgb, cov * opacity)

    def gradient(self, fn):
        for y in range(self.h):
            for x in range(self.w):
                rgb, a = fn(x + 0.5, y + 0.5)
                self.blend(x, y, rgb, a)

    def save(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        rows = bytearray()
        for y in range(self.h):
            rows.append(0)
            for x in range(self.w):
                p = self.px[y * self.w + x]
                rows += bytes(max(0, min(255, int(round(v * 255)))) for v in p)
        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


def rrect(x0, y0, x1, y1, r):
    cx, cy, hw, hh = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2
    def f(x, y):
        qx, qy = abs(x - cx) - hw + r, abs(y - cy) - hh + r
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return f


def ring(sdf, width):
    return lambda x, y: abs(sdf(x, y) + width / 2) - width / 2


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def segment(ax, ay, bx, by, r):
    def f(x, y):
        px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - dx * t, py - dy * t) - r
    return f


def union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


# --- setup window -------------------------------------------------------------------------------

def background():
    img = Image(600, 418)
    top, bottom = (0xE6, 0xF8, 0xEF), WHITE
    img.gradient(lambda x, y: (mix(top, bottom, min(1.0, y / 260.0) ** 0.8), 1.0))
    img.shape(circle(560, -30, 150), GREEN, 0.05, (380, 0, 600, 130))
    img.shape(circle(10, 175, 78), GREEN, 0.03, (0, 90, 95, 260))
    return img


def logo(s):
    n = 41 * s
    img = Image(n, n)
    img.gradient(lambda x, y: (mix(GREEN_HOT, GREEN_PUSH, (x + y) / (2 * n)),
                               min(1.0, max(0.0, 0.5 - rrect(0, 0, n, n, 9 * s)(x, y)))))
    page = rrect(12 * s, 8 * s, 29 * s, 33 * s, 2.5 * s)
    img.shape(page, WHITE)
    for i, w in enumerate((11, 11, 7)):
        img.shape(segment(16 * s, (17 + 5 * i) * s, (16 + w - 2) * s, (17 + 5 * i) * s, 1.1 * s), GREEN)
    return img


def browse(s, state):
    n = 28 * s
    img = Image(n, n)
    fill = {1: WHITE, 2: (0xF3, 0xFC, 0xF8), 3: (0xE3, 0xF7, 0xEE), 4: (0xF7, 0xF7, 0xF7)}[state]
    ink = {1: GRAY, 2: GREEN, 3: GREEN_PUSH, 4: LIGHT}[state]
    img.shape(rrect(0, 0, n, n, 0), fill)
    img.shape(ring(rrect(0, 0, n, n, 0), s), BORDER)
    body = union(rrect(7 * s, 10 * s, 21 * s, 20 * s, 1.5 * s), rrect(7 * s, 8 * s, 13 * s, 12 * s, 1.2 * s))
    img.shape(ring(body, 1.4 * s), ink)
    img.shape(segment(7.7 * s, 12.6 * s, 20.3 * s, 12.6 * s, 0.7 * s), ink)
    return img


def tips():
    img = Image(26, 26)
    img.shape(rrect(0, 0, 26, 26, 6), (0xFF, 0xF5, 0xEA))
    img.shape(ring(rrect(0, 0, 26, 26, 6), 1), (0xFF, 0xD6, 0xAA))
    return img


def warn(size):
    img = Image(size, size)
    k = size / 24.0
    img.shape(circle(size / 2, size / 2, size / 2 - 0.5 * k), ORANGE)
    img.shape(segment(size / 2, 6.5 * k, size / 2, 13.5 * k, 1.4 * k), WHITE)
    img.shape(circle(size / 2, 17.5 * k, 1.5 * k), WHITE)
    return img


def success(size):
    img = Image(size, size)
    k = size / 24.0
    img.shape(circle(size / 2, size / 2, size / 2 - 0.5 * k), GREEN)
    img.shape(union(segment(7 * k, 12.5 * k, 10.5 * k, 16 * k, 1.3 * k),
                    segment(10.5 * k, 16 * k, 17 * k, 8.5 * k, 1.3 * k)), WHITE)
    return img


# --- title-bar and other buttons ------------------------------------------------------------------

def title_button(s, state, glyph):
    n = 24 * s
    img = Image(n, n)
    if state in (2, 3):
        bg = (0x00, 0x00, 0x00)
        img.shape(circle(n / 2, n / 2, 11 * s), bg, 0.06 if state == 2 else 0.12)
    ink = {1: GRAY, 2: DARK, 3: DARK, 4: LIGHT}[state]
    c, r = n / 2, 1.0 * s
    if glyph == "min":
        img.shape(segment(c - 5 * s, c, c + 5 * s, c, r * 0.8), ink)
    else:
        d = 4.5 * s
        img.shape(union(segment(c - d, c - d, c + d, c + d, r * 0.8), segment(c - d, c + d, c + d, c - d, r * 0.8)), ink)
    return img


def filled_button(w, h, state, colours, border=None):
    img = Image(w, h)
    img.shape(rrect(0, 0, w, h, 3), colours[state - 1])
    if border:
        img.shape(ring(rrect(0, 0, w, h, 3), 1), border)
    return img


# --- check boxes ----------------------------------------------------------------------------------

def checkbox(size, state):
    """01-04 unselected normal/hot/pushed/disabled, 05-08 selected; 09-12 repeat 01-04."""
    img = Image(size, size)
    k = size / 16.0
    selected = 5 <= state <= 8
    base = (state - 1) % 4
    box = rrect(0.5 * k, 0.5 * k, size - 0.5 * k, size - 0.5 * k, 3 * k)
    if selected:
        fill = (GREEN, GREEN_HOT, GREEN_PUSH, GREEN_OFF)[base]
        img.shape(box, fill)
        img.shape(union(segment(4.2 * k, 8.3 * k, 6.8 * k, 10.9 * k, 1.05 * k),
                        segment(6.8 * k, 10.9 * k, 11.8 * k, 5.3 * k, 1.05 * k)), WHITE)
    else:
        img.shape(box, WHITE if base != 3 else (0xF5, 0xF5, 0xF5))
        edge = ((0xC4, 0xC4, 0xC4), GREEN, GREEN_PUSH, (0xE0, 0xE0, 0xE0))[base]
        img.shape(ring(box, max(1.0, 1.0 * k)), edge)
    return img


# --- progress and shadow --------------------------------------------------------------------------

def bar(w, h, rgb_left, rgb_right):
    img = Image(w, h)
    img.gradient(lambda x, y: (mix(rgb_left, rgb_right, x / w), 1.0))
    return img


def shadow():
    w, h = 210, 143
    left, top, right, bottom = 5, 3, 5, 7
    inner = rrect(left, top, w - right, h - bottom, 1)
    img = Image(w, h)
    def f(x, y):
        d = inner(x, y)
        if d <= 0:
            return (0, 0, 0), 0.0
        t = max(0.0, 1.0 - d / 6.0)
        return (0, 0, 0), 0.22 * t * t
    img.gradient(f)
    return img


def icon(path):
    """The setup's icon (the logo): 16, 32 and 48 pixels as bitmaps, which every Windows reads, and
    256 pixels as PNG for the systems that show large icons."""
    entries = []
    for size in (16, 32, 48, 256):
        n = size
        img = Image(n, n)
        k = n / 41.0
        img.gradient(lambda x, y: (mix(GREEN_HOT, GREEN_PUSH, (x + y) / (2 * n)),
                                   min(1.0, max(0.0, 0.5 - rrect(0, 0, n, n, 9 * k)(x, y)))))
        img.shape(rrect(12 * k, 8 * k, 29 * k, 33 * k, 2.5 * k), WHITE)
        for i, w in enumerate((11, 11, 7)):
            img.shape(segment(16 * k, (17 + 5 * i) * k, (16 + w - 2) * k, (17 + 5 * i) * k, max(0.6, 1.1 * k)), GREEN)
        if size == 256:
            tmp = path + ".png.tmp"
            img.save(tmp)
            with open(tmp, "rb") as f:
                data = f.read()
            os.remove(tmp)
        else:
            xor = bytearray()
            for y in reversed(range(n)):
                for x in range(n):
                    r, g, b, a = (max(0, min(255, int(round(v * 255)))) for v in img.px[y * n + x])
                    xor += bytes((b, g, r, a))
            mask_row = ((n + 31) // 32) * 4
            data = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(xor), 0, 0, 0, 0) + bytes(xor)
            data += bytes(mask_row * n)
        entries.append((size, data))
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for size, data in entries:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(d for _, d in entries))


def main():
    out = lambda rel: os.path.join(ROOT, rel)
    background().save(out("SetupWnd/bk.png"))
    tips().save(out("SetupWnd/tips.png"))
    for s, prefix in ((1, ""), (2, "2x/")):
        logo(s).save(out("SetupWnd/%slogo.png" % prefix))
        warn(14 * s).save(out("SetupWnd/%swarn.png" % prefix))
        for state in range(1, 5):
            browse(s, state).save(out("SetupWnd/%sbrowse_%02d.png" % (prefix, state)))
        warn(24 * s).save(out("MessageWnd/%swarn.png" % prefix))
        success(24 * s).save(out("MessageWnd/%ssuccess.png" % prefix))
        for state in range(1, 5):
            title_button(s, state, "min").save(out("public/button/%smin_%02d.png" % (prefix, state)))
            title_button(s, state, "close").save(out("public/button/%sclose_%02d.png" % (prefix, state)))
        for state in range(1, 13):
            checkbox(12 * s, state).save(out("public/checkbox/%scheckboxl_%02d.png" % (prefix, state)))
            checkbox(16 * s, state).save(out("public/checkbox/%scheckbox_%02d.png" % (prefix, state)))
    greens = (GREEN, GREEN_HOT, GREEN_PUSH, GREEN_OFF)
    grays = ((0xFA, 0xF9, 0xFA), WHITE, WHITE, (0xF2, 0xF2, 0xF2))
    for state in range(1, 5):
        filled_button(64, 24, state, (WHITE,) * 4, BORDER).save(out("public/button/border_%02d.png" % state))
        filled_button(120, 40, state, grays, BORDER).save(out("public/button/gray_%02d.png" % state))
        filled_button(120, 40, state, greens).save(out("public/button/green_%02d.png" % state))
    bar(420, 3, (0xE6, 0xEA, 0xED), (0xE6, 0xEA, 0xED)).save(out("public/progress/progress_green_bg.png"))
    bar(480, 4, GREEN_HOT, GREEN_PUSH).save(out("public/progress/progress_green_fg.png"))
    shadow().save(out("shadow/bk_shadow.png"))
    icon(os.path.join(os.path.dirname(ROOT), "..", "setup.ico"))


if __name__ == "__main__":
    main()

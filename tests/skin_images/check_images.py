"""Reads the images a program carries with Pillow and ImageMagick's identify and
checks what the windows rely on. Arguments: a manifest, one image a line,
    <file> <png|bitmap|icon> <width> <height> <frames> <key: none|magenta> <states: 0|1>
and the file to write the faults to, one a line. Exits 1 when there is any."""
import subprocess
import sys

from PIL import Image

MAGENTA = (255, 0, 255)
faults = []


def fault(name, what):
    faults.append("%s: %s" % (name, what))


def frame_stats(img, frame, frames, kind):
    """Mean luminance and colourfulness of a frame as drawn over a mid-grey
    surface (see-through pixels show the grey)."""
    w = img.width // frames
    lum = chroma = 0.0
    for y in range(img.height):
        for x in range(frame * w, (frame + 1) * w):
            p = img.getpixel((x, y))
            if kind == "bitmap":
                a = 0.0 if p[:3] == MAGENTA else 1.0
            else:
                a = p[3] / 255.0
            r, g, b = (a * c + (1 - a) * 128 for c in p[:3])
            lum += 0.299 * r + 0.587 * g + 0.114 * b
            chroma += max(r, g, b) - min(r, g, b)
    n = float(w * img.height)
    return lum / n, chroma / n


def frame_difference(img, a, b, frames):
    w = img.width // frames
    total = 0
    for y in range(img.height):
        for x in range(w):
            pa, pb = img.getpixel((a * w + x, y)), img.getpixel((b * w + x, y))
            total += sum(abs(u - v) for u, v in zip(pa, pb))
    return total / float(w * img.height * len(img.getpixel((0, 0))))


def check(name, kind, width, height, frames, key, states):
    img = Image.open(name)
    img.load()
    if img.size != (width, height):
        fault(name, "size %dx%d, wanted %dx%d" % (img.size + (width, height)))
        return
    if kind == "bitmap":
        if img.format != "BMP" or img.mode != "RGB":
            fault(name, "a bitmap must be a 24-bit BMP, is %s %s" % (img.format, img.mode))
            return
        magenta = sum(1 for p in img.getdata() if p == MAGENTA)
        if key == "none" and magenta:
            fault(name, "%d magenta pixels in an image drawn without the key" % magenta)
        if key == "magenta" and not magenta:
            fault(name, "a keyed image with no see-through (magenta) pixel")
    else:
        if img.format != "PNG" or img.mode != "RGBA":
            fault(name, "must be a PNG with alpha, is %s %s" % (img.format, img.mode))
            return
        alphas = set(p[3] for p in img.getdata())
        if not any(0 < a < 255 for a in alphas):
            fault(name, "no half-transparent pixel: edges are not soft")
    if not states:
        return
    stats = [frame_stats(img, f, frames, kind) for f in range(frames)]
    for f in range(1, frames):
        if frame_difference(img, 0, f, frames) < 2.0:
            fault(name, "frame %d looks like frame 0" % f)
    (l0, c0), (l1, _), (l2, _), (_, c3) = stats[:4]
    if not l1 > l0:
        fault(name, "hover (%.1f) is not lighter than normal (%.1f)" % (l1, l0))
    if not l2 < l0:
        fault(name, "pressed (%.1f) is not darker than normal (%.1f)" % (l2, l0))
    if not (c3 <= 0.6 * c0 or c3 <= 10):
        fault(name, "inactive is not grey (colourfulness %.1f against %.1f)" % (c3, c0))


def identify(rows):
    """ImageMagick's own reading: size, channels and depth of every file."""
    out = subprocess.run(["identify", "-format", "%f|%w|%h|%[channels]|%z\n"] + [r[0] for r in rows],
                         capture_output=True, text=True)
    if out.returncode != 0:
        fault("identify", out.stderr.strip())
        return
    seen = {}
    for line in out.stdout.splitlines():
        f = line.split("|")
        seen[f[0]] = f[1:]
    for r in rows:
        base = r[0].rsplit("/", 1)[-1]
        if base not in seen:
            fault(r[0], "identify did not read it")
            continue
        w, h, channels, depth = seen[base]
        if (int(w), int(h)) != (int(r[2]), int(r[3])):
            fault(r[0], "identify reads %sx%s" % (w, h))
        wanted = "srgb" if r[1] == "bitmap" else "srgba"
        if channels != wanted or depth != "8":
            fault(r[0], "identify reads %s at %s bits, wanted %s at 8" % (channels, depth, wanted))


rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
for f in rows:
    check(f[0], f[1], int(f[2]), int(f[3]), int(f[4]), f[5], f[6] == "1")
identify(rows)
with open(sys.argv[2], "w") as report:
    for line in faults:
        report.write(line + "\n")
sys.exit(1 if faults else 0)

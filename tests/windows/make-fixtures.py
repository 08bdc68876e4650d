#!/usr/bin/python3
# Writes tests/windows/fixtures/: small pictures of every format the core reads, and
# damaged ones, for compare-outputs.sh (the Windows program against the Linux one).
# The files are kept in the project; this script says how they were made (Pillow 9,
# Debian 12's python3-pil):  /usr/bin/python3 tests/windows/make-fixtures.py
import io
import os
import struct

from PIL import Image

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
os.makedirs(out, exist_ok=True)


def picture(mode, w, h, alpha=False):
    p = Image.new(mode, (w, h))
    for y in range(h):
        for x in range(w):
            v = (x * 37 + y * 91) % 256
            if mode in ("1",):
                p.putpixel((x, y), (x + y) % 2)
            elif mode in ("L", "P"):
                p.putpixel((x, y), v)
            elif mode == "I;16":
                p.putpixel((x, y), v * 257 + x)
            elif mode == "RGB":
                p.putpixel((x, y), (v, (v * 3) % 256, 255 - v))
            elif mode == "RGBA":
                p.putpixel((x, y), (v, (v * 3) % 256, 255 - v, (x * 60 + 30) % 256))
    return p


def save(name, p, **options):
    p.save(os.path.join(out, name), **options)


def bytes_of(p, **options):
    b = io.BytesIO()
    p.save(b, **options)
    return b.getvalue()


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


save("grey.png", picture("L", 5, 3))
save("colour.png", picture("RGB", 4, 4))
save("alpha.png", picture("RGBA", 3, 5))
save("deep.png", picture("I;16", 4, 2))
save("palette.png", picture("RGB", 6, 2).convert("P", palette=Image.ADAPTIVE, colors=8))
save("interlaced.png", picture("RGB", 9, 7), interlace=1)
save("grey.gif", picture("L", 5, 3).convert("P"))
frames = [picture("RGB", 4, 3).convert("P"), picture("L", 4, 3).convert("P")]
frames[0].save(os.path.join(out, "animated.gif"), save_all=True, append_images=frames[1:], duration=100)
save("colour.jpg", picture("RGB", 17, 9), quality=90)
save("grey.jpg", picture("L", 8, 8), quality=75)
save("progressive.jpg", picture("RGB", 12, 5), quality=80, progressive=True)
save("deflate.tif", picture("RGB", 5, 4), compression="tiff_adobe_deflate")
save("lzw.tif", picture("L", 6, 3), compression="tiff_lzw")
save("packbits.tif", picture("RGBA", 3, 3), compression="packbits")
save("jpeg.tif", picture("RGB", 16, 8), compression="jpeg")
save("deep.tif", picture("I;16", 3, 2))
save("bilevel.tif", picture("1", 9, 2), compression="group4")
save("lossless.webp", picture("RGBA", 5, 3), lossless=True)
save("lossy.webp", picture("RGB", 8, 6), quality=80)
save("colour.bmp", picture("RGB", 5, 3))
save("palette.bmp", picture("L", 3, 3).convert("P"))
save("bilevel.pbm", picture("1", 10, 3))
save("grey.pgm", picture("L", 4, 3))
save("colour.ppm", picture("RGB", 3, 2))
write("text.ppm", b"P3\n2 2\n255\n255 0 0  0 255 0\n0 0 255  9 9 9\n")
save("colour.tga", picture("RGB", 4, 3))
save("alpha_rle.tga", picture("RGBA", 5, 2), compression="tga_rle")
save("icon.ico", picture("RGBA", 16, 16), sizes=[(16, 16)])
save("bits.xbm", picture("1", 11, 3))
write("colours.xpm", b'/* XPM */\nstatic char *p[] = {\n"3 2 2 1",\n"a c #ff0000",\n"b c blue",\n'
      b'"aba",\n"bab"};\n')

# Damaged files: cut short, or not the format their start says.
for name in ("colour.png", "colour.jpg", "grey.gif", "deflate.tif", "lossless.webp", "colour.bmp"):
    with open(os.path.join(out, name), "rb") as f:
        data = f.read()
    stem, ext = os.path.splitext(name)
    write("cut_" + stem + ext, data[: max(12, len(data) * 2 // 3)])
write("empty.png", b"")
write("words.bmp", b"these are not the bytes of a picture\n")
write("huge.gif", b"GIF89a" + struct.pack("<HH", 65535, 65535) + b"\x00\x00\x00" + b"\x3b")

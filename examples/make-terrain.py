#!/usr/bin/env python3
"""Writes the terrain examples from the hills of make-heightmap.py (100 x 80 pixels):

  examples/hills16.png  a 16-bit grey height map (0 to 65535), standard library only;
  examples/dem.tif      an elevation model as a GeoTIFF: signed 16-bit heights in metres
                        (312 to 2752), a lake of nodata (-32768, GDAL_NODATA) in the
                        south-west; needs GDAL's Python module (Debian: python3-gdal).

Deterministic.   /usr/bin/python3 examples/make-terrain.py [FOLDER]
"""

import os
import runpy
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
# The hills of make-heightmap.py, its functions and sizes read from it (not run as a script).
_hills = runpy.run_path(os.path.join(HERE, "make-heightmap.py"))
WIDTH, HEIGHT, height = _hills["WIDTH"], _hills["HEIGHT"], _hills["height"]
NODATA = -32768


def levels():
    """The hills as fractions 0 to 1, top row first."""
    values = [[height(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    lo = min(min(row) for row in values)
    hi = max(max(row) for row in values)
    return [[(v - lo) / (hi - lo) for v in row] for row in values]


def write_png16(path, rows):
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter type: none
        for v in row:
            raw.extend(struct.pack(">H", int(round(v * 65535))))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 16, 0, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                + chunk(b"IEND", b""))


def write_dem(path, rows):
    from osgeo import gdal

    gdal.UseExceptions()
    driver = gdal.GetDriverByName("GTiff")
    dem = driver.Create(path, WIDTH, HEIGHT, 1, gdal.GDT_Int16, ["COMPRESS=DEFLATE"])
    # 30 m pixels; the corner's coordinates are made up.
    dem.SetGeoTransform((500000.0, 30.0, 0.0, 5200000.0, 0.0, -30.0))
    band = dem.GetRasterBand(1)
    band.SetNoDataValue(NODATA)
    for y, row in enumerate(rows):
        metres = []
        for x, v in enumerate(row):
            lake = (x - 14) ** 2 + (y - 70) ** 2 < 30
            metres.append(NODATA if lake else int(round(312 + v * 2440)))
        band.WriteRaster(0, y, WIDTH, 1, struct.pack("<%dh" % WIDTH, *metres))
    dem.FlushCache()
    dem = None


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    rows = levels()
    write_png16(os.path.join(folder, "hills16.png"), rows)
    write_dem(os.path.join(folder, "dem.tif"), rows)


if __name__ == "__main__":
    main()

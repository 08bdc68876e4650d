/* libtiff decoding a TIFF file alone, strip by strip (or tile by tile) into one buffer:
 * the library's share of the bound that bench/tiff_bound.sh measures a conversion
 * against. Prints a checksum of the decoded bytes, so that nothing is left out. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <tiffio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: tiff_bound FILE.tif\n");
        return 2;
    }
    TIFF* tif = TIFFOpen(argv[1], "r");
    if (!tif) return 1;
    const int tiled = TIFFIsTiled(tif);
    const uint32_t n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const tmsize_t size = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    uint8_t* buffer = malloc((size_t)size);
    if (!buffer) return 1;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, i, buffer, size)
                                   : TIFFReadEncodedStrip(tif, i, buffer, size);
        if (got < 0) return 1;
        for (tmsize_t k = 0; k < got; k += 4096) sum += buffer[k];
    }
    printf("%llu\n", (unsigned long long)sum);
    free(buffer);
    TIFFClose(tif);
    return 0;
}

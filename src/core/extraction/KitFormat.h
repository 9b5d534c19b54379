#pragma once

#include <string_view>

namespace brindlewick {

// The picture format of a file by its extension (case ignored), as codes:
// 1 bmp, 2 gif, 3 jpg/jpeg, 4 png, 5 ico, 6 tif/tiff, 7 tga, 8 pcx, 9 wbmp,
// 10 wmf/emf, 11 j2k/jp2, 12 j2c/jpc, 13 pgx, 14 pnm/pgm/ppm, 15 ras;
// 0 for anything else, which is not decoded at all.
int KitFormatFromPath(std::string_view path);

// The decoder's name for a format code ("jpeg"), or "" for none.
std::string_view KitFormatName(int code);

}  // namespace brindlewick

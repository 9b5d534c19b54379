#pragma once

#include <QString>

#include "carving/FoundFileRegister.h"

// What the file system says of a find's file, for its thumbnail's tooltip:
// its name, date (local time), size and "deleted", a line each, as rich text
// with the name from the disk as ShownText gives it, escaped. Empty when no
// file starts there.
QString OriginalFileToolTip(const brindlewick::FoundFile& file);

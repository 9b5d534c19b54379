#pragma once

#include <QString>

#include "carving/FoundFileRegister.h"

// What the window says of a find, beside its picture.

// The name under its thumbnail: its file's name on the disk when the file
// system lists one there (made safe to show), else its own name.
QString ShownFileName(const brindlewick::FoundFile& file);

// A title's words for it: name, date and size as far as they are known,
// "IMG_0004.JPG, 2021-06-01 10:20:30, 9,000 bytes".
QString FindDescription(const brindlewick::FoundFile& file);

// What the file system says of its file, for its thumbnail's tooltip: its
// name, date (local time), size and "deleted", a line each, as rich text with
// the name from the disk as ShownText gives it, escaped. Empty when no file
// starts there.
QString OriginalFileToolTip(const brindlewick::FoundFile& file);

// "May be damaged: cut at the end of the volume" for a find judged not whole;
// else empty.
QString DamageNote(const brindlewick::FoundFile& file);

// Its thumbnail's tooltip: what the file system says of its file, and the
// DamageNote, as rich text; empty when there is neither.
QString FindToolTip(const brindlewick::FoundFile& file);

// Its properties, a line each: name, folder, date, size and state as the file
// system tells them, and where the search found it.
QString FindProperties(const brindlewick::FoundFile& file);

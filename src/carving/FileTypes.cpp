/*
 * A fixed catalogue of the file types the carver can find, one row each, with lookups over it. The
 * rows give each type's list text, group, signature test, accepted first bytes, picture source,
 * icon and preview window. The order of the table is the order FileTypes hands out, and callers
 * that list or select types keep it. Unknown extensions fall back to defaults rather than failing.
 */
#include "carving/FileTypes.h"

#include <algorithm>
#include <array>

namespace brindlewick {

using namespace std::string_view_literals;

namespace {

// Short aliases keep each table row on one line; they add no meaning of their own.
constexpr auto G = TypeGroup::Graphics;
constexpr auto M = TypeGroup::Multimedia;
constexpr auto Decoded = PictureSource::Decoded;
constexpr auto FirstAviFrame = PictureSource::FirstAviFrame;
constexpr auto Stock = PictureSource::Stock;
constexpr auto Picture = PreviewWindow::Picture;
constexpr auto Media = PreviewWindow::Media;

// Columns: extension, list text, group, signature test, the first bytes it
// accepts, picture source, stock picture, results-tree icon (0 photograph,
// 1 brushes, 2 shapes, 3 picture and brush, 4 media, 5 music), preview window.

constexpr std::array kFileTypes{
    FileType{"JPG", "Jpeg(*.JPG)", G, IsJpgStart, "\xFF"sv, Decoded, "", 3, Picture},
    FileType{"BMP", "Bitmaps(*.BMP)", G, IsBmpStart, "B"sv, Decoded, "", 1, Picture},
    FileType{"TIF", "TIFF(*.TIF)", G, IsTifStart, "IM"sv, Decoded, "", 0, Picture},
    FileType{"PNG", "PNG(*.PNG)", G, IsPngStart, "\x89"sv, Decoded, "", 0, Picture},
    FileType{"GIF", "GIFF(*.GIF)", G, IsGifStart, "G"sv, Decoded, "", 2, Picture},
    FileType{"RIFF", "Unknown RIFF(*.RIFF)", G, IsRiffStart, "R"sv, Stock, "mpg2.bmp", 0, Media},
    FileType{"RAF", "Fugi Films(*.RAF)", G, IsRafStart, "F"sv, Stock, "camera.bmp", 0, Picture},
    FileType{"NEF", "Nicon Film(*.NEF)", G, IsNefStart, "IM"sv, Stock, "camera.bmp", 0, Picture},
    FileType{"MRW", "Minolta Films(*.MRW)", G, IsMrwStart, "\0"sv, Stock, "camera.bmp", 0, Picture},
    FileType{"DCR", "Kodac Films(*.DCR)", G, IsDcrStart, "IM"sv, Stock, "camera.bmp", 0, Picture},
    FileType{"CRW", "Cananon Films(*.CRW)", G, IsCrwStart, "I"sv, Stock, "camera.bmp", 0, Picture},
    FileType{"AVI", "AVI Movies(*.AVI)", M, IsAviStart, "R"sv, FirstAviFrame, "avi.bmp", 4, Media},
    FileType{"MPG", "MPEG Files(*.MPG)", M, IsMpgStart, "\0R"sv, Stock, "mpg2.bmp", 4, Media},
    FileType{"MOV", "QuickTimes Movies(*.MOV)", M, IsMovStart, "\0"sv, Stock, "mpg2.bmp", 4, Media},
    FileType{"MID", "Midi File(*.MID)", M, IsMidStart, "M"sv, Stock, "mpg2.bmp", 4, Media},
    FileType{"WAV", "Wave File(*.WAV)", M, IsWavStart, "R"sv, Stock, "mpg2.bmp", 4, Media},
    FileType{"MP3", "Music(*.MP3)", M, IsMp3Start, "\xFF"sv, Stock, "mp3.bmp", 5, Media},
};

}  // namespace

// Hands out the whole table as a read-only view; the rows are constexpr and live for the program,
// so the view never dangles.
std::span<const FileType> FileTypes() { return kFileTypes; }

// Walks the rows in order and returns the first whose extension equals the text exactly, so "jpg"
// finds nothing; null when no row matches.
const FileType* FindFileType(std::string_view extension) {
  const auto at = std::find_if(kFileTypes.begin(), kFileTypes.end(),
                               [&](const FileType& t) { return t.extension == extension; });
  return at == kFileTypes.end() ? nullptr : &*at;
}

// An extension not in the catalogue, or one in another case such as "jpg", gets the media window.
PreviewWindow PreviewWindowFor(std::string_view extension) {
  const FileType* type = FindFileType(extension);
  return type ? type->preview : PreviewWindow::Media;
}

// Any group other than Graphics is named Multimedia.
std::string_view GroupName(TypeGroup group) {
  return group == TypeGroup::Graphics ? "Graphics" : "Multimedia";
}

}  // namespace brindlewick

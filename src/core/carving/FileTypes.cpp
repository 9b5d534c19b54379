#include "carving/FileTypes.h"

#include <algorithm>
#include <array>

#include "carving/DeepSignatureTests.h"

namespace brindlewick {

using namespace std::string_view_literals;

namespace {

constexpr auto G = TypeGroup::Graphics;
constexpr auto M = TypeGroup::Multimedia;
constexpr auto Decoded = PictureSource::Decoded;
constexpr auto FirstAviFrame = PictureSource::FirstAviFrame;
constexpr auto FirstIsoMediaFrame = PictureSource::FirstIsoMediaFrame;
constexpr auto Stock = PictureSource::Stock;
constexpr auto Picture = PreviewWindow::Picture;
constexpr auto Media = PreviewWindow::Media;

// Columns: extension, list text, group, signature test, the first bytes it
// accepts, picture source, stock picture, results-tree icon (0 photograph,
// 1 brushes, 2 shapes, 3 picture and brush, 4 media, 5 music), preview window,
// the deep check's test and its first bytes, the generic type it refines, the
// deep check's test past the first sector.

constexpr std::array kFileTypes{
    FileType{"JPG", "Jpeg(*.JPG)", G, IsJpgStart, "\xFF"sv, Decoded, "", 3, Picture, IsJpgStartDeep,
             ""sv, ""},
    FileType{"BMP", "Bitmaps(*.BMP)", G, IsBmpStart, "B"sv, Decoded, "", 1, Picture, IsBmpStartDeep,
             ""sv, ""},
    FileType{"TIF", "TIFF(*.TIF)", G, IsTifStart, "IM"sv, Decoded, "", 0, Picture, IsTifStartDeep,
             ""sv, ""},
    FileType{"PNG", "PNG(*.PNG)", G, IsPngStart, "\x89"sv, Decoded, "", 0, Picture, nullptr, ""sv,
             ""},
    FileType{"GIF", "GIFF(*.GIF)", G, IsGifStart, "G"sv, Decoded, "", 2, Picture, IsGifStartDeep,
             ""sv, ""},
    FileType{"RIFF", "Unknown RIFF(*.RIFF)", G, IsRiffStart, "R"sv, Stock, "mpg2.bmp", 0, Media,
             nullptr, ""sv, ""},
    FileType{"RAF", "Fugi Films(*.RAF)", G, IsRafStart, "F"sv, Stock, "camera.bmp", 0, Picture,
             nullptr, ""sv, ""},
    FileType{"NEF", "Nicon Film(*.NEF)", G, IsNefStart, "IM"sv, Stock, "camera.bmp", 0, Picture,
             IsTifStartDeep, ""sv, "TIF", IsNefFile},
    FileType{"MRW", "Minolta Films(*.MRW)", G, IsMrwStart, "\0"sv, Stock, "camera.bmp", 0, Picture,
             nullptr, ""sv, ""},
    FileType{"DCR", "Kodac Films(*.DCR)", G, IsDcrStart, "IM"sv, Stock, "camera.bmp", 0, Picture,
             IsTifStartDeep, ""sv, "TIF", IsDcrFile},
    FileType{"CRW", "Cananon Films(*.CRW)", G, IsCrwStart, "I"sv, Stock, "camera.bmp", 0, Picture,
             nullptr, ""sv, ""},
    FileType{"AVI", "AVI Movies(*.AVI)", M, IsAviStart, "R"sv, FirstAviFrame, "avi.bmp", 4, Media,
             nullptr, ""sv, "RIFF"},
    FileType{"MPG", "MPEG Files(*.MPG)", M, IsMpgStart, "\0R"sv, Stock, "mpg2.bmp", 4, Media,
             IsMpgStartDeep, ""sv, "RIFF"},
    FileType{"MOV", "QuickTimes Movies(*.MOV)", M, IsMovStart, "\0"sv, FirstIsoMediaFrame,
             "mpg2.bmp", 4, Media, IsMovStartDeep, ""sv, ""},
    FileType{"MID", "Midi File(*.MID)", M, IsMidStart, "M"sv, Stock, "mpg2.bmp", 4, Media,
             IsMidStartDeep, ""sv, ""},
    FileType{"WAV", "Wave File(*.WAV)", M, IsWavStart, "R"sv, Stock, "mpg2.bmp", 4, Media, nullptr,
             ""sv, "RIFF"},
    FileType{"MP3", "Music(*.MP3)", M, IsMp3Start, "\xFF"sv, Stock, "mp3.bmp", 5, Media,
             IsMp3StartDeep, "\xFFI"sv, "", IsMp3File},
};

}  // namespace

std::span<const FileType> FileTypes() { return kFileTypes; }

const FileType* FindFileType(std::string_view extension) {
  const auto at = std::find_if(kFileTypes.begin(), kFileTypes.end(),
                               [&](const FileType& t) { return t.extension == extension; });
  return at == kFileTypes.end() ? nullptr : &*at;
}

PreviewWindow PreviewWindowFor(std::string_view extension) {
  const FileType* type = FindFileType(extension);
  return type ? type->preview : PreviewWindow::Media;
}

std::string_view GroupName(TypeGroup group) {
  return group == TypeGroup::Graphics ? "Graphics" : "Multimedia";
}

}  // namespace brindlewick

/*
 * Declares each file type as one row of a constant table and answers questions about a type by
 * finding its row by extension. A row gives the sector test and the bytes a start may begin with,
 * and the group, picture and preview it is shown with. Where a type has them, it also names a deep
 * test, a confirming file test, the type it refines, an end walk, a structure check, and the
 * weak-start data it may be or hold. The lookups go through FindFileType, so an extension not in
 * the table gives null, false or the Media preview.
 */
#include "carving/FileTypes.h"

#include <algorithm>
#include <array>

#include "carving/StructureCheck.h"
#include "carving/formats/Bmp.h"
#include "carving/formats/Crw.h"
#include "carving/formats/Gif.h"
#include "carving/formats/IsoMedia.h"
#include "carving/formats/Jpeg.h"
#include "carving/formats/JpegEntropy.h"
#include "carving/formats/Midi.h"
#include "carving/formats/Mp3.h"
#include "carving/formats/Mpeg.h"
#include "carving/formats/Mrw.h"
#include "carving/formats/Png.h"
#include "carving/formats/Raf.h"
#include "carving/formats/Riff.h"
#include "carving/formats/Tiff.h"

namespace brindlewick {

using namespace std::string_view_literals;

namespace {

// One-letter aliases keep the table's rows short: G is TypeGroup::Graphics and M is
// TypeGroup::Multimedia.
constexpr auto G = TypeGroup::Graphics;
constexpr auto M = TypeGroup::Multimedia;
// Aliases for the picture sources and preview windows most rows use; the rarer FirstAviFrame and
// FirstIsoMediaFrame are spelt out in their rows.
constexpr auto Decoded = PictureSource::Decoded;
constexpr auto Stock = PictureSource::Stock;
constexpr auto Picture = PreviewWindow::Picture;
constexpr auto Media = PreviewWindow::Media;

// A movie may hold audio frames and video headers of its own.
constexpr auto kMovieData = WeakData::AudioFrames | WeakData::VideoHeaders;

// A row leaves out the columns that keep their defaults; GCC 12 warns of
// each, designated initialisers or not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
constexpr std::array kFileTypes{
    FileType{.extension = "JPG",
             .displayName = "Jpeg(*.JPG)",
             .group = G,
             .test = IsJpgStart,
             .firstBytes = "\xFF"sv,
             .picture = Decoded,
             .treeImage = 3,
             .preview = Picture,
             .deepTest = IsJpgStartDeep,
             .endWalk = JpegEnd,
             .deepOnly = {IsJpgStartDeep, &DeepOnlyStarts::cameraJpegs},
             .exifThumbnail = true,
             .squareWhenUncopied = true,
             .structureCheck = MakeJpegStructureCheck,
             .checkWhenWalkHolds = true},
    FileType{.extension = "BMP",
             .displayName = "Bitmaps(*.BMP)",
             .group = G,
             .test = IsBmpStart,
             .firstBytes = "B"sv,
             .picture = Decoded,
             .treeImage = 1,
             .preview = Picture,
             .deepTest = IsBmpStartDeep,
             .endWalk = BmpEnd},
    FileType{.extension = "TIF",
             .displayName = "TIFF(*.TIF)",
             .group = G,
             .test = IsTifStart,
             .firstBytes = "IM"sv,
             .picture = Decoded,
             .treeImage = 0,
             .preview = Picture,
             .deepTest = IsTifStartDeep,
             .endWalk = TiffEnd},
    FileType{.extension = "PNG",
             .displayName = "PNG(*.PNG)",
             .group = G,
             .test = IsPngStart,
             .firstBytes = "\x89"sv,
             .picture = Decoded,
             .treeImage = 0,
             .preview = Picture,
             .endWalk = PngEnd,
             .structureCheck = MakePngCheck},
    FileType{.extension = "GIF",
             .displayName = "GIFF(*.GIF)",
             .group = G,
             .test = IsGifStart,
             .firstBytes = "G"sv,
             .picture = Decoded,
             .treeImage = 2,
             .preview = Picture,
             .deepTest = IsGifStartDeep,
             .endWalk = GifEnd},
    FileType{.extension = "RIFF",
             .displayName = "Unknown RIFF(*.RIFF)",
             .group = G,
             .test = IsRiffStart,
             .firstBytes = "R"sv,
             .picture = Stock,
             .stockPicture = "mpg2.bmp",
             .treeImage = 0,
             .preview = Media,
             .endWalk = RiffEnd,
             .mayHoldWeak = kMovieData,
             .structureCheck = MakeRiffCheck},
    FileType{.extension = "RAF",
             .displayName = "Fugi Films(*.RAF)",
             .group = G,
             .test = IsRafStart,
             .firstBytes = "F"sv,
             .picture = Stock,
             .stockPicture = "camera.bmp",
             .treeImage = 0,
             .preview = Picture,
             .endWalk = RafEnd,
             .cameraRaw = true},
    FileType{.extension = "NEF",
             .displayName = "Nicon Film(*.NEF)",
             .group = G,
             .test = IsNefStart,
             .firstBytes = "IM"sv,
             .picture = Stock,
             .stockPicture = "camera.bmp",
             .treeImage = 0,
             .preview = Picture,
             .deepTest = IsTifStartDeep,
             .refines = "TIF",
             .deepConfirm = IsNefFile,
             .endWalk = RawTiffEnd,
             .cameraRaw = true},
    FileType{.extension = "MRW",
             .displayName = "Minolta Films(*.MRW)",
             .group = G,
             .test = IsMrwStart,
             .firstBytes = "\0"sv,
             .picture = Stock,
             .stockPicture = "camera.bmp",
             .treeImage = 0,
             .preview = Picture,
             .endWalk = MrwEnd,
             .cameraRaw = true},
    FileType{.extension = "DCR",
             .displayName = "Kodac Films(*.DCR)",
             .group = G,
             .test = IsDcrStart,
             .firstBytes = "IM"sv,
             .picture = Stock,
             .stockPicture = "camera.bmp",
             .treeImage = 0,
             .preview = Picture,
             .deepTest = IsTifStartDeep,
             .refines = "TIF",
             .deepConfirm = IsDcrFile,
             .endWalk = RawTiffEnd,
             .cameraRaw = true},
    FileType{.extension = "CRW",
             .displayName = "Cananon Films(*.CRW)",
             .group = G,
             .test = IsCrwStart,
             .firstBytes = "I"sv,
             .picture = Stock,
             .stockPicture = "camera.bmp",
             .treeImage = 0,
             .preview = Picture,
             .endWalk = CrwEnd,
             .cameraRaw = true},
    FileType{.extension = "AVI",
             .displayName = "AVI Movies(*.AVI)",
             .group = M,
             .test = IsAviStart,
             .firstBytes = "R"sv,
             .picture = PictureSource::FirstAviFrame,
             .stockPicture = "avi.bmp",
             .treeImage = 4,
             .preview = Media,
             .refines = "RIFF",
             .endWalk = RiffEnd,
             .mayHoldWeak = kMovieData,
             .structureCheck = MakeRiffCheck},
    FileType{.extension = "MPG",
             .displayName = "MPEG Files(*.MPG)",
             .group = M,
             .test = IsMpgStart,
             .firstBytes = "\0R"sv,
             .picture = Stock,
             .stockPicture = "mpg2.bmp",
             .treeImage = 4,
             .preview = Media,
             .deepTest = IsMpgStartDeep,
             .refines = "RIFF",
             .endWalk = MpgEnd,
             .weakStart = {IsWeakMpgStart, WeakData::VideoHeaders},
             .mayHoldWeak = kMovieData},
    FileType{.extension = "MOV",
             .displayName = "QuickTimes Movies(*.MOV)",
             .group = M,
             .test = IsMovStart,
             .firstBytes = "\0"sv,
             .picture = PictureSource::FirstIsoMediaFrame,
             .stockPicture = "mpg2.bmp",
             .treeImage = 4,
             .preview = Media,
             .deepTest = IsMovStartDeep,
             .endWalk = MovEnd,
             .weakStart = {IsWeakMovStart, WeakData::QuickTimeAtoms},
             .mayHoldWeak = kMovieData | WeakData::QuickTimeAtoms,
             .deepOnly = {IsIsoMediaStart, &DeepOnlyStarts::isoVideos},
             .structureCheck = MakeIsoMediaCheck},
    FileType{.extension = "MID",
             .displayName = "Midi File(*.MID)",
             .group = M,
             .test = IsMidStart,
             .firstBytes = "M"sv,
             .picture = Stock,
             .stockPicture = "mpg2.bmp",
             .treeImage = 4,
             .preview = Media,
             .deepTest = IsMidStartDeep,
             .endWalk = MidEnd},
    FileType{.extension = "WAV",
             .displayName = "Wave File(*.WAV)",
             .group = M,
             .test = IsWavStart,
             .firstBytes = "R"sv,
             .picture = Stock,
             .stockPicture = "mpg2.bmp",
             .treeImage = 4,
             .preview = Media,
             .refines = "RIFF",
             .endWalk = RiffEnd,
             .structureCheck = MakeRiffCheck},
    FileType{.extension = "MP3",
             .displayName = "Music(*.MP3)",
             .group = M,
             .test = IsMp3Start,
             .firstBytes = "\xFF"sv,
             .picture = Stock,
             .stockPicture = "mp3.bmp",
             .treeImage = 5,
             .preview = Media,
             .deepTest = IsMp3StartDeep,
             .deepFirstBytes = "\xFFI"sv,
             .deepConfirm = IsMp3File,
             .endWalk = Mp3End,
             .weakStart = {IsWeakMp3Start, WeakData::AudioFrames},
             .mayHoldWeak = WeakData::AudioFrames,
             .deepOnly = {IsId3Start, &DeepOnlyStarts::taggedMp3s},
             .structureCheck = MakeMp3Check},
};
#pragma GCC diagnostic pop

// WeakData is used as a bit set: a container holds a kind when they share a bit, and a kind with
// no bits never matches. kMovieData has AudioFrames and VideoHeaders, so it holds MPG's
// VideoHeaders kind; only MOV's mask also holds QuickTimeAtoms.
bool Holds(WeakData held, WeakData kind) {
  return (static_cast<std::uint8_t>(held) & static_cast<std::uint8_t>(kind)) != 0;
}

}  // namespace

// The whole table, in the order its rows are written.
std::span<const FileType> FileTypes() { return kFileTypes; }

const FileType* FindFileType(std::string_view extension) {
  // Exact, case-sensitive comparison over every row in turn: the first row with the extension
  // wins, and an extension that no row has gives null.
  const auto at = std::find_if(kFileTypes.begin(), kFileTypes.end(),
                               [&](const FileType& t) { return t.extension == extension; });
  return at == kFileTypes.end() ? nullptr : &*at;
}

PreviewWindow PreviewWindowFor(std::string_view extension) {
  const FileType* type = FindFileType(extension);
  // An unknown extension previews as Media.
  return type ? type->preview : PreviewWindow::Media;
}

std::string_view GroupName(TypeGroup group) {
  // Any group other than Graphics is named Multimedia.
  return group == TypeGroup::Graphics ? "Graphics" : "Multimedia";
}

bool IsWeakStart(std::string_view type, SectorView sector) {
  const FileType* row = FindFileType(type);
  // A type not in the table, or whose row names no weak-start test, is never a weak start;
  // otherwise the answer is the row's test on this one sector.
  return row && row->weakStart.test && row->weakStart.test(sector);
}

std::unique_ptr<StructureCheck> MakeStructureCheck(std::string_view type) {
  const FileType* row = FindFileType(type);
  // Calls the row's maker, so each call hands the caller a new check of its own. Null for an
  // unknown type or a row with no maker, such as BMP, GIF, TIF, MPG or MID.
  return row && row->structureCheck ? row->structureCheck() : nullptr;
}

bool MayHoldWeakStart(std::string_view container, std::string_view type) {
  const FileType* holder = FindFileType(container);
  const FileType* row = FindFileType(type);
  // Both extensions must be in the table, and the container's mask is tested against the type's
  // single kind. MayHoldWeakStart("MOV", "MP3") is true, since MP3's AudioFrames kind is in MOV's
  // mask. MayHoldWeakStart("MP3", "MOV") is false, since MP3 holds only AudioFrames and MOV's kind
  // is QuickTimeAtoms.
  return holder && row && Holds(holder->mayHoldWeak, row->weakStart.kind);
}

}  // namespace brindlewick

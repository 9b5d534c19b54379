#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "carving/DeepOnlyStarts.h"
#include "carving/EndWalk.h"
#include "volume/Sector.h"

namespace brindlewick {

class StructureCheck;

enum class TypeGroup { Graphics, Multimedia };

// How a find of the type is pictured in the thumbnail list.
enum class PictureSource {
  Decoded,             // copied out and decoded
  FirstAviFrame,       // copied out, its first video frame decoded (the stock picture if none)
  FirstIsoMediaFrame,  // the same for QuickTime and MP4
  Stock,               // a stock picture
  None,                // no thumbnail
};

// Where a double-clicked find of the type is shown.
enum class PreviewWindow { Picture, Media };

// Whether a file of its type starts at the first byte of a sector, from a few
// bytes of that sector. The standard tests look only at fixed offsets below 16.
using SignatureTest = bool (*)(SectorView sector);

// A deep test that reads on past the first sector, once the sector's test has
// said yes: the file's bytes from its start.
using FileTest = bool (*)(FileBytes& bytes);

// Kinds of data that a start test takes on a few bytes that also recur inside
// files: an MPEG audio frame header, an MPEG video sequence header, a
// QuickTime media atom.
enum class WeakData : std::uint8_t {
  None = 0,
  AudioFrames = 1,
  VideoHeaders = 2,
  QuickTimeAtoms = 4,
};

constexpr WeakData operator|(WeakData a, WeakData b) {
  return static_cast<WeakData>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

// A start of the type that may just as well lie inside a file of another
// type: test says which starts are so, kind what they look like there.
struct WeakStart {
  SignatureTest test = nullptr;
  WeakData kind = WeakData::None;
};

// A standard scan's count of the starts of the type that only its deep test takes.
struct DeepOnlyCount {
  SignatureTest test = nullptr;
  std::uint64_t DeepOnlyStarts::*counter = nullptr;
};

// Makes a format's structure check, which pieces a fragmented file together.
using StructureCheckFactory = std::unique_ptr<StructureCheck> (*)();

// One row of the catalogue of recognisable file types.
struct FileType {
  std::string_view extension;    // the type's name everywhere: "JPG", "RIFF"
  std::string_view displayName;  // the type list's text: "Jpeg(*.JPG)"
  TypeGroup group = TypeGroup::Graphics;
  SignatureTest test = nullptr;  // null: the type has no test and never matches
  std::string_view firstBytes;   // every value byte 0 of a sector can have when the test says yes
  PictureSource picture = PictureSource::None;
  std::string_view stockPicture;  // "mp3.bmp": the stock picture file, if it has one
  // Its icon in the results tree: 0 photograph, 1 brushes, 2 shapes, 3
  // picture and brush, 4 media, 5 music.
  int treeImage = 0;
  PreviewWindow preview = PreviewWindow::Media;
  SignatureTest deepTest = nullptr;  // the deep check's test; null: the same as test
  std::string_view deepFirstBytes;   // the first bytes deepTest accepts; empty: firstBytes
  std::string_view refines;          // the generic type this one is a kind of ("RIFF" for AVI)
  FileTest deepConfirm = nullptr;    // the deep check's test past the first sector, if any
  EndWalk endWalk = nullptr;         // the walk of a find to its end; null: never known
  // Inside the reach of the size field of a file that may hold such data, a
  // weak start is taken for part of that file.
  WeakStart weakStart;
  WeakData mayHoldWeak = WeakData::None;  // what its files may hold that looks like a weak start
  bool cameraRaw = false;                 // previewed through the camera raw reader
  DeepOnlyCount deepOnly;
  // A camera's photo: the thumbnail its Exif block carries is shown in place
  // of decoding the photo.
  bool exifThumbnail = false;
  // A find that cannot be copied out still gets its (empty) square in the
  // thumbnail list.
  bool squareWhenUncopied = false;
  // The check that finds where a fragmented file of the type breaks and
  // whether a continuation holds; null: its finds are not pieced together.
  StructureCheckFactory structureCheck = nullptr;
  // The structure check reads what the end walk passes over (a JPEG's
  // entropy-coded data): a find whose walk held to its end is checked too,
  // unless the file system lists it live.
  bool checkWhenWalkHolds = false;
};

// The window a type's finds are previewed in; any text that is not a type
// (compared exactly: "jpg" is not "JPG") goes to the media window.
PreviewWindow PreviewWindowFor(std::string_view extension);

// The 17 types in the order of the type list; a sector that several selected
// types accept goes to the one that comes first here.
std::span<const FileType> FileTypes();

// Exact, case-sensitive look-up; null for an unknown extension.
const FileType* FindFileType(std::string_view extension);

// "Graphics" or "Multimedia": the text of the group's row in the type list.
std::string_view GroupName(TypeGroup group);

// Whether the start of the type that the sector holds is a weak one.
bool IsWeakStart(std::string_view type, SectorView sector);
// Whether a file of the container type may hold data that looks like a weak
// start of the type: audio frames in MP3s and movies, video in movies.
bool MayHoldWeakStart(std::string_view container, std::string_view type);

}  // namespace brindlewick

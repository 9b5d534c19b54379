#pragma once

#include <span>
#include <string_view>

#include "carving/DeepSignatureTests.h"
#include "carving/SignatureTests.h"

namespace brindlewick {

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

// One row of the catalogue of recognisable file types.
struct FileType {
  std::string_view extension;    // the type's name everywhere: "JPG", "RIFF"
  std::string_view displayName;  // the type list's text: "Jpeg(*.JPG)"
  TypeGroup group;
  SignatureTest test;           // null: the type has no test and never matches
  std::string_view firstBytes;  // every value byte 0 of a sector can have when the test says yes
  PictureSource picture;
  std::string_view stockPicture;  // "mp3.bmp": the stock picture file, if it has one
  int treeImage;                  // its icon in the results tree
  PreviewWindow preview;
  SignatureTest deepTest;           // the deep check's test; null: the same as test
  std::string_view deepFirstBytes;  // the first bytes deepTest accepts; empty: firstBytes
  std::string_view refines;         // the generic type this one is a kind of ("RIFF" for AVI)
  FileTest deepConfirm = nullptr;   // the deep check's test past the first sector, if any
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

}  // namespace brindlewick

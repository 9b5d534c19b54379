#include "carving/FileTypes.h"

#include <algorithm>
#include <array>

namespace brindlewick {

using namespace std::string_view_literals;

namespace {

constexpr auto G = TypeGroup::Graphics;
constexpr auto M = TypeGroup::Multimedia;

// WAV, RAF, NEF, MRW, DCR and MOV are offered but have no test yet.
constexpr std::array kFileTypes{
    FileType{"JPG", "Jpeg(*.JPG)", G, IsJpgStart, "\xFF"sv},
    FileType{"BMP", "Bitmaps(*.BMP)", G, IsBmpStart, "B"sv},
    FileType{"TIF", "TIFF(*.TIF)", G, IsTifStart, "IM"sv},
    FileType{"PNG", "PNG(*.PNG)", G, IsPngStart, "\x89"sv},
    FileType{"GIF", "GIFF(*.GIF)", G, IsGifStart, "G"sv},
    FileType{"RIFF", "Unknown RIFF(*.RIFF)", G, IsRiffStart, "R"sv},
    FileType{"RAF", "Fugi Films(*.RAF)", G, nullptr, ""sv},
    FileType{"NEF", "Nicon Film(*.NEF)", G, nullptr, ""sv},
    FileType{"MRW", "Minolta Films(*.MRW)", G, nullptr, ""sv},
    FileType{"DCR", "Kodac Films(*.DCR)", G, nullptr, ""sv},
    FileType{"CRW", "Cananon Films(*.CRW)", G, IsCrwStart, "I"sv},
    FileType{"AVI", "AVI Movies(*.AVI)", M, IsAviStart, "R"sv},
    FileType{"MPG", "MPEG Files(*.MPG)", M, IsMpgStart, "\0R"sv},
    FileType{"MOV", "QuickTimes Movies(*.MOV)", M, nullptr, ""sv},
    FileType{"MID", "Midi File(*.MID)", M, IsMidStart, "M"sv},
    FileType{"WAV", "Wave File(*.WAV)", M, nullptr, ""sv},
    FileType{"MP3", "Music(*.MP3)", M, IsMp3Start, "\xFF"sv},
};

}  // namespace

std::span<const FileType> FileTypes() { return kFileTypes; }

const FileType* FindFileType(std::string_view extension) {
  const auto at = std::find_if(kFileTypes.begin(), kFileTypes.end(),
                               [&](const FileType& t) { return t.extension == extension; });
  return at == kFileTypes.end() ? nullptr : &*at;
}

std::string_view GroupName(TypeGroup group) {
  return group == TypeGroup::Graphics ? "Graphics" : "Multimedia";
}

}  // namespace brindlewick

#pragma once

#include <cstdint>
#include <string>

#include "carving/FoundFileRegister.h"
#include "carving/ScanObserver.h"

namespace brindlewick {

// "FoundFileJPG1.JPG<TAB>JPG<TAB>123"
std::string PlainFindLine(const FoundFile& file);

// What a recovery made of a find.
struct FindSaved {
  // The file it is in, relative to the recovery folder; empty when not saved.
  std::string name;
  bool alreadyThere = false;  // that file held its bytes already: nothing was written
  std::string error;          // why it was not saved
};

// {"name": "FoundFileJPG1.JPG", "type": "JPG", "sector": 123}, and where a
// file of the file system starts there, its "file" (path), "size", "modified"
// and "deleted"; judged by the deep check, "complete", and for a find that
// may be damaged, its "damage". Given what a recovery made of it: "saved" (its file) and
// "already", or "saved": null and "error".
std::string JsonFindLine(const FoundFile& file, const FindSaved* saved = nullptr);

// "2024-05-01T12:34:56Z"; empty for a time that cannot be told.
std::string UtcTimeText(std::int64_t seconds);

// The text as a JSON string literal, quotes included: valid UTF-8 whatever the
// text holds (each invalid byte becomes U+FFFD), with control and
// bidirectional characters escaped.
std::string JsonString(const std::string& text);

// Why a scan that ran to the end of source found nothing because it could read
// nothing: "no sector of SOURCE could be read: ...", with the advice to check
// the device's connection when source is a device. Empty when it read a sector.
std::string NothingReadError(const std::string& source, const ScanSummary& summary,
                             bool device = true);

}  // namespace brindlewick

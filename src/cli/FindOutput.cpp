/*
 * Turns a find into a listing line, either tab-separated plain text or one JSON object, and builds
 * the message for a scan that read no sector. JsonFindLine adds each optional part only when its
 * data is present: the file system's file, the deep check's verdict, and the recovery's result
 * when one is passed. Every string goes through JsonString, so each line stays valid UTF-8 with
 * control and bidirectional characters escaped.
 */
#include "FindOutput.h"

#include <cstdio>
#include <ctime>

#include "filesystem/DiskText.h"

namespace brindlewick {

std::string PlainFindLine(const FoundFile& file) {
  return file.name + '\t' + file.type + '\t' + std::to_string(file.startSector);
}

// With saved null no recovery keys are written; a saved whose name is empty counts as not saved
// and writes "saved": null with its error.
std::string JsonFindLine(const FoundFile& file, const FindSaved* saved) {
  std::string line = "{\"name\": " + JsonString(file.name) +
                     ", \"type\": " + JsonString(file.type) +
                     ", \"sector\": " + std::to_string(file.startSector);
  if (const auto& original = file.original) {
    line += ", \"file\": " + JsonString(original->path) +
            ", \"size\": " + std::to_string(original->size);
    if (original->modified) {
      // A modified time that UtcTimeText cannot render leaves the key out rather than writing an
      // empty string.
      if (const std::string time = UtcTimeText(*original->modified); !time.empty())
        line += ", \"modified\": " + JsonString(time);
    }
    line += std::string(", \"deleted\": ") + (original->deleted ? "true" : "false");
  }
  if (file.complete) {
    line += std::string(", \"complete\": ") + (*file.complete ? "true" : "false");
    if (!*file.complete) line += ", \"damage\": " + JsonString(file.damage);
  }
  if (saved && !saved->name.empty()) {
    line += ", \"saved\": " + JsonString(saved->name) +
            ", \"already\": " + (saved->alreadyThere ? "true" : "false");
  } else if (saved) {
    line += ", \"saved\": null, \"error\": " + JsonString(saved->error);
  }
  return line + "}";
}

std::string UtcTimeText(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  // The round trip catches a time_t too narrow to hold seconds; gmtime_r failing also gives "".
  if (static_cast<std::int64_t>(time) != seconds || !::gmtime_r(&time, &utc)) return "";
  char text[32];
  // strftime returns 0 when the text does not fit; "2024-05-01T12:34:56Z" takes 20 bytes plus its
  // terminator.
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) return "";
  return text;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = ReadUtf8Char(text, at);
    // A length of 0 marks an invalid byte at at; skipping only that one byte gives each invalid
    // byte its own U+FFFD.
    if (c.length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD: a strict reader takes no line with invalid UTF-8
      ++at;
      continue;
    }
    if (c.code == '"' || c.code == '\\') {
      out += '\\';
      out += static_cast<char>(c.code);
    } else if (IsControlOrBidi(c.code)) {
      // Escaped, so that a terminal showing the line shows it as it is.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c.code));
      out += escaped;
    } else {
      // Copies the character's own bytes unchanged.
      out.append(text, at, c.length);
    }
    at += c.length;
  }
  return out + '"';
}

std::string NothingReadError(const std::string& source, const ScanSummary& summary, bool device) {
  if (!summary.ReadNothing()) return "";
  const std::string failed = "no sector of " + source + " could be read: all " +
                             std::to_string(summary.unreadableSectors) + " sectors failed";
  if (!device) return failed;
  return failed +
         "; check that the device is still connected (its cable, card reader or card) and try "
         "again";
}

}  // namespace brindlewick

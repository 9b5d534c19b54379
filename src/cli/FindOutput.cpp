#include "cli/FindOutput.h"

#include <cstdio>
#include <ctime>

namespace brindlewick {

std::string PlainFindLine(const FoundFile& file) {
  return file.name + '\t' + file.type + '\t' + std::to_string(file.startSector);
}

std::string JsonFindLine(const FoundFile& file) {
  std::string line = "{\"name\": " + JsonString(file.name) +
                     ", \"type\": " + JsonString(file.type) +
                     ", \"sector\": " + std::to_string(file.startSector);
  if (const auto& original = file.original) {
    line += ", \"file\": " + JsonString(original->path) +
            ", \"size\": " + std::to_string(original->size);
    if (original->modified) {
      if (const std::string time = UtcTimeText(*original->modified); !time.empty())
        line += ", \"modified\": " + JsonString(time);
    }
    line += std::string(", \"deleted\": ") + (original->deleted ? "true" : "false");
  }
  return line + "}";
}

std::string UtcTimeText(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (static_cast<std::int64_t>(time) != seconds || !::gmtime_r(&time, &utc)) return "";
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) return "";
  return text;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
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

#include "MergeParts.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

#include "FindOutput.h"
#include "filesystem/DiskText.h"
#include "platform/FileDescriptor.h"
#include "platform/OutputFolder.h"
#include "platform/SystemError.h"

namespace brindlewick {

namespace {

namespace fs = std::filesystem;

// A listing line's keys with their values as written, in their order, so
// that a merged line is the line the part wrote but for what merging changes.
using Fields = std::vector<std::pair<std::string, std::string>>;

// The longest line a listing holds: a path of the file system and the damage
// said, escaped, are far shorter.
constexpr std::size_t kLongestLine = 1 << 20;

// Reads the JSON objects a listing holds: strings, whole numbers, true,
// false and null as values. False when the line is none.
class LineReader {
 public:
  explicit LineReader(const std::string& line) : line_(line) {}

  bool Read(Fields& fields) {
    if (!Next('{')) return false;
    do {
      std::string key;
      Blanks();
      const std::size_t keyAt = at_;
      if (!String()) return false;
      const std::size_t keyEnd = at_;
      if (!Next(':') || !Decode(line_.substr(keyAt, keyEnd - keyAt), key)) return false;
      Blanks();
      const std::size_t valueAt = at_;
      if (!Value()) return false;
      fields.emplace_back(key, line_.substr(valueAt, at_ - valueAt));
    } while (Next(','));
    return Next('}') && (Blanks(), at_ == line_.size());
  }

  // The text of a string value as written, quotes included. False when it is none.
  static bool Decode(const std::string& literal, std::string& out) {
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return false;
    out.clear();
    std::u16string units;  // \u escapes are UTF-16: a pair makes one character
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
      const char c = literal[i];
      if (c == '\\' && literal[i + 1] == 'u') {
        if (i + 5 >= literal.size()) return false;
        const std::string hex = literal.substr(i + 2, 4);
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
        units += static_cast<char16_t>(std::stoul(hex, nullptr, 16));
        i += 5;
        continue;
      }
      AppendUtf16(units, out);
      units.clear();
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = literal[++i];
      {
        static const std::string kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
        const std::size_t k = kFrom.find(e);
        if (k == std::string::npos) return false;
        out += kTo[k];
      }
    }
    AppendUtf16(units, out);
    return true;
  }

 private:
  void Blanks() {
    while (at_ < line_.size() && line_[at_] == ' ') ++at_;
  }
  bool Next(char c) {
    Blanks();
    return at_ < line_.size() && line_[at_] == c && (++at_, true);
  }
  bool String() {
    if (!Next('"')) return false;
    for (; at_ < line_.size(); ++at_) {
      if (line_[at_] == '"') return ++at_, true;
      if (line_[at_] == '\\') ++at_;
    }
    return false;
  }
  bool Word(const std::string& word) {
    if (line_.compare(at_, word.size(), word) != 0) return false;
    return at_ += word.size(), true;
  }
  bool Value() {
    if (at_ < line_.size() && line_[at_] == '"') return String();
    if (Word("true") || Word("false") || Word("null")) return true;
    const std::size_t start = at_;
    while (at_ < line_.size() && line_[at_] >= '0' && line_[at_] <= '9') ++at_;
    return at_ > start;
  }

  const std::string& line_;
  std::size_t at_ = 0;
};

std::string* Field(Fields& fields, const std::string& key) {
  for (auto& [name, value] : fields)
    if (name == key) return &value;
  return nullptr;
}

// A find of a part's listing.
struct PartFind {
  std::uint64_t sector = 0;
  std::string stem;  // its name without its running number, ".", type: "FoundFileJPG"
  std::string type;
  Fields fields;
  std::size_t part = 0;
  std::string where;  // "PART:LINE", for messages
};

// Its line without the names its run gave it, to tell two parts' lines of one find alike.
std::string Substance(const PartFind& find) {
  std::string text;
  for (const auto& [key, value] : find.fields) {
    if (key == "name" || key == "saved" || key == "already" || key == "error") continue;
    text += key + '\x1F' + value + '\x1E';
  }
  return text;
}

// A name a part's folder or the recovery folder may hold: no folder in it.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// Reads one part's finds, checking that they number from 1 as one run's do.
std::string ReadPart(const std::string& path, std::size_t part, std::vector<PartFind>& finds,
                     bool& saved) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return DescribeSystemError("cannot open", path, errno != 0 ? errno : ENOENT);
  std::string line;
  std::size_t number = 0;
  while (std::getline(in, line)) {
    const std::string where = path + ":" + std::to_string(number + 1);
    if (line.size() > kLongestLine) return where + ": the line is too long for a listing's";
    PartFind find;
    find.part = part;
    find.where = where;
    std::string name;
    const std::string *nameText = nullptr, *typeText = nullptr, *sectorText = nullptr;
    if (LineReader(line).Read(find.fields)) {
      nameText = Field(find.fields, "name");
      typeText = Field(find.fields, "type");
      sectorText = Field(find.fields, "sector");
    }
    if (!nameText || !typeText || !sectorText || !LineReader::Decode(*nameText, name) ||
        !LineReader::Decode(*typeText, find.type) || sectorText->size() > 19) {
      return where + ": not a line of a --json listing";
    }
    find.sector = std::stoull(*sectorText);
    // A run numbers its finds from 1 in the order it lists them.
    const std::string suffix = std::to_string(++number) + "." + find.type;
    if (name.size() <= suffix.size() || !name.ends_with(suffix) || !IsPlainName(name)) {
      return where + ": " + JsonString(name) + " is not the name of find " +
             std::to_string(number) + " of a run: give each run's listing whole, as written";
    }
    find.stem = name.substr(0, name.size() - suffix.size());
    if (const std::string* savedText = Field(find.fields, "saved");
        savedText && *savedText != "null")
      saved = true;
    finds.push_back(std::move(find));
  }
  if (in.bad()) return DescribeSystemError("cannot read", path, errno != 0 ? errno : EIO);
  return "";
}

// Moves the parts' saved files into the recovery folder.
class FileGathering {
 public:
  static std::optional<FileGathering> Open(const std::string& folder, std::string& error) {
    std::error_code made;
    fs::create_directories(folder, made);
    FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!descriptor.IsValid()) {
      error = DescribeSystemError("cannot open", folder, errno);
      return std::nullopt;
    }
    return FileGathering(std::move(descriptor), folder);
  }

  // Moves a part's file, named in that part's folder, to the name wanted or
  // the first free one beside it. Returns the name it has, or "" with error set.
  std::string Move(const fs::path& partFolder, const std::string& name, const std::string& wanted,
                   std::string& error) {
    const fs::path from = partFolder / name;
    if (const auto gone = moved_.find(from); gone != moved_.end()) return gone->second;
    for (int number = 0; number <= kMaxFreeNameNumber; ++number) {
      const std::string to = number == 0 ? wanted : NumberedName(wanted, number).string();
      if (::renameat2(AT_FDCWD, from.c_str(), folder_.Get(), to.c_str(), RENAME_NOREPLACE) == 0) {
        moved_[from] = to;
        ++count_;
        return to;
      }
      if (errno != EEXIST) {
        error =
            DescribeSystemError("cannot move", from.string() + " into " + path_, errno) +
            (errno == EXDEV ? " (gather the parts on the file system of the folder first)" : "");
        return "";
      }
    }
    error = "no free name for " + wanted + " in " + path_;
    return "";
  }
  std::size_t Count() const { return count_; }

 private:
  FileGathering(FileDescriptor folder, std::string path)
      : folder_(std::move(folder)), path_(std::move(path)) {}

  FileDescriptor folder_;
  std::string path_;
  std::map<fs::path, std::string> moved_;  // a file two finds were saved as moves once
  std::size_t count_ = 0;
};

}  // namespace

MergedListing MergeParts(const std::vector<std::string>& parts,
                         const std::optional<std::string>& recoverDir) {
  MergedListing merged;
  std::vector<PartFind> finds;
  bool saved = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    merged.error = ReadPart(parts[i], i, finds, saved);
    if (!merged.error.empty()) return merged;
  }
  if (saved && !recoverDir) {
    merged.error =
        "the parts were recovered: add --recover DIR to gather their files under their new "
        "names";
    return merged;
  }
  std::stable_sort(finds.begin(), finds.end(),
                   [](const PartFind& a, const PartFind& b) { return a.sector < b.sector; });
  // Overlapping ranges list a find twice: alike, it is one find.
  std::vector<PartFind*> kept;
  for (PartFind& find : finds) {
    if (!kept.empty() && kept.back()->sector == find.sector) {
      if (Substance(*kept.back()) != Substance(find)) {
        merged.error = kept.back()->where + " and " + find.where + " list sector " +
                       std::to_string(find.sector) +
                       " differently: parts of different volumes or runs";
        return merged;
      }
      continue;
    }
    kept.push_back(&find);
  }

  std::optional<FileGathering> gathering;
  if (saved) {
    gathering = FileGathering::Open(*recoverDir, merged.error);
    if (!gathering) return merged;
  }
  for (std::size_t n = 0; n < kept.size(); ++n) {
    PartFind& find = *kept[n];
    std::string oldName;
    LineReader::Decode(*Field(find.fields, "name"), oldName);
    const std::string name = find.stem + std::to_string(n + 1) + "." + find.type;
    *Field(find.fields, "name") = JsonString(name);
    std::string* savedText = Field(find.fields, "saved");
    if (savedText && *savedText != "null") {
      std::string savedName;
      if (!LineReader::Decode(*savedText, savedName) || !IsPlainName(savedName)) {
        merged.error = find.where + ": the saved file " + *savedText + " is not a name";
        return merged;
      }
      // A found name follows the new number; a file system's name stays.
      const std::string wanted = savedName == oldName ? name : savedName;
      const fs::path partFolder = fs::path(parts[find.part]).parent_path();
      const std::string now =
          gathering->Move(partFolder.empty() ? "." : partFolder, savedName, wanted, merged.error);
      if (now.empty()) return merged;
      *savedText = JsonString(now);
      if (std::string* already = Field(find.fields, "already")) *already = "false";
    }
    std::string line = "{";
    for (const auto& [key, value] : find.fields)
      line += (line.size() > 1 ? ", " : "") + JsonString(key) + ": " + value;
    merged.lines.push_back(line + "}");
  }
  if (gathering) merged.moved = gathering->Count();
  return merged;
}

}  // namespace brindlewick

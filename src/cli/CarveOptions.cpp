/*
 * Turns the command line of the carving tool into a CarveOptions, or into the first error met,
 * with helpers that check sizes, sector ranges, type lists and prefixes and make user text
 * printable. ParseCarveOptions reads the arguments left to right, taking each option's value after
 * '=' or from the next argument, then checks the combinations that only make sense together; help
 * skips those checks, and --merge takes its own short path. LongestRecoveredName then bounds the
 * file names a recovery with the parsed options can produce.
 */
#include "CarveOptions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "carving/FileTypes.h"
#include "carving/NameAndSize.h"
#include "platform/OutputFile.h"

namespace brindlewick {

// The usage text; its options and type list must match the names ParseCarveOptions and the
// catalogue accept.
const char* const kCarveUsage =
    "usage: brindlewick-carve [--types JPG,PNG,...] [--prefix TEXT] [--size KB] [--json]\n"
    "                         [--standard] [--recover DIR [--original-names]\n"
    "                         [--skip-damaged]] [--sectors FIRST-LAST [--margin MIB]]\n"
    "                         SOURCE\n"
    "       brindlewick-carve --merge [--recover DIR] LISTING...\n"
    "       brindlewick-carve --image-to FILE [--map MAPFILE] SOURCE\n"
    "\n"
    "Finds lost pictures, audio and video on SOURCE (a disk image, a block device,\n"
    "or a drive letter such as F:) by testing every 512-byte sector for the start\n"
    "of a file. SOURCE is only read, never written. Besides raw images, EnCase\n"
    "(E01, any of its segments), AFF, VMDK, VHD and VHDX images are read.\n"
    "\n"
    "  --types LIST    types to look for (default all): JPG BMP TIF PNG GIF RIFF RAF\n"
    "                  NEF MRW DCR CRW AVI MPG MOV MID WAV MP3\n"
    "  --prefix TEXT   start of the finds' names (default FoundFile)\n"
    "  --size KB       kilobytes copied out for each find whose end cannot be told\n"
    "                  (default 2000; with --standard, for every find)\n"
    "  --json          one JSON object per find instead of a plain line; a find\n"
    "                  where a file of SOURCE's file system starts adds its \"file\"\n"
    "                  (path), \"size\", \"modified\" (UTC) and whether \"deleted\";\n"
    "                  with the deep check, \"complete\": whether its copy is known\n"
    "                  to hold its whole file, and when not, the \"damage\" seen\n"
    "  --standard      the standard check instead of the deep one, which is on by\n"
    "                  default: the deep check finds camera JPEGs, MP4 video and\n"
    "                  tagged MP3s, makes fewer false finds and copies each file to\n"
    "                  its real end, even past --size; the standard check misses\n"
    "                  those and cuts every find at --size\n"
    "  --deep          the deep check (the default)\n"
    "  --recover DIR   copy every find into DIR (made if missing; existing files\n"
    "                  are never overwritten; DIR must not lie on SOURCE); with\n"
    "                  --json each line is written once its find is saved, with\n"
    "                  \"saved\" (its file in DIR) and \"already\" (true: DIR held\n"
    "                  its bytes there, nothing written), or \"saved\": null and\n"
    "                  \"error\"; finds not reached (stopped, failed) lack \"saved\"\n"
    "  --original-names  save a find where a file of the file system starts under\n"
    "                  that file's name, with its modification time\n"
    "  --skip-damaged  leave out of the recovery the finds that may be damaged (cut\n"
    "                  short, broken, unreadable sectors inside); they are listed,\n"
    "                  with --json as \"saved\": null and \"error\"\n"
    "  --sectors FIRST-LAST  list only the finds that start in these sectors (a\n"
    "                  LAST past the end means the end), numbered from 1: one part\n"
    "                  of a search shared out among runs or machines; the file\n"
    "                  system is read whole for the names, and old entries only\n"
    "                  from the sectors read\n"
    "  --margin MIB    with the deep check and --sectors, MiB read before and after\n"
    "                  the range (default 256), so that a find that starts before it\n"
    "                  and files beside it count as in a scan of all of SOURCE\n"
    "  --merge LISTING...  the --json listings of --sectors runs covering SOURCE,\n"
    "                  printed as one scan's: in sector order, renumbered; a run that\n"
    "                  recovered writes its listing into its own DIR, and --recover\n"
    "                  moves the files there into one folder under their new names\n"
    "  --image-to FILE copy SOURCE into the image FILE instead of searching it, the\n"
    "                  way a failing card is best read: what reads well first, in\n"
    "                  large reads, then the areas around bad sectors one sector\n"
    "                  at a time; bad sectors are left as zeros. FILE must not lie\n"
    "                  on SOURCE and is never written over; search it afterwards\n"
    "                  as SOURCE\n"
    "  --map MAPFILE   where the copy keeps its map (GNU ddrescue's mapfile format;\n"
    "                  default FILE.map): run the same command again to carry on a\n"
    "                  copy that was stopped, or carry it on with ddrescue\n";

namespace {

// Bytes below 0x20 and the delete byte 0x7F count as control characters; bytes from 0x80 up, as in
// UTF-8 text, do not.
bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// The text as it can be shown on a terminal: control characters as \xNN.
std::string Printable(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (!IsControl(c)) {
      shown += c;
      continue;
    }
    // Eight bytes fit "\xNN" (four characters) and its terminator; a newline becomes \x0A.
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
    shown += escaped;
  }
  return shown;
}

// A size is digits only, at least 1 and at most kMaxSizeKb. Returns why not, or "".
std::string CheckSize(const std::string& text) {
  // Empty text, a sign, spaces or any other non-digit fail here, so the later steps see digits
  // only.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return Printable(text) + " is not a number of kilobytes greater than 0 (digits only)";
  }
  const std::size_t first = text.find_first_not_of('0');
  // All zeros, such as "000", is zero kilobytes; text goes out unescaped here and below because it
  // holds digits only.
  if (first == std::string::npos) return text + " is not a number of kilobytes greater than 0";
  const std::string digits = text.substr(first), most = std::to_string(kMaxSizeKb);
  // With leading zeros gone, a longer digit string is a larger number and equal lengths compare as
  // text: against the limit 9007199254740991, "9007199254740992" fails and "00009007199254740991"
  // passes.
  if (digits.size() > most.size() || (digits.size() == most.size() && digits > most)) {
    return text + " is too large: at most " + most + " kilobytes";
  }
  return "";
}

// "FIRST-LAST", sector numbers, FIRST at most LAST. Returns why not, or "".
std::string ParseRange(const std::string& text, SectorRange& range) {
  // Without a dash LAST is empty and the text fails; with a second dash LAST holds it and fails
  // too, so "7", "7-" and "1-2-3" are all refused.
  const std::size_t dash = text.find('-');
  const std::string first = text.substr(0, dash);
  const std::string last = dash == std::string::npos ? "" : text.substr(dash + 1);
  const auto number = [](const std::string& digits) {
    // At most 19 digits keeps every value below 2^64, so stoull cannot throw.
    return !digits.empty() && digits.size() <= 19 &&
           digits.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!number(first) || !number(last))
    return Printable(text) + " is not a range of sectors FIRST-LAST (digits only)";
  range = {std::stoull(first), std::stoull(last)};
  // Equal ends pass: "5-5" is the single sector 5, while "9-3" fails.
  if (range.first > range.last) return Printable(text) + ": FIRST is past LAST";
  return "";
}

std::string Upper(std::string text) {
  // Each byte goes through unsigned char, since toupper is undefined for negative values other
  // than EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Fills types from a comma-separated list; returns the first unknown name, or "".
std::string ParseTypes(const std::string& list, std::vector<std::string>& types) {
  std::vector<std::string> wanted;
  std::size_t start = 0;
  // Using <= lets an empty last item through: "JPG," yields a final empty name, as does an empty
  // list, and either fails as "(empty)".
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    const std::string name = Upper(list.substr(start, end - start));
    if (!FindFileType(name)) {
      // The unknown name is reported as typed, not upper-cased, with control characters escaped.
      return name.empty() ? "(empty)" : Printable(list.substr(start, end - start));
    }
    wanted.push_back(name);
    start = end + 1;
  }
  // types is changed only once every name is known, so a failing list leaves it as it was.
  types.clear();
  // Rebuilds the list in catalogue order, which also drops duplicates: "png,JPG,jpg" gives JPG
  // then PNG.
  for (const FileType& type : FileTypes()) {
    if (std::find(wanted.begin(), wanted.end(), type.extension) != wanted.end()) {
      types.emplace_back(type.extension);
    }
  }
  return "";
}

}  // namespace

ParsedCarveOptions ParseCarveOptions(const std::vector<std::string>& arguments) {
  ParsedCarveOptions parsed;
  CarveOptions& options = parsed.options;
  options.prefix = kDefaultPrefix;
  options.sizeText = kDefaultSizeText;
  // Every catalogue type is selected until --types replaces the list.
  for (const FileType& type : FileTypes()) options.types.emplace_back(type.extension);

  const auto fail = [&](std::string error) {
    parsed.error = std::move(error);
    return parsed;
  };
  std::vector<std::string> sources;
  bool merge = false;
  bool marginGiven = false;
  std::string scanOption;  // the first option given that only a scan takes
  // Options are read in order, so a later --deep or --standard, or a repeated option with a value,
  // overrides an earlier one.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    std::optional<std::string> value;
    // Only long options split at the first '=': "--size=64" gives the name "--size" and the value
    // "64", and a value may itself hold '='.
    if (argument.rfind("--", 0) == 0 && argument.find('=') != std::string::npos) {
      value = argument.substr(argument.find('=') + 1);
      argument = argument.substr(0, argument.find('='));
    }
    // Without an '=' value the next argument is consumed whatever it is, so "--prefix --json"
    // takes "--json" as the prefix.
    const auto takeValue = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (i + 1 < arguments.size()) return arguments[++i];
      return std::nullopt;
    };

    // Remembers the first long option a merge refuses; -h, --help, --merge, --recover and --json
    // are allowed beside --merge.
    if (argument.rfind("--", 0) == 0 && argument != "--merge" && argument != "--recover" &&
        argument != "--json" && argument != "--help" && scanOption.empty())
      scanOption = argument;
    if (argument == "-h" || argument == "--help") {
      options.help = true;
    } else if (argument == "--merge") {
      merge = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--deep" || argument == "--standard") {
      options.deep = argument == "--deep";
    } else if (argument == "--original-names") {
      options.originalNames = true;
    } else if (argument == "--skip-damaged") {
      options.skipDamaged = true;
    } else if (argument == "--types" || argument == "--prefix" || argument == "--size" ||
               argument == "--recover" || argument == "--image-to" || argument == "--map" ||
               argument == "--sectors" || argument == "--margin") {
      // A value can be missing only for the last argument, since otherwise the next one is taken.
      const auto text = takeValue();
      if (!text) return fail(argument + ": a value is missing");
      if (argument == "--types") {
        const std::string unknown = ParseTypes(*text, options.types);
        if (!unknown.empty()) return fail("--types: unknown type " + unknown);
      } else if (argument == "--prefix") {
        // The prefix is printed and goes into file names: no newline or escape code.
        if (std::any_of(text->begin(), text->end(), IsControl)) {
          return fail(
              "--prefix: the prefix must not hold control characters (such as a newline, a tab "
              "or the escape of a terminal code)");
        }
        // Both failures return, so options.prefix changes only for a prefix that passed both
        // checks.
        switch (CheckPrefix(*text)) {
          case PrefixCheck::Empty:
            return fail("--prefix: the prefix is empty");
          case PrefixCheck::IllegalCharacter:
            return fail("--prefix: the prefix must not hold any of / \\ | * : ? < > '");
          case PrefixCheck::Ok:
            options.prefix = *text;
        }
      } else if (argument == "--size") {
        // Unlike the wizard's size cells, the whole text must be the number.
        if (const std::string why = CheckSize(*text); !why.empty()) return fail("--size: " + why);
        options.sizeText = *text;
      } else if (argument == "--sectors") {
        SectorRange range;
        if (const std::string why = ParseRange(*text, range); !why.empty())
          return fail("--sectors: " + why);
        options.sectors = range;
      } else if (argument == "--margin") {
        // MiB as sectors, at most a few TiB either side.
        if (text->empty() || text->size() > 7 ||
            text->find_first_not_of("0123456789") != std::string::npos)
          return fail("--margin: " + Printable(*text) + " is not a number of MiB (digits only)");
        // Shifting by 11 turns MiB into 512-byte sectors, 2048 per MiB: 256 gives 524288; seven
        // digits, at most 9999999 MiB, shift to well under 2^64.
        options.marginSectors = std::stoull(*text) << 11;
        marginGiven = true;
      } else if (argument == "--recover") {
        if (text->empty()) return fail("--recover: the folder is empty");
        options.recoverDir = *text;
      } else {
        if (text->empty()) return fail(argument + ": the file name is empty");
        (argument == "--map" ? options.mapFile : options.imageTo) = *text;
      }
    } else if (argument.size() > 1 && argument[0] == '-') {
      // An argument of '-' and more characters that no branch above knows is refused; a lone "-"
      // falls through to the sources.
      return fail(Printable(argument) + ": unknown option");
    } else {
      sources.push_back(argument);
    }
  }
  // Help wins over every combination check below, though errors met in the loop were already
  // returned.
  if (options.help) return parsed;
  // A merge needs no single SOURCE: every plain argument is a listing, and the later checks do not
  // apply.
  if (merge) {
    if (!scanOption.empty())
      return fail(scanOption + ": --merge takes only --recover DIR and the listings of the runs");
    if (sources.empty()) return fail("--merge: the listings of the runs are missing");
    options.mergeParts = sources;
    return parsed;
  }
  // From here the checks run in order, and the first one broken is the error reported.
  if (sources.empty()) return fail("SOURCE is missing");
  if (sources.size() > 1) return fail(Printable(sources[1]) + ": only one SOURCE can be scanned");
  if (options.originalNames && !options.recoverDir)
    return fail("--original-names: names are given to recovered files only; add --recover DIR");
  if (options.skipDamaged && !options.recoverDir)
    return fail("--skip-damaged: finds are left out of a recovery only; add --recover DIR");
  // Else it would leave out nothing, silently.
  if (options.skipDamaged && !options.deep)
    return fail(
        "--skip-damaged: only the deep check tells which finds may be damaged; leave out "
        "--standard");
  if (options.mapFile && !options.imageTo)
    return fail("--map: a map is kept for a copy only; add --image-to FILE");
  // Copying an image is its own mode, so options that only shape a search are refused beside it.
  if (options.imageTo && (options.recoverDir || options.json || options.sectors))
    return fail("--image-to: a copy is made instead of a search; search the image afterwards");
  if (marginGiven && !options.sectors)
    return fail("--margin: a margin is read around a range only; add --sectors FIRST-LAST");
  if (marginGiven && !options.deep)
    return fail("--margin: only the deep check reads around the range; leave out --standard");
  // Only the first source is kept; a second was refused above.
  options.source = sources[0];
  return parsed;
}

// For prefix FoundFile, type JPG and 1000000 sectors the base name is FoundFileJPG1000000.JPG, 23
// bytes, before NumberedName adds its suffix for kMaxFreeNameNumber; the longest over all selected
// types is returned.
std::size_t LongestRecoveredName(const CarveOptions& options, std::uint64_t totalSectors) {
  const std::string number = std::to_string(std::max<std::uint64_t>(totalSectors, 1));
  std::size_t longest = 0;
  // With no types selected the loop does not run and the result is 0.
  for (const std::string& type : options.types) {
    const std::string name = options.prefix + type + number + "." + type;
    longest = std::max(longest, NumberedName(name, kMaxFreeNameNumber).string().size());
  }
  return longest;
}

}  // namespace brindlewick

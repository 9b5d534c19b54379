#pragma once

#include <sys/types.h>

#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

// One line of /proc/self/mountinfo:
//   ID PARENT MAJ:MIN ROOT MOUNT-POINT MOUNT-OPTIONS [TAG...] - TYPE SOURCE SUPER-OPTIONS
// The fields are as the kernel means them, its escapes undone.
struct MountEntry {
  int id = -1;
  int parent = -1;
  dev_t device = 0;  // the file system's st_dev
  std::string root;  // the folder of the file system that is mounted there
  std::filesystem::path mountPoint;
  std::vector<std::string> tags;     // "shared:1", "master:2", "unbindable"
  std::string type;                  // "ext4", "fuse.sshfs"
  std::string source;                // "/dev/sda1", "none"; empty when mounted from ""
  std::vector<std::string> options;  // the file system's own: "rw", "upperdir=/x"

  // The value of a "key=value" option.
  std::optional<std::string> Option(std::string_view key) const;
};

// The kernel writes a space, tab, newline and backslash in a field (and a
// comma or equals sign in an option) as a backslash and three octal digits.
// A backslash that does not start such an escape stands for itself.
std::string UnescapeMountField(std::string_view field);

// Empty for a line the kernel would not write: fields missing, a number out
// of range, no " - " after the tags, or an escape that makes a NUL byte
// (which would cut the path short where it is used).
std::optional<MountEntry> ParseMountInfoLine(std::string_view line);

// The entries of every line that parses; the others are passed over.
std::vector<MountEntry> ParseMountInfo(std::istream& table);

}  // namespace brindlewick

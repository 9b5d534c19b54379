#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brindlewick {

struct CarveOptions {
  std::vector<std::string> types;  // in the catalogue's order, whatever order was given
  std::string prefix;
  std::string sizeText;
  bool json = false;
  bool deep = false;
  std::optional<std::string> recoverDir;
  std::string source;  // an image, a block device, or a drive letter such as "F:"
  bool help = false;
};

struct ParsedCarveOptions {
  CarveOptions options;
  std::string error;  // names the bad argument; empty when the arguments are good
};

ParsedCarveOptions ParseCarveOptions(const std::vector<std::string>& arguments);

extern const char* const kCarveUsage;

}  // namespace brindlewick

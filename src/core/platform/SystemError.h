#pragma once

#include <cstring>
#include <string>

namespace brindlewick {

// "cannot open /dev/sdb: Permission denied": what failed, on which path, and why.
inline std::string DescribeSystemError(const std::string& what, const std::string& path,
                                       int error) {
  return what + " " + path + ": " + std::strerror(error);
}

}  // namespace brindlewick

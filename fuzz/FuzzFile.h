#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

// The fuzzer's bytes as a file, for the readers that take a path.
inline std::string WriteFuzzFile(const std::uint8_t* data, std::size_t size, const char* suffix) {
  static const std::string base = "/tmp/brindlewick-fuzz-" + std::to_string(::getpid());
  const std::string path = base + suffix;
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  return path;
}

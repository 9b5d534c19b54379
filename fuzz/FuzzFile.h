#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

// The fuzzer's bytes as a file, for the readers that take a path. The file,
// and what a reader made beside it (path + ".bmp"), go when the process ends.
inline std::string WriteFuzzFile(const std::uint8_t* data, std::size_t size, const char* suffix) {
  struct Files {
    std::string path;
    ~Files() {
      if (path.empty()) return;
      std::remove(path.c_str());
      std::remove((path + ".bmp").c_str());
    }
  };
  static Files files;
  files.path = "/tmp/brindlewick-fuzz-" + std::to_string(::getpid()) + suffix;
  if (std::FILE* file = std::fopen(files.path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  return files.path;
}

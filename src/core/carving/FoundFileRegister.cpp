#include "carving/FoundFileRegister.h"

namespace brindlewick {

void FoundFileRegister::AppendFoundFile(std::string name, std::string type,
                                        std::uint64_t startSector, std::uint64_t length) {
  FoundFile file;
  file.name = std::move(name);
  file.type = std::move(type);
  file.startSector = startSector;
  file.length = length;
  files_.push_back(std::move(file));
}

}  // namespace brindlewick

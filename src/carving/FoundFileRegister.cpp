/*
 * Keeps each found file's name, type, start sector and length at the end of the register, in the
 * order they are appended.
 */
#include "carving/FoundFileRegister.h"

namespace brindlewick {

void FoundFileRegister::AppendFoundFile(std::string name, std::string type,
                                        std::uint64_t startSector, std::uint64_t length) {
  files_.push_back({std::move(name), std::move(type), startSector, length});
}

}  // namespace brindlewick

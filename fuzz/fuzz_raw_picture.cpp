// LibRaw on a found camera raw file made of any bytes.
#include "FuzzFile.h"
#include "extraction/RawPreview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brindlewick::LoadRawPicture(WriteFuzzFile(data, size, ".raw"));
  return 0;
}

// The first frame of a found AVI file made of any bytes.
#include "FuzzFile.h"
#include "extraction/AviFirstFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string avi = WriteFuzzFile(data, size, ".avi");
  brindlewick::SaveFirstAviFrame(avi, avi + ".bmp");
  return 0;
}

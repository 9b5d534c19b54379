// The first frame of a found video made of any bytes; the first byte picks
// the demuxer (AVI, or the ISO media family: QuickTime, MP4, 3GP).
#include "FuzzFile.h"
#include "extraction/AviFirstFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  using brindlewick::VideoContainer;
  const VideoContainer container = data[0] % 2 ? VideoContainer::IsoMedia : VideoContainer::Avi;
  const std::string video = WriteFuzzFile(data + 1, size - 1, ".video");
  brindlewick::SaveFirstVideoFrame(video, video + ".bmp", container);
  return 0;
}

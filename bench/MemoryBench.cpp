// Memory of large results: the register with 1,000,000 finds, the file-system
// index of 1,000,000 files, and the thumbnail list with 20,000 finds shown by a
// stock picture. Prints the growth of the process's resident memory. Runs
// offscreen.

#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <cstdio>
#include <fstream>
#include <string>

#include "carving/FoundFileRegister.h"
#include "filesystem/FileIndex.h"
#include "platform/DriveTable.h"
#include "results/CThumbnailList.h"

namespace {

// Reads the second field of /proc/self/statm, the resident page count, and converts it to MiB by
// the page size; an unreadable file gives 0.
double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

}  // namespace

int main(int argc, char** argv) {
  // Set before QApplication is built, since the platform is chosen then, so the bench needs no
  // display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);

  double before = ResidentMiB();
  brindlewick::FoundFileRegister found;
  for (int i = 1; i <= 1000000; ++i) {
    // Two of every three finds are MP3 and every third is JPG, each at 37 times its number.
    const char* type = i % 3 ? "MP3" : "JPG";
    found.AppendFoundFile("FoundFile" + std::string(type) + std::to_string(i) + "." + type, type,
                          static_cast<std::uint64_t>(i) * 37);
  }
  std::printf("register of 1,000,000 finds: %.1f MiB\n", ResidentMiB() - before);

  before = ResidentMiB();
  {
    brindlewick::FileIndex index;
    std::vector<brindlewick::SectorRun> runs(1);
    for (int i = 0; i < 1000000; ++i) {
      runs[0] = {static_cast<std::uint64_t>(i) * 64, 64};
      // Folders change every 1000 files and names repeat every 10000, so i 1234 gives
      // DCIM/101MEDIA/IMG_1234.JPG and names recur across folders.
      const std::string folder = "DCIM/" + std::to_string(100 + i / 1000) + "MEDIA/";
      const std::string name = "IMG_" + std::to_string(i % 10000) + ".JPG";
      index.Add({folder, name, 32768, 1600000000, i % 2 == 0, runs});
    }
    index.Seal();
    std::printf("file-system index of %zu files: %.1f MiB\n", index.Count(),
                ResidentMiB() - before);
  }

  std::vector<brindlewick::FoundFile> songs;
  for (int i = 1; i <= 20000; ++i)
    songs.push_back({"FoundFileMP3" + std::to_string(i) + ".MP3", "MP3", 0});
  brindlewick::DriveTable drives = brindlewick::DriveTable::Build(nullptr, {});
  CThumbnailList list;
  list.resize(600, 400);
  list.show();
  // The baseline follows show(), so the window's own memory is left out.
  before = ResidentMiB();
  QEventLoop loop;
  // Connected before the build starts so its end cannot be missed; exec returns on buildEnded.
  QObject::connect(&list, &CThumbnailList::buildEnded, &loop, &QEventLoop::quit);
  list.StartBuild({songs, "MP3", drives, "F", "/tmp", list.StopFlag()});
  loop.exec();
  std::printf("thumbnail list of %d stock-picture finds: %.1f MiB\n", list.count(),
              ResidentMiB() - before);
  return 0;
}

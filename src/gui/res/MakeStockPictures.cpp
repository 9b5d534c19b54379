// Writes the stock pictures (mp3.bmp, camera.bmp, mpg2.bmp, avi.bmp) and the
// program icon (brindlewick.png) into a folder; the build puts them beside the
// program.

#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "res/Artwork.h"

// Returns 2 on wrong usage and 1 at the first file that cannot be written, writing nothing after
// it.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-stock-pictures FOLDER\n");
    return 2;
  }
  // The offscreen platform lets it paint without a display. It is set before QGuiApplication is
  // made so that Qt picks it up.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const struct {
    artwork::Stock kind;
    const char* name;
  } pictures[] = {{artwork::Stock::Music, "mp3.bmp"},
                  {artwork::Stock::Camera, "camera.bmp"},
                  {artwork::Stock::Media, "mpg2.bmp"},
                  {artwork::Stock::Movie, "avi.bmp"}};
  for (const auto& picture : pictures) {
    const QString path = QString::fromLocal8Bit(argv[1]) + "/" + picture.name;
    // Each picture is converted to 24-bit RGB before being saved as BMP.
    if (!artwork::StockPicture(picture.kind)
             .convertToFormat(QImage::Format_RGB888)
             .save(path, "BMP")) {
      std::fprintf(stderr, "make-stock-pictures: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  const QString icon = QString::fromLocal8Bit(argv[1]) + "/brindlewick.png";
  // The icon is saved at 64 x 64, the size it is painted at.
  if (!artwork::ProgramIcon().pixmap(64, 64).save(icon, "PNG")) {
    std::fprintf(stderr, "make-stock-pictures: cannot write %s\n", qPrintable(icon));
    return 1;
  }
  return 0;
}

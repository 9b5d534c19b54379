// Walks the wizard through its steps on a card image and saves a screenshot of
// each step, of the settings dialog, of a find's properties and of both preview
// windows (the picture fitted and at 100 %, the media window with a video and
// with a sound).
//
//   screenshot-tour CARD_IMAGE FOLDER      (run under a real display, e.g. Xvfb)

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>

#include "ui/CStartupSplash.h"
#include "results/CFolderSelectTree.h"
#include "results/CMediaPreviewDlg.h"
#include "results/CPreview2.h"
#include "results/CPreviewDlg.h"
#include "results/CThumbnailList.h"
#include "results/CWMPPlayer4.h"
#include "results/FindDetails.h"
#include "ui/CPromptBox.h"
#include "ui/Look.h"
#include "wizard/CAboutBox.h"
#include "wizard/CDriveList.h"
#include "wizard/CFileNameSettingDlg.h"
#include "wizard/CRecoveryDlg.h"
#include "wizard/ControlIds.h"

namespace {

QString folder;

void Wait(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// The window as the screen shows it (a video frame included).
void Shoot(QWidget& window, const QString& name) {
  window.raise();
  window.activateWindow();
  Wait(400);
  QScreen* screen = window.screen();
  QPixmap shot = screen->grabWindow(window.winId());
  if (shot.isNull() || shot.size().isEmpty()) shot = window.grab();
  shot.save(QDir(folder).filePath(name + ".png"));
}

void WaitFor(QObject* sender, const char* signal) {
  QEventLoop loop;
  QObject::connect(sender, signal, &loop, SLOT(quit()));
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: screenshot-tour CARD_IMAGE FOLDER\n");
    return 2;
  }
  QApplication application(argc, argv);
  ApplyLook();
  g_splashWanted = false;
  folder = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(folder);

  const std::string map = std::string("F=") + argv[1];
  CRecoveryDlg window(brindlewick::DriveTable::Build(map.c_str(), {}));
  window.move(0, 0);
  window.show();
  auto* drives = window.findChild<CDriveList*>(ControlName(IDC_DRIVE_LIST));
  drives->setCurrentItem(drives->topLevelItem(0));
  drives->ShowDriveProperties(drives->visualItemRect(drives->topLevelItem(0)).center());
  Shoot(window, "1-drive");
  window.OnNext();
  Shoot(window, "2-types");

  CFileNameSettingDlg setting(window.CommonPrefix(), window.CommonSizeText(), &window);
  setting.show();
  Shoot(setting, "2-settings");
  setting.close();

  window.OnNext();
  WaitFor(&window, SIGNAL(scanEnded()));
  auto* list = window.findChild<CThumbnailList*>(ControlName(IDC_THUMBNAIL_LIST));
  auto* tree = window.findChild<CFolderSelectTree*>(ControlName(IDC_RESULTS_TREE));
  tree->setCurrentItem(tree->topLevelItem(0)->child(0));
  window.ShowTypeFiles(tree->currentItem()->text(0));
  WaitFor(list, SIGNAL(buildEnded()));
  Shoot(window, "3-results");

  // The largest photo of the demo card (deleted: its name lost its first letter), as its find.
  const brindlewick::FoundFile* find = nullptr;
  for (const brindlewick::FoundFile& file : window.FoundFiles().Files())
    if (file.original && file.original->Name().ends_with("MG_0003.JPG")) find = &file;
  if (find) {
    CPromptBox properties(FindProperties(*find), kProductTitle, MB_OK | MB_ICONINFORMATION,
                          &window);
    properties.show();
    Shoot(properties, "3-properties");
  }
  const QString photo = QDir(folder).filePath("tour.JPG");
  QFile::copy(QString::fromLocal8Bit(argv[1]).replace("card.img", "files/IMG_0003.JPG"), photo);
  {
    CPreviewDlg preview(photo, &window);
    if (find) preview.SetDescription(FindDescription(*find));
    preview.SetStepper([](int) {});
    preview.SetPlace(2, list->count());
    preview.show();
    Shoot(preview, "4-picture-preview");
    preview.Viewer()->SetScale(1.0);
    Shoot(preview, "4-picture-preview-100");
  }
  QFile::remove(photo);
  const QString movie = QDir(folder).filePath("tour.AVI");
  QFile::copy(QString::fromLocal8Bit(argv[1]).replace("card.img", "files/MVI_0006.AVI"), movie);
  {
    CMediaPreviewDlg media(movie, &window);
    media.show();
    Wait(1200);
    Shoot(media, "5-media-preview");
    media.OnOK();
  }
  const QString tune = QDir(folder).filePath("tour.MP3");
  QFile::copy(QString::fromLocal8Bit(argv[1]).replace("card.img", "files/TONE.MP3"), tune);
  {
    CMediaPreviewDlg media(tune, &window);
    media.Player()->SetTitle("FoundFile12.MP3");
    media.show();
    Wait(1200);
    Shoot(media, "5-audio-preview");
    media.OnOK();
  }
  {
    CAboutBox about(&window);
    about.show();
    Shoot(about, "6-about");
  }
  return 0;
}

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtTest>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>

#include "gui/GuiTestMain.h"
#include "gui/GuiTestSupport.h"
#include "imaging/RescueMap.h"
#include "platform/DriveTable.h"
#include "res/Artwork.h"
#include "support/BadSectorMount.h"
#include "support/FakeSysfs.h"
#include "support/LoopMount.h"
#include "support/TestFiles.h"
#include "ui/CStartupSplash.h"
#include "wizard/CDriveImageDlg.h"
#include "wizard/CDriveList.h"
#include "wizard/CDriveWatcher.h"
#include "wizard/CRecoveryDlg.h"
#include "wizard/RightsRestart.h"

using namespace brindlewick;

namespace {

const std::string kJpg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);

// The wizard without what a test cannot let it do: end the process.
class TestableWizard : public CRecoveryDlg {
 public:
  using CRecoveryDlg::CRecoveryDlg;
  int terminated = -1;

 protected:
  void TerminateProcess(int exitCode) override { terminated = exitCode; }
};

// The check of an ordinary user, who may not read a device node of mode 000:
// as root every check says yes.
int ReadErrorAsUser(const std::string& path) {
  return test::AsUnprivilegedUser([&] { return ReadAccessError(path); });
}

// Sets environment variables for a test and puts them back after it.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::map<QByteArray, QByteArray>& values) {
    for (const auto& [name, value] : values) {
      before_[name] = qgetenv(name.constData());
      set_[name] = qEnvironmentVariableIsSet(name.constData());
      if (value.isNull()) {
        qunsetenv(name.constData());
      } else {
        qputenv(name.constData(), value);
      }
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : before_) {
      if (set_[name]) {
        qputenv(name.constData(), value);
      } else {
        qunsetenv(name.constData());
      }
    }
  }

 private:
  std::map<QByteArray, QByteArray> before_;
  std::map<QByteArray, bool> set_;
};

// Answers the image file dialog when it opens: types the path into its
// focused field and presses Enter there.
class ImageFileAnswerer {
 public:
  explicit ImageFileAnswerer(QString path) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this, path] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isActiveWindow()) return;
      timer_.stop();
      title_ = dialog->windowTitle();
      auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      if (!field) return dialog->reject();
      field->selectAll();
      QTest::keyClicks(field, path);
      QTest::keyClick(field, Qt::Key_Return);
    });
    timer_.start();
  }
  const QString& Title() const { return title_; }

 private:
  QTimer timer_;
  QString title_;
};

}  // namespace

// The drive list on a fake sysfs: devices come and go there, and the list
// hears of it through its watcher's signal, as after a udev event.
class DriveListTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { g_splashWanted = false; }

  void init() {
    folder_ = std::make_unique<test::ScratchFolder>();
    sys_ = std::make_unique<test::FakeSysfs>(*folder_ / "sys");
    sys_->AddDisk("sda", makedev(8, 0), 2 * 1024 * 1024 * 40);  // 40 GiB
    sys_->AddDisk("sdb", makedev(8, 16), 2 * 1024 * 1024 * 15, true);
    sys_->SetModel("sdb", "Generic", "SD Card");
    drives_ = std::make_unique<DriveTable>(DriveTable::Following(nullptr, sys_->Paths()));

    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    list_ = new CDriveList(*drives_);
    layout->addWidget(list_);
    for (QLabel** label : {&status_, &type_, &capacity_, &sector_, &device_}) {
      *label = new QLabel;
      layout->addWidget(*label);
    }
    next_ = new QPushButton("Next");
    layout->addWidget(next_);
    list_->BindProperties(status_, type_, capacity_, sector_, next_, device_);
    list_->FillDriveList();
    window_->resize(400, 500);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }

  void cleanup() {
    wizard_.reset();
    window_.reset();
    drives_.reset();
    sys_.reset();
    folder_.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
            !QApplication::topLevelWidgets().first()->isVisible());
  }

  void aDevicePluggedInOrPulledOutUpdatesTheListKeepingLetters() {
    QCOMPARE(Rows(), QStringList({"Logical Disk(C:)", "Removable Disk(D:)"}));
    ClickRow(1);
    QCOMPARE(list_->SelectedDriveLetter(), QString("D"));

    sys_->AddDisk("sdc", makedev(8, 32), 2 * 1024 * 64, true);
    emit list_->Watcher()->DrivesChanged();
    QCOMPARE(Rows(), QStringList({"Logical Disk(C:)", "Removable Disk(D:)", "Removable Disk(E:)"}));
    QCOMPARE(list_->SelectedDriveLetter(), QString("D"));

    sys_->Remove("sdb");  // the card in D: pulled out while it was shown
    emit list_->Watcher()->DrivesChanged();
    QCOMPARE(Rows(), QStringList({"Logical Disk(C:)", "Removable Disk(E:)"}));
    QCOMPARE(list_->SelectedDriveLetter(), QString());
    QCOMPARE(status_->text(), QString());
    QCOMPARE(device_->text(), QString());
    QVERIFY(next_->isHidden());

    sys_->AddDisk("sdd", makedev(8, 48), 2 * 1024 * 64, true);  // the first free letter
    emit list_->Watcher()->DrivesChanged();
    QCOMPARE(Rows(), QStringList({"Logical Disk(C:)", "Removable Disk(D:)", "Removable Disk(E:)"}));
    QCOMPARE(drives_->Find('D')->path, std::string("/dev/sdd"));
  }

  void aCardPutIntoAnEmptyReaderShowsItsSize() {
    sys_->AddDisk("sdc", makedev(8, 32), 0, true);  // a reader without a card
    emit list_->Watcher()->DrivesChanged();
    QCOMPARE(list_->topLevelItem(2)->toolTip(0), QString("/dev/sdc - no medium"));
    ClickRow(2);
    test::WriteFileBytes(*folder_ / "sys/devices/virtual/block/sdc/size", "131072\n");
    emit list_->Watcher()->DrivesChanged();  // the kernel's "change" of the disk
    QCOMPARE(list_->topLevelItem(2)->toolTip(0), QString("/dev/sdc - 64.0 MB"));
    QCOMPARE(list_->SelectedDriveLetter(), QString("E"));
    QCOMPARE(device_->toolTip(), QString("/dev/sdc - 64.0 MB"));
  }

  void everyRowTellsItsDriveInItsTooltipAndThePanel() {
    const std::string image = (*folder_ / "card.img").string();
    test::WriteAt(image, (3 << 20) - 1, "x");
    QVERIFY(list_->AttachImage(QString::fromStdString(image)));
    QCOMPARE(Rows(), QStringList({"Logical Disk(C:)", "Removable Disk(D:)", "Removable Disk(E:)"}));
    QCOMPARE(list_->topLevelItem(0)->toolTip(0), QString("/dev/sda - 40.0 GB"));
    QCOMPARE(list_->topLevelItem(1)->toolTip(0), QString("/dev/sdb - Generic SD Card - 15.0 GB"));
    const QString imageText = QString::fromStdString(image) + " - raw image - 3.0 MB";
    QCOMPARE(list_->topLevelItem(2)->toolTip(0), imageText);
    // Attaching selects the image and shows it in the panel.
    QCOMPARE(list_->SelectedDriveLetter(), QString("E"));
    QCOMPARE(status_->text(), QString("Ready"));
    QCOMPARE(device_->toolTip(), imageText);
    QVERIFY(next_->isVisible());
  }

  void theSameImageAttachedAgainKeepsItsOneLetter() {
    const std::string image = (*folder_ / "card.img").string();
    test::WriteAt(image, 4096, "x");
    QVERIFY(list_->AttachImage(QString::fromStdString(image)));
    ClickRow(0);
    guitest::PromptAnswerer answer(IDOK);
    QVERIFY(list_->AttachImage(QString::fromStdString(folder_->Path().string() + "/./card.img")));
    QCOMPARE(answer.Text(), QString::fromStdString(folder_->Path().string() +
                                                   "/./card.img is already attached as E:"));
    QCOMPARE(list_->topLevelItemCount(), 3);
    QCOMPARE(list_->SelectedDriveLetter(), QString("E"));
  }

  void aDamagedImageIsRefusedOrShownNotReadyWithTheReason() {
    if (QStandardPaths::findExecutable("ewfacquire").isEmpty()) {
      QSKIP("ewfacquire is missing (ewf-tools)");
    }
    const std::string raw = (*folder_ / "card.raw").string();
    test::WriteAt(raw, (2 << 20) - 1, "x");
    const std::string base = (*folder_ / "card").string();
    QCOMPARE(test::RunCommand("ewfacquire -u -q -t " + test::Quote(base) + " " + test::Quote(raw)),
             0);
    const std::string e01 = base + ".E01";
    std::filesystem::resize_file(e01, 1000);  // too short for libewf to open

    guitest::PromptAnswerer answer(IDOK);
    QVERIFY(!list_->AttachImage(QString::fromStdString(e01)));
    QVERIFY(answer.Text().startsWith(
        QString::fromStdString("Cannot open " + e01 + ": the EnCase image is damaged")));
    QCOMPARE(list_->topLevelItemCount(), 2);

    // Named in BRINDLEWICK_DRIVES, it is listed, "Not Ready", with the reason.
    window_.reset();
    *drives_ = DriveTable::Build(("F=" + e01).c_str(), {});
    CDriveList list(*drives_);
    QLabel status, type, capacity, sector, device;
    QPushButton next;
    list.BindProperties(&status, &type, &capacity, &sector, &next, &device);
    list.FillDriveList();
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualItemRect(list.topLevelItem(0)).center());
    QCOMPARE(status.text(), QString("Not Ready"));
    QVERIFY(device.toolTip().contains("the EnCase image is damaged"));
    QCOMPARE(device.toolTip(), list.topLevelItem(0)->toolTip(0));
  }

  // From a drive's menu, into a file chosen in the dialog: the Drive Image
  // window copies it, and at the end the image is offered, attached and picked.
  // A file on the drive itself, or one there already without its map, is
  // refused with the reason and left as it was.
  void aDriveIsSavedAsAnImageFromItsMenuAndAttached() {
    std::string card(3 << 20, '\0');
    for (std::size_t at = 0; at < card.size(); ++at)
      card[at] = static_cast<char>(at / 512 % 97 + 1);
    const std::filesystem::path cardPath = *folder_ / "card.img";
    test::WriteFileBytes(cardPath, card);
    QVERIFY(list_->AttachImage(QString::fromStdString(cardPath.string())));

    // There already, without its map.
    const std::filesystem::path mine = *folder_ / "mine.img";
    test::WriteFileBytes(mine, "mine");
    {
      ImageFileAnswerer file(QString::fromStdString(mine.string()));
      guitest::PromptAnswerer answer(IDOK);
      ChooseFromMenuOfRow(2, "Save an image of this drive...");
      QCOMPARE(file.Title(), QString("Save an image of drive E:"));
      QVERIFY2(answer.Text().startsWith(QString::fromStdString(mine.string()) +
                                        " exists already and is not written over."),
               qPrintable(answer.Text()));
      QCOMPARE(test::ReadFileBytes(mine).size(), std::size_t{4});
    }

    const std::filesystem::path image = *folder_ / "copy.img";
    ImageFileAnswerer file(QString::fromStdString(image.string()));
    guitest::PromptAnswerer answer(IDYES);
    ChooseFromMenuOfRow(2, "Save an image of this drive...");
    QCOMPARE(answer.Text(), "The image of drive E: is complete in " +
                                QString::fromStdString(image.string()) +
                                " (no bad sectors).\n\nAttach it and search it now?");
    const auto copy = test::ReadFileBytes(image);
    QVERIFY(std::string(copy.begin(), copy.end()) == card);
    QVERIFY(std::filesystem::exists(image.string() + ".map"));
    QCOMPARE(Rows().size(), 4);
    QCOMPARE(list_->SelectedDriveLetter(), QString("F"));
  }

  // A copy of a failing card stopped from its window: the question, then
  // what was copied and how to carry on; the map is left to carry it on.
  void aDriveImageIsStoppedFromItsWindow() {
    if (!test::CanServeFuse()) QSKIP("needs root and /dev/fuse to serve a card with bad sectors");
    const std::filesystem::path cardPath = *folder_ / "card.img";
    test::WriteAt(cardPath, (4 << 20) - 1, "\x01");
    std::vector<std::uint64_t> bad(200);
    std::iota(bad.begin(), bad.end(), 3000);
    test::BadSectorMount mount(BAD_SECTOR_FS, cardPath, *folder_ / "mnt", bad,
                               {"--delay-ms", "100"});
    if (!mount.Mounted()) QSKIP("FUSE does not mount here");
    QVERIFY(list_->AttachImage(QString::fromStdString(mount.Disk().string())));

    const std::filesystem::path image = *folder_ / "copy.img";
    ImageFileAnswerer file(QString::fromStdString(image.string()));
    guitest::PromptSequence answers({IDYES, IDOK});
    QTimer stopper;
    stopper.setInterval(10);
    connect(&stopper, &QTimer::timeout, [&] {
      auto* window = qobject_cast<CDriveImageDlg*>(QApplication::activeModalWidget());
      if (!window || window->findChild<QLabel*>("imageFacts")->text().isEmpty()) return;
      stopper.stop();
      const QByteArray dir = qgetenv("BW_SCREENSHOT_DIR");
      if (!dir.isEmpty()) window->grab().save(QString::fromUtf8(dir) + "/drive-image.png");
      QTest::mouseClick(window->findChild<QPushButton*>("imageStop"), Qt::LeftButton);
    });
    stopper.start();
    ChooseFromMenuOfRow(2, "Save an image of this drive...");
    QCOMPARE(answers.Texts().size(), 2);
    QVERIFY(answers.Texts()[0].startsWith("Do you really want to stop copying the drive?"));
    QVERIFY2(answers.Texts()[1].startsWith("The copy of drive E: was stopped with "),
             qPrintable(answers.Texts()[1]));
    QVERIFY(answers.Texts()[1].endsWith(
        "Save an image of the drive into the same file to carry the copy on."));
    std::ifstream in(image.string() + ".map");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto map = RescueMap::Parse(text, 4 << 20, nullptr);
    QVERIFY(map);
    QVERIFY(map->BytesToRead() > 0);
    QCOMPARE(Rows().size(), 3);  // nothing attached
  }

  void anAttachedImageIsDetachedFromItsContextMenuUnlessBeingRead() {
    const std::string image = (*folder_ / "card.img").string();
    test::WriteAt(image, 4096, "x");
    QVERIFY(list_->AttachImage(QString::fromStdString(image)));
    // A device of the machine
    QCOMPARE(MenuOfRow(1), QStringList({"Attach disk image...", "Save an image of this drive..."}));
    QCOMPARE(MenuOfRow(2), QStringList({"Attach disk image...", "Detach disk image (E:)",
                                        "Save an image of this drive..."}));

    {
      OpenResult reading = drives_->Open('E');  // as a search of it would
      QVERIFY(reading.volume);
      guitest::PromptAnswerer answer(IDOK);
      ChooseFromMenuOfRow(2, "Detach disk image (E:)");
      QTRY_COMPARE(answer.Text(),
                   QString("Drive E: is being read (a search, a preview or a copy is running); "
                           "stop it first."));
      QCOMPARE(list_->topLevelItemCount(), 3);
    }
    ChooseFromMenuOfRow(2, "Detach disk image (E:)");
    QCOMPARE(Rows(), QStringList({"Logical Disk(C:)", "Removable Disk(D:)"}));
    QVERIFY(next_->isHidden());
    QCOMPARE(drives_->Find('E'), nullptr);
  }

  // The card picked is pulled out and another card plugged in, in one burst:
  // in the drive step, or after Next in the type step. The new card may take
  // the letter the one picked had, or not, but it is never searched in its
  // place: Next is gone, the panel empty, and nothing is picked.
  void aDrivePickedThatGoesIsNeverSwappedForAnother_data() {
    QTest::addColumn<bool>("inTypeStep");
    QTest::addColumn<QString>("notice");
    QTest::newRow("drive step") << false
                                << "Drive D: (Generic SD Card, 2.0 MB) was removed. Drive D: "
                                   "(Kingston SD Card, 1.0 MB) was plugged in.";
    QTest::newRow("type step") << true
                               << "Drive E: (Kingston SD Card, 1.0 MB) was plugged in. Drive D: "
                                  "(Generic SD Card, 2.0 MB) was removed.";
  }
  void aDrivePickedThatGoesIsNeverSwappedForAnother() {
    QFETCH(bool, inTypeStep);
    QFETCH(QString, notice);
    OpenWizard();
    ClickWizardRow(1);  // D:, the card
    QCOMPARE(WizardText(IDC_STATUS), QString("Ready"));
    if (inTypeStep) {
      ClickWizard(IDC_NEXT);
      QCOMPARE(wizard_->Step(), 2);
    }
    PullOut("sdb");
    PlugIn("sdc", makedev(8, 32), "Kingston", 1 << 20);
    emit WizardList()->Watcher()->DrivesChanged();
    if (inTypeStep) {
      {
        guitest::PromptAnswerer ok(IDOK);
        ClickWizard(IDC_NEXT);
        QVERIFY2(ok.Text().contains("/sdb: No such file or directory"), qPrintable(ok.Text()));
      }
      QCOMPARE(wizard_->Step(), 2);
      QVERIFY(!wizard_->IsScanning());
      wizard_->activateWindow();  // the prompt took it
      QVERIFY(QTest::qWaitForWindowActive(wizard_.get()));
      ClickWizard(IDC_BACK);
      QCOMPARE(wizard_->Step(), 1);
    }
    QCOMPARE(WizardText(IDC_STATUS), QString());
    QCOMPARE(WizardText(IDC_CAPACITY), QString());
    QCOMPARE(WizardText(IDC_DRIVE_DEVICE), QString());
    QVERIFY(!guitest::Control<QWidget>(wizard_.get(), IDC_NEXT)->isVisible());
    QVERIFY(WizardList()->selectedItems().isEmpty());
    QCOMPARE(WizardList()->SelectedDriveLetter(), QString());
    QCOMPARE(guitest::Control<QLabel>(wizard_.get(), IDC_DRIVE_NOTICE)->toolTip(), notice);
    QCOMPARE(WizardList()->currentItem(), nullptr);
    Screenshot(inTypeStep ? "drive-step-after-the-card-left-in-the-type-step"
                          : "drive-step-after-the-card-left");
    // Enter on the focused list, and Tab on to whatever takes the focus, start nothing.
    QTRY_COMPARE(QApplication::focusWidget(), WizardList());
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Return, Qt::Key_Space}) {
      QTest::keyClick(QApplication::focusWidget(), key);
      QCOMPARE(wizard_->Step(), 1);
    }
  }

  // Devices come and go while the wizard shows its drive step with the list
  // focused (which makes its first row current): no event picks a drive, and
  // the drive picked stays picked.
  void aDeviceComingOrGoingNeverPicksADrive_data() {
    QTest::addColumn<int>("pickedRow");  // -1: none
    QTest::addColumn<bool>("cardIn");    // else the disk C: goes
    QTest::addColumn<QString>("notice");
    const QString in("Drive E: (Kingston SD Card, 1.0 MB) was plugged in.");
    const QString out("Drive C: (sda, 4.0 MB) was removed.");
    QTest::newRow("none picked, a card comes") << -1 << true << in;
    QTest::newRow("none picked, a disk goes") << -1 << false << out;
    QTest::newRow("D: picked, a card comes") << 1 << true << in;
    QTest::newRow("D: picked, a disk goes") << 1 << false << out;
  }
  void aDeviceComingOrGoingNeverPicksADrive() {
    QFETCH(int, pickedRow);
    QFETCH(bool, cardIn);
    QFETCH(QString, notice);
    OpenWizard();
    QTRY_COMPARE(QApplication::focusWidget(), WizardList());
    if (pickedRow >= 0) ClickWizardRow(pickedRow);
    if (cardIn) {
      PlugIn("sdc", makedev(8, 32), "Kingston", 1 << 20);
    } else {
      PullOut("sda");
    }
    emit WizardList()->Watcher()->DrivesChanged();
    const bool picked = pickedRow >= 0;
    QCOMPARE(WizardList()->SelectedDriveLetter(), QString(picked ? "D" : ""));
    QCOMPARE(WizardText(IDC_STATUS), QString(picked ? "Ready" : ""));
    QCOMPARE(guitest::Control<QWidget>(wizard_.get(), IDC_NEXT)->isVisible(), picked);
    const QList<QTreeWidgetItem*> selected = WizardList()->selectedItems();
    QCOMPARE(selected.size(), picked ? 1 : 0);
    if (picked) QCOMPARE(selected[0]->text(0), QString("Removable Disk(D:)"));
    // Not even current, which looks picked.
    if (!picked) QCOMPARE(WizardList()->currentItem(), nullptr);
    QCOMPARE(guitest::Control<QLabel>(wizard_.get(), IDC_DRIVE_NOTICE)->toolTip(), notice);
  }

  // Beside each row's text its label or model and size, and an icon by what
  // it holds; an image reads "Disk image" whether attached from the menu or
  // set up as a loop device, and the label of its FAT is read from the file.
  void everyRowShowsWhatItHoldsItsNameAndSize() {
    const std::string card = (*folder_ / "canon.img").string();
    QCOMPARE(test::RunCommand("truncate -s 8M " + test::Quote(card) + " && mkfs.fat -F 12 -n " +
                              "CANON_DC " + test::Quote(card) + " >/dev/null"),
             0);
    const std::string usb = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
    sys_->AddDisk("sdc", makedev(8, 32), 2048 * 8, true, usb);
    sys_->SetModel("sdc", "Kingston", "DataTraveler 3.0");
    sys_->AddDisk("loop3", makedev(7, 3), 2048 * 8);
    sys_->SetLoopBackingFile("loop3", card);
    OpenWizard({}, [&] {
      test::WriteAt(dev_ / "sdc", (8 << 20) - 1, std::string(1, '\0'));
      std::filesystem::copy_file(card, dev_ / "loop3");
    });
    QVERIFY(WizardList()->AttachImage(QString::fromStdString(card)));
    const struct {
      QString text, detail;
      artwork::DriveKind icon;
      QString type;
    } rows[] = {
        {"Removable Disk(C:)", "CANON_DC, 8.0 MB", artwork::DriveKind::Image, "Disk image"},
        {"Logical Disk(D:)", "sda, 4.0 MB", artwork::DriveKind::Fixed, "Local Disk"},
        {"Removable Disk(E:)", "Generic SD Card, 2.0 MB", artwork::DriveKind::Card, "Removable"},
        {"Removable Disk(F:)", "Kingston DataTraveler 3.0, 8.0 MB", artwork::DriveKind::UsbStick,
         "Removable"},
        {"Removable Disk(G:)", "CANON_DC, 8.0 MB", artwork::DriveKind::Image, "Disk image"},
    };
    CDriveList* list = WizardList();
    QCOMPARE(list->topLevelItemCount(), static_cast<int>(std::size(rows)));
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = list->topLevelItem(i);
      QCOMPARE(row->text(0), rows[i].text);
      QCOMPARE(row->data(0, CDriveList::kDetailRole).toString(), rows[i].detail);
      QVERIFY2(row->icon(0).pixmap(32, 32).toImage() ==
                   QIcon(artwork::DriveIcon(rows[i].icon)).pixmap(32, 32).toImage(),
               qPrintable(rows[i].text));
      ClickWizardRow(i);
      QCOMPARE(WizardText(IDC_DRIVE_TYPE), rows[i].type);
      QCOMPARE(WizardText(IDC_STATUS), QString("Ready"));
    }
    ClickWizardRow(2);
    Screenshot("drive-step-rows-with-names-and-icons");
  }

  // The drive row and panel of a drive the user may not read, and the offer
  // to start again with the rights: the command pkexec would run, the window
  // waiting hidden, back when the password is not given.
  void aDriveTheUserMayNotReadSaysSoAndOffersTheRights() {
    const ScopedEnvironment display({{"DISPLAY", ":7"},
                                     {"XAUTHORITY", "/home/me/.Xauthority"},
                                     {"WAYLAND_DISPLAY", QByteArray()},
                                     {"XDG_RUNTIME_DIR", "/run/user/1000"}});
    std::filesystem::permissions(folder_->Path(), std::filesystem::perms(0755));
    OpenWizard(ReadErrorAsUser, [&] { ::chmod((dev_ / "sdb").c_str(), 0); });
    struct Launch {
      QString program;
      QStringList arguments;
      std::function<void(int)> ended;
    };
    std::vector<Launch> launches;
    const auto launcher = [&](const QString& program, const QStringList& arguments, QObject*,
                              std::function<void(int)> ended) {
      launches.push_back({program, arguments, std::move(ended)});
    };
    wizard_->SetRightsRestart({"/usr/bin/pkexec", "/opt/bw/brindlewick", launcher});

    CDriveList* list = WizardList();
    QCOMPARE(list->topLevelItem(1)->text(0), QString("Removable Disk(D:)"));
    QVERIFY(list->topLevelItem(1)->toolTip(0).endsWith("\nNo permission to read this drive"));
    ClickWizardRow(1);
    QCOMPARE(WizardText(IDC_STATUS), QString("No permission to read this drive"));
    QCOMPARE(WizardText(IDC_CAPACITY), QString("2.000000 MB"));
    QVERIFY(guitest::Control<QLabel>(wizard_.get(), IDC_DRIVE_DEVICE)
                ->toolTip()
                .contains("needs administrator rights or the \"disk\" group"));
    QVERIFY(!guitest::Control<QWidget>(wizard_.get(), IDC_NEXT)->isVisible());
    auto* rights = guitest::Control<QPushButton>(wizard_.get(), IDC_RIGHTS_BUTTON);
    QVERIFY(rights->isVisible());
    Screenshot("drive-step-no-permission");
    QTest::keyClick(list, Qt::Key_Return);  // no Next for it
    QCOMPARE(wizard_->Step(), 1);
    {
      guitest::PromptAnswerer escape(guitest::kEscape);  // No: nothing is started
      QTest::mouseClick(rights, Qt::LeftButton);
      QVERIFY(escape.Text().endsWith("this program never sees it."));
    }
    QVERIFY(launches.empty());
    QVERIFY(wizard_->isVisible());

    {
      guitest::PromptAnswerer yes(IDYES);
      QTest::mouseClick(rights, Qt::LeftButton);
      QVERIFY(yes.Text().startsWith("No permission to read drive D: (" +
                                    QString::fromStdString((dev_ / "sdb").string()) + ")."));
    }
    QCOMPARE(launches.size(), std::size_t{1});
    QCOMPARE(launches[0].program, QString("/usr/bin/pkexec"));
    QCOMPARE(
        launches[0].arguments,
        QStringList({QStandardPaths::findExecutable("env", {"/usr/bin", "/bin"}), "DISPLAY=:7",
                     "XAUTHORITY=/home/me/.Xauthority", "XDG_RUNTIME_DIR=/run/user/1000",
                     "BRINDLEWICK_START_DRIVE=" + QString::fromStdString((dev_ / "sdb").string()),
                     "/opt/bw/brindlewick"}));
    QVERIFY(!wizard_->isVisible());  // waits for the program with the rights
    {
      guitest::PromptAnswerer ok(IDOK);
      launches[0].ended(126);
      QCOMPARE(ok.Text(), QString("The administrator's password was not given: the program goes "
                                  "on without the rights to read the drive."));
    }
    QVERIFY(wizard_->isVisible());
    QCOMPARE(wizard_->terminated, -1);
    {
      guitest::PromptAnswerer yes(IDYES);
      QTest::mouseClick(rights, Qt::LeftButton);
    }
    QCOMPARE(launches.size(), std::size_t{2});
    launches[1].ended(0);  // the program with the rights ran and ended: so does this one
    QCOMPARE(wizard_->terminated, 0);

    // Without pkexec, the command to type instead.
    wizard_->show();
    wizard_->SetRightsRestart({"", "/opt/b w/brindlewick", launcher});
    {
      guitest::PromptAnswerer ok(IDOK);
      QTest::mouseClick(rights, Qt::LeftButton);
      QVERIFY2(ok.Text().contains("pkexec, which would ask for them, is not installed here") &&
                   ok.Text().contains("\n\nsudo -E '/opt/b w/brindlewick'\n\n"),
               qPrintable(ok.Text()));
    }
    QCOMPARE(launches.size(), std::size_t{2});

    // Run as root, a drive is refused by what no password changes: no offer.
    wizard_->SetRightsRestart({"/usr/bin/pkexec", "/opt/bw/brindlewick", launcher, true});
    ClickWizardRow(0);
    ClickWizardRow(1);
    QCOMPARE(WizardText(IDC_STATUS), QString("No permission to read this drive"));
    QVERIFY(!rights->isVisible());
    QVERIFY(!guitest::Control<QLabel>(wizard_.get(), IDC_DRIVE_DEVICE)
                 ->toolTip()
                 .contains("administrator"));

    ClickWizardRow(0);  // C: may be read
    QCOMPARE(WizardText(IDC_STATUS), QString("Ready"));
    QVERIFY(!rights->isVisible());
    QVERIFY(guitest::Control<QWidget>(wizard_.get(), IDC_NEXT)->isVisible());
  }

  // What pkexec is asked to run: env with the display's variables and the
  // drives the user named, then the program; nothing for a shell.
  void theRestartCommandCarriesTheDisplayAndTheDrives_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("expected");  // after env, before the program
    const QString home = "@";                   // a home with an .Xauthority file, made by the test
    QTest::newRow("X11 with its key named")
        << QStringList({"DISPLAY=:0", "XAUTHORITY=/tmp/xauth-me", "PATH=/home/me/bin"})
        << QStringList({"DISPLAY=:0", "XAUTHORITY=/tmp/xauth-me"});
    QTest::newRow("X11, the key in the user's home")
        << QStringList({"DISPLAY=:0", "HOME=" + home})
        << QStringList({"DISPLAY=:0", "XAUTHORITY=" + home + "/.Xauthority"});
    QTest::newRow("Wayland") << QStringList({"WAYLAND_DISPLAY=wayland-0",
                                             "XDG_RUNTIME_DIR=/run/user/1000",
                                             "LD_PRELOAD=/tmp/evil.so"})
                             << QStringList({"WAYLAND_DISPLAY=wayland-0",
                                             "XDG_RUNTIME_DIR=/run/user/1000"});
  }
  void theRestartCommandCarriesTheDisplayAndTheDrives() {
    QFETCH(QStringList, environment);
    QFETCH(QStringList, expected);
    const QString home = QString::fromStdString((*folder_ / "home").string());
    std::filesystem::create_directories(*folder_ / "home");
    test::WriteFileBytes(*folder_ / "home" / ".Xauthority", "key");
    environment.replaceInStrings("@", home);
    expected.replaceInStrings("@", home);
    QProcessEnvironment values;
    for (const QString& pair : environment) {
      values.insert(pair.section('=', 0, 0), pair.section('=', 1));
    }
    const std::string image = (*folder_ / "card.img").string();
    const std::string twoDrives = (*folder_ / "a;Z=sda.img").string();
    test::WriteAt(image, 4095, "x");
    test::WriteAt(twoDrives, 4095, "x");
    DriveTable table =
        DriveTable::Build(("F=" + image).c_str(), {{"sdb", "/dev/sdb", true, false}});
    QCOMPARE(table.AttachImage(twoDrives).letter, 'D');
    const QStringList arguments =
        RestartArguments("/opt/bw/brindlewick", values, table.Drives(), "/dev/sdb");
    QCOMPARE(arguments.mid(1, expected.size()), expected);
    // The images the user named or attached keep their letters, but one whose
    // path would read as two drives is left out; devices are found again.
    QCOMPARE(arguments.mid(1 + expected.size()),
             QStringList({"BRINDLEWICK_DRIVES=F=" + QString::fromStdString(image) + ";",
                          "BRINDLEWICK_START_DRIVE=/dev/sdb", "/opt/bw/brindlewick"}));
  }

  // Above the results and in the status line under them: which drive was searched.
  void theResultsNameTheDriveSearched() {
    OpenWizard();
    ClickWizardRow(1);
    ClickWizard(IDC_NEXT);
    QSignalSpy ended(wizard_.get(), &CRecoveryDlg::scanEnded);
    ClickWizard(IDC_NEXT);
    auto* heading = wizard_->findChild<QLabel*>(ControlName(IDC_SEARCHED_DRIVE));
    QVERIFY(heading);
    QVERIFY(heading->isVisible());
    QCOMPARE(heading->text(), QString("Drive D: (Generic SD Card, 2.0 MB)"));
    QVERIFY(ended.wait(20000));
    QCOMPARE(
        WizardText(IDC_SEARCH_STATUS),
        QString("Search complete: 1 file found (1 JPG) on drive D: (Generic SD Card, 2.0 MB)"));
    QCOMPARE(wizard_->FoundFiles().Files().at(0).startSector, std::uint64_t{200});
    Screenshot("results-name-the-drive");
    ClickWizard(IDC_BACK);
    QVERIFY(!heading->isVisible());
  }

 private:
  // The whole wizard over a machine whose disks are files in a folder of
  // their own (its /dev): C: a fixed disk with a JPEG at sector 100, D: an SD
  // card with one at sector 200.
  // probe, when given, tells whether a drive may be read; beforeListing runs
  // once the disks' files are made.
  void OpenWizard(DriveTable::ReadProbe probe = {},
                  const std::function<void()>& beforeListing = {}) {
    window_.reset();
    dev_ = *folder_ / "dev";
    std::filesystem::create_directories(dev_);
    test::WriteAt(dev_ / "sda", 100 * 512, kJpg);
    test::WriteAt(dev_ / "sda", (4 << 20) - 1, std::string(1, '\0'));
    test::WriteAt(dev_ / "sdb", 200 * 512, kJpg);
    test::WriteAt(dev_ / "sdb", (2 << 20) - 1, std::string(1, '\0'));
    if (beforeListing) beforeListing();
    SystemPaths paths = sys_->Paths();
    paths.dev = dev_;
    DriveTable drives = DriveTable::Following(nullptr, paths);
    if (probe) drives.SetReadProbe(std::move(probe));
    wizard_ = std::make_unique<TestableWizard>(std::move(drives),
                                               guitest::StandardCheckSettings(folder_->Path()));
    wizard_->show();
    wizard_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(wizard_.get()));
  }
  void PlugIn(const std::string& name, dev_t device, const std::string& vendor,
              std::uint64_t bytes) {
    sys_->AddDisk(name, device, bytes / 512, true);
    sys_->SetModel(name, vendor, "SD Card");
    test::WriteAt(dev_ / name, bytes - 1, std::string(1, '\0'));
  }
  void PullOut(const std::string& name) {
    sys_->Remove(name);
    std::filesystem::remove(dev_ / name);
  }
  CDriveList* WizardList() { return guitest::Control<CDriveList>(wizard_.get(), IDC_DRIVE_LIST); }
  QString WizardText(int id) { return guitest::Control<QLabel>(wizard_.get(), id)->text(); }
  void ClickWizardRow(int row) {
    CDriveList* list = WizardList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(row)).center());
  }
  void ClickWizard(int id) {
    QTest::mouseClick(guitest::Control<QWidget>(wizard_.get(), id), Qt::LeftButton);
  }
  void Screenshot(const QString& name) {
    const QByteArray dir = qgetenv("BW_SCREENSHOT_DIR");
    if (!dir.isEmpty()) wizard_->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
  }

  QStringList Rows() const {
    QStringList rows;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) rows << list_->topLevelItem(i)->text(0);
    return rows;
  }

  void ClickRow(int row) {
    QTest::mouseClick(list_->viewport(), Qt::LeftButton, {},
                      list_->visualItemRect(list_->topLevelItem(row)).center());
  }

  // Opens the context menu of a row, runs then (with the menu open), and
  // closes the menu if then left it open.
  void WithMenuOfRow(int row, const std::function<void(QMenu*)>& then) {
    const QPoint at = list_->visualItemRect(list_->topLevelItem(row)).center();
    QTimer::singleShot(50, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      QVERIFY(menu);
      then(menu);
      if (menu->isVisible()) menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list_->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list_->viewport(), &event);
  }

  QStringList MenuOfRow(int row) {
    QStringList texts;
    WithMenuOfRow(row, [&](QMenu* menu) {
      for (const QAction* action : menu->actions()) texts << action->text();
    });
    return texts;
  }

  // Picks an item with the keyboard, as a user would after a right-click.
  void ChooseFromMenuOfRow(int row, const QString& text) {
    WithMenuOfRow(row, [&](QMenu* menu) {
      for (QAction* action : menu->actions()) {
        if (action->text() != text) continue;
        menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
      }
    });
  }

  std::unique_ptr<test::ScratchFolder> folder_;
  std::unique_ptr<test::FakeSysfs> sys_;
  std::unique_ptr<DriveTable> drives_;
  std::unique_ptr<QWidget> window_;
  std::filesystem::path dev_;
  std::unique_ptr<TestableWizard> wizard_;
  CDriveList* list_ = nullptr;
  QLabel *status_ = nullptr, *type_ = nullptr, *capacity_ = nullptr, *sector_ = nullptr,
         *device_ = nullptr;
  QPushButton* next_ = nullptr;
};

GUI_TEST_MAIN(DriveListTest)
#include "DriveListTest.moc"

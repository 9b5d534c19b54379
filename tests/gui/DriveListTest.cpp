#include <sys/sysmacros.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "app/CStartupSplash.h"
#include "gui/GuiTestSupport.h"
#include "platform/DriveTable.h"
#include "support/FakeSysfs.h"
#include "support/LoopMount.h"
#include "support/TestFiles.h"
#include "wizard/CDriveList.h"
#include "wizard/CDriveWatcher.h"
#include "wizard/CRecoveryDlg.h"

using namespace brindlewick;

namespace {

const std::string kJpg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);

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
    std::filesystem::resize_file(e01, std::filesystem::file_size(e01) / 2);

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

  void anAttachedImageIsDetachedFromItsContextMenuUnlessBeingRead() {
    const std::string image = (*folder_ / "card.img").string();
    test::WriteAt(image, 4096, "x");
    QVERIFY(list_->AttachImage(QString::fromStdString(image)));
    QCOMPARE(MenuOfRow(1), QStringList({"Attach disk image..."}));  // a device of the machine
    QCOMPARE(MenuOfRow(2), QStringList({"Attach disk image...", "Detach disk image (E:)"}));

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
  void OpenWizard() {
    window_.reset();
    dev_ = *folder_ / "dev";
    std::filesystem::create_directories(dev_);
    test::WriteAt(dev_ / "sda", 100 * 512, kJpg);
    test::WriteAt(dev_ / "sda", (4 << 20) - 1, std::string(1, '\0'));
    test::WriteAt(dev_ / "sdb", 200 * 512, kJpg);
    test::WriteAt(dev_ / "sdb", (2 << 20) - 1, std::string(1, '\0'));
    SystemPaths paths = sys_->Paths();
    paths.dev = dev_;
    wizard_ = std::make_unique<CRecoveryDlg>(DriveTable::Following(nullptr, paths),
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
  std::unique_ptr<CRecoveryDlg> wizard_;
  CDriveList* list_ = nullptr;
  QLabel *status_ = nullptr, *type_ = nullptr, *capacity_ = nullptr, *sector_ = nullptr,
         *device_ = nullptr;
  QPushButton* next_ = nullptr;
};

QTEST_MAIN(DriveListTest)
#include "DriveListTest.moc"

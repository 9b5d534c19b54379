#include <sys/sysmacros.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "gui/GuiTestSupport.h"
#include "platform/DriveTable.h"
#include "support/FakeSysfs.h"
#include "support/LoopMount.h"
#include "support/TestFiles.h"
#include "wizard/CDriveList.h"
#include "wizard/CDriveWatcher.h"

using namespace brindlewick;

// The drive list on a fake sysfs: devices come and go there, and the list
// hears of it through its watcher's signal, as after a udev event.
class DriveListTest : public QObject {
  Q_OBJECT

 private slots:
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
    QCOMPARE(answer.Text(),
             QString::fromStdString(folder_->Path().string() + "/./card.img is already attached as E:"));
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
    QCOMPARE(test::RunCommand("ewfacquire -u -q -t " + test::Quote(base) + " " + test::Quote(raw)), 0);
    const std::string e01 = base + ".E01";
    std::filesystem::resize_file(e01, 1000);  // too short for libewf to open

    guitest::PromptAnswerer answer(IDOK);
    QVERIFY(!list_->AttachImage(QString::fromStdString(e01)));
    QVERIFY(answer.Text().startsWith(QString::fromStdString("Cannot open " + e01 +
                                                            ": the EnCase image is damaged")));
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

 private:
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
  CDriveList* list_ = nullptr;
  QLabel *status_ = nullptr, *type_ = nullptr, *capacity_ = nullptr, *sector_ = nullptr,
         *device_ = nullptr;
  QPushButton* next_ = nullptr;
};

QTEST_MAIN(DriveListTest)
#include "DriveListTest.moc"

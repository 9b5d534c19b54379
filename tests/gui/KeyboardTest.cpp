// The wizard driven as a user does: the menu bar with the mouse, every step
// with the keyboard, and a size typed just before a click on Next.

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "gui/GuiTestMain.h"
#include "gui/GuiTestSupport.h"
#include "results/CThumbnailList.h"
#include "support/TestFiles.h"
#include "ui/CImageButton.h"
#include "ui/CStartupSplash.h"
#include "wizard/CDriveList.h"
#include "wizard/CRecoveryDlg.h"
#include "wizard/CTypeList.h"
#include "wizard/ControlIds.h"

using namespace brindlewick;

namespace {

const std::string kJpg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);

}  // namespace

class KeyboardTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::ScratchFolder> folder_;
  CRecoveryDlg* dlg_ = nullptr;

  template <typename T>
  T* Control(int id) {
    return guitest::Control<T>(dlg_, id);
  }
  QString Property(int id) { return Control<QLabel>(id)->text(); }
  // Presses a key on whatever has the focus, as the keyboard does.
  void Key(int key) {
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QTest::keyClick(focused, static_cast<Qt::Key>(key));
  }
  // Tabs until the control has the focus; false when it is never reached.
  bool TabTo(QWidget* control) {
    for (int i = 0; i < 20 && QApplication::focusWidget() != control; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return QApplication::focusWidget() == control;
  }

 private slots:
  void initTestCase() { g_splashWanted = false; }

  void init() {
    folder_ = std::make_unique<test::ScratchFolder>();
    // Two cards of different sizes, so that their properties tell them apart.
    const std::string small = (*folder_ / "small.img").string();
    const std::string large = (*folder_ / "large.img").string();
    test::WriteAt(small, 100 * 512, kJpg);
    test::WriteAt(small, 4096 * 512 - 1, std::string(1, '\0'));
    test::WriteAt(large, 200 * 512, kJpg);
    test::WriteAt(large, 3 * 4096 * 512 - 1, std::string(1, '\0'));
    dlg_ = new CRecoveryDlg(DriveTable::Build(("F=" + small + ";G=" + large).c_str(), {}),
                            guitest::StandardCheckSettings(folder_->Path()));
    dlg_->show();
    dlg_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dlg_));
  }

  void cleanup() {
    delete dlg_;
    dlg_ = nullptr;
    folder_.reset();
  }

  void theMenuBarIsTallEnoughToClickAndOpensItsMenus() {
    QMenuBar* bar = dlg_->MenuBar();
    QVERIFY(bar->isVisible());
    QVERIFY2(bar->height() >= bar->sizeHint().height() && bar->height() > 12,
             qPrintable(QString::number(bar->height())));
    QCOMPARE(dlg_->findChild<QWidget*>(ControlName(IDC_RECOVER_ALL))->mapTo(dlg_, QPoint()).y() >=
                 bar->height(),
             true);
    QAction* file = bar->actions().first();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
    QTRY_VERIFY(file->menu()->isVisible());
    file->menu()->close();
  }

  void theArrowKeysPickTheDriveThatIsShownAndScanned() {
    auto* drives = Control<CDriveList>(IDC_DRIVE_LIST);
    QCOMPARE(QApplication::focusWidget(), drives);
    QVERIFY(!Control<QWidget>(IDC_NEXT)->isVisible());  // nothing picked by taking the focus
    QCOMPARE(drives->currentItem(), nullptr);
    Key(Qt::Key_Down);  // from no row to the first
    const QString first = Property(IDC_CAPACITY);
    Key(Qt::Key_Down);
    const QString second = Property(IDC_CAPACITY);
    Key(Qt::Key_Up);
    QCOMPARE(first, QString("2.000000 MB"));
    QCOMPARE(second, QString("6.000000 MB"));
    QCOMPARE(Property(IDC_CAPACITY), first);
    QVERIFY(TabTo(Control<CImageButton>(IDC_NEXT)));
    Key(Qt::Key_Space);
    QCOMPARE(dlg_->Step(), 2);
    QCOMPARE(dlg_->Request().driveLetter, std::string("F"));
  }

  // Enter on the drive picked goes on; the wizard's Enter does nothing else.
  void enterOnThePickedDriveGoesToTheTypeStep() {
    auto* drives = Control<CDriveList>(IDC_DRIVE_LIST);
    QCOMPARE(QApplication::focusWidget(), drives);
    Key(Qt::Key_Return);  // nothing picked yet
    QCOMPARE(dlg_->Step(), 1);
    Key(Qt::Key_End);  // the last drive, with no row current before
    QCOMPARE(Property(IDC_CAPACITY), QString("6.000000 MB"));
    Key(Qt::Key_Return);
    QCOMPARE(dlg_->Step(), 2);
    QCOMPARE(dlg_->Request().driveLetter, std::string("G"));
    QCOMPARE(QApplication::focusWidget(), Control<CTypeList>(IDC_TYPE_LIST));
    Key(Qt::Key_Return);  // Enter in the type list edits a size, it never searches
    QCOMPARE(dlg_->Step(), 2);
  }

  // Alt and a title's letter opens its menu; the items' shortcuts work with
  // the menus closed.
  void theMenusOpenFromTheKeyboardAndTheirShortcutsWork() {
    for (const auto& [letter, title] :
         {std::pair{Qt::Key_F, "&File"}, {Qt::Key_T, "&Tools"}, {Qt::Key_H, "&Help"}}) {
      Key(Qt::Key_Escape);  // nothing to close: the window stays
      QTest::keyClick(QApplication::focusWidget(), letter, Qt::AltModifier);
      QTRY_VERIFY(QApplication::activePopupWidget());
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      QVERIFY(menu);
      QCOMPARE(menu->title(), QString(title));
      QTest::keyClick(menu, Qt::Key_Escape);
      QTRY_VERIFY(!QApplication::activePopupWidget());
      QVERIFY(dlg_->isVisible());
    }
    {
      guitest::PromptAnswerer no(IDNO);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
      QCOMPARE(no.Text(), QString("Do you really want to exit ?"));
    }
    dlg_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dlg_));
    QTimer::singleShot(0, [] {
      QWidget* setting = QApplication::activeModalWidget();
      QVERIFY(setting);
      QCOMPARE(setting->windowTitle(), QString("Zephrin Castolen (File Name Setting)"));
      QTest::keyClick(setting->focusWidget() ? setting->focusWidget() : setting, Qt::Key_Escape);
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Comma, Qt::ControlModifier);
    QVERIFY(!QApplication::activeModalWidget());
  }

  void aTypedSizeIsKeptWhenNextIsClickedAndEscapeUndoesIt() {
    auto* drives = Control<CDriveList>(IDC_DRIVE_LIST);
    QTest::mouseClick(drives->viewport(), Qt::LeftButton, {},
                      drives->visualItemRect(drives->topLevelItem(0)).center());
    QTest::mouseClick(Control<QWidget>(IDC_NEXT), Qt::LeftButton);
    QCOMPARE(dlg_->Step(), 2);
    auto* list = Control<CTypeList>(IDC_TYPE_LIST);
    auto* editor = Control<QLineEdit>(IDC_SIZE_EDIT);
    const auto type = [&](int row, const QString& text) {
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualItemRect(list->item(row, 2)).center());
      QVERIFY(editor->hasFocus());
      editor->selectAll();
      QTest::keyClicks(editor, text);
    };
    type(2, "5");
    QTest::keyClick(editor, Qt::Key_Escape);  // undone: the cell keeps its size
    QVERIFY(!editor->isVisible());
    QCOMPARE(list->item(2, 2)->text(), QString("2000"));
    QCOMPARE(QApplication::focusWidget(), list);

    type(1, "7");  // still in the box when Next is clicked
    QSignalSpy ended(dlg_, &CRecoveryDlg::scanEnded);
    QTest::mouseClick(Control<QWidget>(IDC_NEXT), Qt::LeftButton);
    QCOMPARE(dlg_->Step(), 3);
    QCOMPARE(dlg_->Request().entries.front().type, std::string("JPG"));
    QCOMPARE(dlg_->Request().entries.front().maxSizeKb, 7);
    QVERIFY(ended.wait(20000));
  }

  void theKeyboardEditsASizeAndEnterOnAThumbnailAsksForItsPreview() {
    QVERIFY(QApplication::focusWidget() == Control<CDriveList>(IDC_DRIVE_LIST));
    Key(Qt::Key_Down);
    QVERIFY(TabTo(Control<CImageButton>(IDC_NEXT)));
    Key(Qt::Key_Space);
    auto* list = Control<CTypeList>(IDC_TYPE_LIST);
    QCOMPARE(QApplication::focusWidget(), list);
    Key(Qt::Key_Down);  // from the group row to JPG
    Key(Qt::Key_Return);
    auto* editor = Control<QLineEdit>(IDC_SIZE_EDIT);
    QVERIFY(editor->hasFocus());
    editor->selectAll();
    QTest::keyClicks(editor, "9");
    Key(Qt::Key_Return);
    QCOMPARE(list->item(1, 2)->text(), QString("9"));

    QSignalSpy ended(dlg_, &CRecoveryDlg::scanEnded);
    QVERIFY(TabTo(Control<CImageButton>(IDC_NEXT)));
    Key(Qt::Key_Space);
    QCOMPARE(QApplication::focusWidget(), Control<QWidget>(IDC_STOP));
    QVERIFY(ended.wait(20000));
    QCOMPARE(QApplication::focusWidget(), Control<QWidget>(IDC_RESULTS_TREE));
    auto* thumbnails = Control<CThumbnailList>(IDC_THUMBNAIL_LIST);
    auto* tree = Control<QTreeWidget>(IDC_RESULTS_TREE);
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));  // JPG
    Key(Qt::Key_Return);
    QTRY_COMPARE(thumbnails->count(), 1);
    QTRY_VERIFY(!thumbnails->IsBusy());
    QTRY_COMPARE(QApplication::focusWidget(), tree);  // back where it was once the pictures are in
    QVERIFY(TabTo(thumbnails));
    // Only the request is looked at: the window it would open is not wanted here.
    QObject::disconnect(thumbnails, &CThumbnailList::previewRequested, dlg_, nullptr);
    QSignalSpy preview(thumbnails, &CThumbnailList::previewRequested);
    thumbnails->setCurrentRow(0);
    Key(Qt::Key_Return);
    QCOMPARE(preview.count(), 1);
    QCOMPARE(preview.first().first().value<QListWidgetItem*>(), thumbnails->item(0));
  }

  void tabReachesBackNextAndTheToolbarWithAFocusMark() {
    auto* drives = Control<CDriveList>(IDC_DRIVE_LIST);
    QTest::mouseClick(drives->viewport(), Qt::LeftButton, {},
                      drives->visualItemRect(drives->topLevelItem(0)).center());
    QTest::mouseClick(Control<QWidget>(IDC_NEXT), Qt::LeftButton);
    for (int id : {IDC_BACK, IDC_NEXT, IDC_RECOVER_ALL, IDC_SETTING, IDC_LIVE_UPDATE}) {
      auto* button = Control<CImageButton>(id);
      QVERIFY2(TabTo(button), qPrintable(ControlName(id)));
      // The focused button looks different from itself without the focus.
      const QImage focused = button->grab().toImage();
      QTest::keyClick(button, Qt::Key_Tab);
      QVERIFY(button->grab().toImage() != focused);
    }
  }
};

GUI_TEST_MAIN(KeyboardTest)
#include "KeyboardTest.moc"

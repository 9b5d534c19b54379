// The results tree's images, context menu and marks.

#include <QMenu>
#include <QtTest>

#include "gui/GuiTestMain.h"
#include "results/CFolderSelectTree.h"

namespace {

// Flattens a menu into one string per action: "-" for a separator, otherwise the text, " #" and
// the action's data, e.g. "Deselect this folder and all SubFolder #32004".
QStringList MenuTexts(QMenu* menu) {
  QStringList texts;
  for (const QAction* action : menu->actions()) {
    texts << (action->isSeparator() ? "-" : action->text() + " #" + action->data().toString());
  }
  return texts;
}

}  // namespace

class FolderSelectTreeTest : public QObject {
  Q_OBJECT

 private:
  CFolderSelectTree* tree_ = nullptr;
  QTreeWidgetItem *root_ = nullptr, *jpg_ = nullptr, *bmp_ = nullptr, *mp3_ = nullptr;

 private slots:
  // Each test gets a fresh tree: a root with JPG, BMP and MP3 as its children, none of them
  // marked.
  void init() {
    tree_ = new CFolderSelectTree;
    tree_->InitialiseImages();
    root_ = tree_->InsertItem("Found File Type", nullptr);
    jpg_ = tree_->InsertItem("JPG", root_);
    bmp_ = tree_->InsertItem("BMP", root_);
    mp3_ = tree_->InsertItem("MP3", root_);
  }
  void cleanup() { delete tree_; }

  // The root's first entry is its title padded with 27 spaces before and 28 after. The last entry
  // counts the marked subfolders, none yet. ItemPath joins the texts from the root down with
  // backslashes and ends with one.
  void theFirstMenuOffersToDeselectAndListsNothing() {
    const QString pad27(27, ' '), pad28(28, ' ');
    QCOMPARE(MenuTexts(tree_->BuildContextMenu(root_)),
             QStringList({pad27 + "Display Disk F" + pad28 + " #32005", "-",
                          "Deselect this folder and all SubFolder #32004", "-",
                          "0 Subfolder Selected #0"}));
    QCOMPARE(MenuTexts(tree_->BuildContextMenu(jpg_)).first(),
             pad27 + "Display Folder JPG" + pad28 + " #32005");
    QCOMPARE(CFolderSelectTree::ItemPath(jpg_), QString("Found File Type\\JPG\\"));
  }

  // Marking one child settles the root as Marked, since unmarked siblings count as selected. From
  // its fifth entry on, the root's menu lists a path with data 32000 for each selected child.
  // Clearing BMP leaves the root Cleared yet bold and drops BMP from that list.
  void markingASubtreeSettlesItsAncestors() {
    tree_->SelectSubtree(jpg_, true);
    QVERIFY(CFolderSelectTree::IsBold(jpg_));
    QCOMPARE(CFolderSelectTree::MarkOf(root_),
             CFolderSelectTree::Marked);  // the others count as selected
    QVERIFY(CFolderSelectTree::IsBold(root_));
    QCOMPARE(MenuTexts(tree_->BuildContextMenu(root_)).mid(4),
             QStringList({"Found File Type\\JPG\\ #32000", "Found File Type\\BMP\\ #32000",
                          "Found File Type\\MP3\\ #32000"}));

    tree_->SelectSubtree(bmp_, false);
    QCOMPARE(CFolderSelectTree::MarkOf(root_), CFolderSelectTree::Cleared);  // cleared yet bold
    QVERIFY(CFolderSelectTree::IsBold(root_));
    QCOMPARE(MenuTexts(tree_->BuildContextMenu(bmp_)).at(2),
             QString("Select this folder and all SubFolder #32003"));
    QCOMPARE(MenuTexts(tree_->BuildContextMenu(root_)).mid(4),
             QStringList({"Found File Type\\JPG\\ #32000", "Found File Type\\MP3\\ #32000"}));

    tree_->SelectSubtree(jpg_, false);
    // With JPG cleared too, the root loses its bold. After the toggles that follow, the root's
    // select command must still reach MP3, which no call marked.
    QVERIFY(!CFolderSelectTree::IsBold(root_));
    tree_->SelectSubtree(bmp_, true);
    tree_->SelectSubtree(bmp_, false);
    tree_->SelectSubtree(jpg_, true);
    tree_->SelectSubtree(jpg_, false);
    tree_->RunCommand(CFolderSelectTree::kSelectSubtree, root_);
    QCOMPARE(CFolderSelectTree::MarkOf(mp3_), CFolderSelectTree::Marked);
  }

  void aLeftPressOnATypeAsksForItsFilesAndTogglesTheItem() {
    tree_->show();
    root_->setExpanded(true);
    QSignalSpy clicked(tree_, &CFolderSelectTree::typeClicked);
    // A click on a type's row emits typeClicked with its text. The click on the root emits nothing
    // more and collapses it, since it was expanded above.
    QTest::mouseClick(tree_->viewport(), Qt::LeftButton, {}, tree_->visualItemRect(bmp_).center());
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toString(), QString("BMP"));
    QTest::mouseClick(tree_->viewport(), Qt::LeftButton, {}, tree_->visualItemRect(root_).center());
    QCOMPARE(clicked.count(), 1);
    QVERIFY(!root_->isExpanded());
  }

  void enterAsksForATypesFilesAndTheMenuKeyOpensItsMenu() {
    tree_->show();
    root_->setExpanded(true);
    tree_->setFocus();
    tree_->setCurrentItem(jpg_);
    QSignalSpy clicked(tree_, &CFolderSelectTree::typeClicked);
    QTest::keyClick(tree_, Qt::Key_Down);
    QTest::keyClick(tree_, Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toString(), QString("BMP"));
    QString menuTitle;
    // The context menu runs in its own loop, so the timer fires there to read its first entry and
    // close it; menuTitle stays empty if no popup opens.
    QTimer::singleShot(50, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      menuTitle = menu->actions().first()->text().trimmed();
      menu->close();
    });
    QTest::keyClick(tree_, Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(menuTitle, QString("Display Folder BMP"));
  }
};

GUI_TEST_MAIN(FolderSelectTreeTest)
#include "FolderSelectTreeTest.moc"

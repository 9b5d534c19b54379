/*
 * Keeps a tree of found-file items, each with a three-state mark in column 0's user data that
 * drives bold fonts and the selection shown in a context menu. InsertItem draws the item pictures
 * on first use and gives items whose text is a known file type that type's picture, and any other
 * item the folder pictures. SelectSubtree marks or clears a subtree and then settles the
 * ancestors' marks and boldness. A left click or Enter toggles an item open and signals type
 * items; a right click, the menu key or Shift+F10 builds a menu whose action data RunCommand acts
 * on.
 */
#include "results/CFolderSelectTree.h"

#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>
#include <functional>

#include "carving/FileTypes.h"
#include "res/Artwork.h"
#include "ui/DesktopLauncher.h"

using namespace brindlewick;

namespace {

constexpr int kMarkRole = Qt::UserRole;
// Indices into images_; InitialiseImages draws every index from 0 to kClosedFolder, nine pictures.
constexpr int kOpenFolder = 7, kClosedFolder = 8;

const brindlewick::FileType* TypeOfText(const QString& text) {
  return FindFileType(text.toStdString());
}

// Only Marked shows bold; Cleared and Unset are plain.
void SetMark(QTreeWidgetItem* item, CFolderSelectTree::Mark mark) {
  item->setData(0, kMarkRole, mark);
  QFont font = item->font(0);
  font.setBold(mark == CFolderSelectTree::Marked);
  item->setFont(0, font);
}

void SetBold(QTreeWidgetItem* item, bool bold) {
  QFont font = item->font(0);
  font.setBold(bold);
  item->setFont(0, font);
}

void MarkSubtree(QTreeWidgetItem* item, CFolderSelectTree::Mark mark) {
  SetMark(item, mark);
  for (int i = 0; i < item->childCount(); ++i) MarkSubtree(item->child(i), mark);
}

// Only direct children are checked; an ancestor's boldness is set by SelectSubtree from its own
// children in turn.
bool AnyChildBold(const QTreeWidgetItem* item) {
  for (int i = 0; i < item->childCount(); ++i) {
    if (CFolderSelectTree::IsBold(item->child(i))) return true;
  }
  return false;
}

}  // namespace

CFolderSelectTree::CFolderSelectTree(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setIconSize(QSize(16, 16));
  setExpandsOnDoubleClick(false);
}

void CFolderSelectTree::InitialiseImages() {
  // Cleared first, so that a second call does not append a second set.
  images_.clear();
  for (int index = 0; index <= kClosedFolder; ++index) images_.push_back(artwork::TreeIcon(index));
}

QTreeWidgetItem* CFolderSelectTree::InsertItem(const QString& text, QTreeWidgetItem* parent) {
  auto* item = new QTreeWidgetItem(QStringList{text});
  const FileType* type = TypeOfText(text);
  // The pictures are drawn when the first item is inserted.
  if (images_.empty()) InitialiseImages();
  QIcon icon;
  // A type item shows its own picture in both states; any other item shows a closed folder, and an
  // open one when selected.
  icon.addPixmap(images_[type ? type->treeImage : kClosedFolder], QIcon::Normal);
  icon.addPixmap(images_[type ? type->treeImage : kOpenFolder], QIcon::Selected);
  item->setIcon(0, icon);
  // A new item is Unset, which CountsAsSelected treats as selected although it is not bold.
  item->setData(0, kMarkRole, Unset);
  if (parent) {
    parent->addChild(item);
  } else {
    addTopLevelItem(item);
  }
  return item;
}

CFolderSelectTree::Mark CFolderSelectTree::MarkOf(const QTreeWidgetItem* item) {
  return static_cast<Mark>(item->data(0, kMarkRole).toInt());
}

bool CFolderSelectTree::IsBold(const QTreeWidgetItem* item) { return item->font(0).bold(); }

QString CFolderSelectTree::ItemPath(const QTreeWidgetItem* item) {
  QString path;
  // Walks up to the root, prepending: a child "B" under a root "A" gives "A\B\", with the trailing
  // backslash.
  for (; item; item = item->parent()) path.prepend(item->text(0) + '\\');
  return path;
}

QMenu* CFolderSelectTree::BuildContextMenu(QTreeWidgetItem* item) {
  // Only one menu lives at a time; the previous one is deleted before the new one is built.
  delete menu_;
  menu_ = new QMenu(this);
  const auto add = [this](const QString& text, int command) {
    menu_->addAction(text)->setData(command);
  };
  const QString before(27, ' '), after(28, ' ');
  if (item->parent()) {
    add(before + "Display Folder " + item->text(0) + after, kDisplayFolder);
  } else {
    // A top-level item shows only the first character of its text.
    add(before + "Display Disk " + item->text(0).left(1) + after, kDisplayFolder);
  }
  menu_->addSeparator();
  // Unset counts as selected, so a fresh item offers Deselect.
  if (CountsAsSelected(item)) {
    add("Deselect this folder and all SubFolder", kClearSubtree);
  } else {
    add("Select this folder and all SubFolder", kSelectSubtree);
  }
  menu_->addSeparator();
  // The list is built only when a direct child is bold, and then it holds every descendant that
  // counts as selected, Unset ones included; otherwise a placeholder entry carries command 0.
  if (AnyChildBold(item)) {
    // Every descendant that counts as selected, depth first, an item before its children.
    const std::function<void(QTreeWidgetItem*)> list = [&](QTreeWidgetItem* parent) {
      for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* child = parent->child(i);
        if (CountsAsSelected(child)) add(ItemPath(child), kListedItem);
        list(child);
      }
    };
    list(item);
  } else {
    add("0 Subfolder Selected", 0);
  }
  return menu_;
}

void CFolderSelectTree::RunCommand(int command, QTreeWidgetItem* item) {
  switch (command) {
    case kDisplayFolder:
      OpenOnDesktop(QUrl::fromLocalFile(ItemPath(item)), "the folder " + item->text(0));
      break;
    case kSelectSubtree:
      SelectSubtree(item, true);
      break;
    case kClearSubtree:
      SelectSubtree(item, false);
      break;
    // kListedItem, the placeholder's 0 and anything else do nothing.
    default:
      break;
  }
}

// Ancestors settle from the nearest upwards, so each sees its children's new marks: one of two
// Cleared children marked leaves the parent Cleared, both marked make it Marked. The second loop
// must follow the first, since SetMark sets bold from the mark alone: a Cleared parent with a bold
// child becomes bold again.
void CFolderSelectTree::SelectSubtree(QTreeWidgetItem* item, bool mark) {
  MarkSubtree(item, mark ? Marked : Cleared);
  for (QTreeWidgetItem* ancestor = item->parent(); ancestor; ancestor = ancestor->parent()) {
    bool all = true;
    for (int i = 0; i < ancestor->childCount(); ++i)
      all = all && CountsAsSelected(ancestor->child(i));
    SetMark(ancestor, all ? Marked : Cleared);
  }
  for (QTreeWidgetItem* ancestor = item->parent(); ancestor; ancestor = ancestor->parent()) {
    SetBold(ancestor, AnyChildBold(ancestor));
  }
}

void CFolderSelectTree::mousePressEvent(QMouseEvent* event) {
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  // A press on empty space is dropped without reaching QTreeWidget; buttons other than left and
  // right only select and focus the item.
  if (!item) return;
  setCurrentItem(item);
  setFocus();
  if (event->button() == Qt::LeftButton) {
    Activate(item);
  } else if (event->button() == Qt::RightButton) {
    OpenContextMenu(item, event->globalPosition().toPoint());
  }
}

void CFolderSelectTree::keyPressEvent(QKeyEvent* event) {
  QTreeWidgetItem* item = currentItem();
  const int key = event->key();
  if (item && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
    Activate(item);
  } else if (item && (key == Qt::Key_Menu ||
                      (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier))) {
    // The menu opens at the centre of the item's rectangle, mapped from viewport coordinates to
    // the screen.
    OpenContextMenu(item, viewport()->mapToGlobal(visualItemRect(item).center()));
  } else {
    QTreeWidget::keyPressEvent(event);
  }
}

void CFolderSelectTree::Activate(QTreeWidgetItem* item) {
  // typeClicked is sent only for texts that FindFileType knows, but every activation toggles the
  // item.
  if (TypeOfText(item->text(0))) emit typeClicked(item->text(0));
  item->setExpanded(!item->isExpanded());
}

void CFolderSelectTree::OpenContextMenu(QTreeWidgetItem* item, const QPoint& at) {
  QMenu* menu = BuildContextMenu(item);
  // A dismissed menu returns null, and then no command runs.
  if (const QAction* chosen = menu->exec(at)) RunCommand(chosen->data().toInt(), item);
}

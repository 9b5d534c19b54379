#pragma once

#include <QPixmap>
#include <QTreeWidget>
#include <vector>

class QMenu;

// The results tree: the root "Found File Type" and one item per type found.
// A left press on a type item asks for its thumbnails; every left press
// toggles the item open or shut. The context menu shows an item's folder and
// marks or clears an item with its whole subtree.
class CFolderSelectTree : public QTreeWidget {
  Q_OBJECT
 public:
  enum Mark { Unset = 0, Cleared = 1, Marked = 2 };
  enum Command {
    kListedItem = 32000,
    kSelectSubtree = 32003,
    kClearSubtree = 32004,
    kDisplayFolder = 32005
  };

  explicit CFolderSelectTree(QWidget* parent = nullptr);

  // Draws the nine item pictures: the types' icons, an open and a closed folder.
  void InitialiseImages();
  // Appends an item under parent (at the top level when null) with the images of its text.
  QTreeWidgetItem* InsertItem(const QString& text, QTreeWidgetItem* parent);

  static Mark MarkOf(const QTreeWidgetItem* item);
  static bool CountsAsSelected(const QTreeWidgetItem* item) { return MarkOf(item) != Cleared; }
  static bool IsBold(const QTreeWidgetItem* item);
  // The texts from the root down to the item, each followed by a backslash.
  static QString ItemPath(const QTreeWidgetItem* item);

  // The context menu of an item, built anew; its actions carry their command as data.
  QMenu* BuildContextMenu(QTreeWidgetItem* item);
  void RunCommand(int command, QTreeWidgetItem* item);
  // Marks (or clears) the item and its subtree, then settles its ancestors.
  void SelectSubtree(QTreeWidgetItem* item, bool mark);

 signals:
  void typeClicked(const QString& type);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  // Enter does what a left click does; the menu key or Shift+F10 opens the
  // context menu of the current item.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Activate(QTreeWidgetItem* item);
  void OpenContextMenu(QTreeWidgetItem* item, const QPoint& at);

  QMenu* menu_ = nullptr;
  std::vector<QPixmap> images_;  // the nine item pictures
};

#pragma once

#include <QMenu>
#include <QPixmap>

// A popup menu whose items it draws itself: each item a fixed size, with its
// picture in a 20 x 20 box on the left and its label (its mnemonic
// underlined) on a pale ground, its shortcut at the right; the highlighted
// item framed in dark blue on lavender.
class COwnerDrawMenu : public QMenu {
  Q_OBJECT
 public:
  explicit COwnerDrawMenu(const QString& title, QWidget* parent = nullptr);

  void SetItemHeight(int pixels) { itemHeight_ = pixels; }
  void SetItemWidth(int pixels) { itemWidth_ = pixels; }
  void SetDrawStyle(int style) { drawStyle_ = style; }
  // Adds an item whose action carries the command id as its data.
  QAction* AppendItem(int flags, int commandId, const QString& text, const QPixmap& picture,
                      int spare = 0);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int itemHeight_ = 20;
  int itemWidth_ = 150;
  int drawStyle_ = 3;
};

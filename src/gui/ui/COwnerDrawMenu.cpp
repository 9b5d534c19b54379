/*
 * Draws a popup menu's items itself, all at one fixed size. AppendItem installs a proxy style
 * carrying the width and height as they are at that call, so the last call's sizes apply to every
 * item and later changes are not seen. paintEvent walks the actions, painting each one's picture
 * box, label and shortcut, with a raised edge and a frame for the active one.
 */
#include "ui/COwnerDrawMenu.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>

namespace {

constexpr int kIconBox = 20;
const QColor kItemGround(255, 255, 240);
const QColor kSelectedFrame(64, 64, 128);
const QColor kSelectedGround(216, 216, 235);

// Sizes every item of the menu as the menu says.
class ItemSizeStyle : public QProxyStyle {
 public:
  ItemSizeStyle(int width, int height) : width_(width), height_(height) {}
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    // Every item gets the same size whatever its text; other contents fall through to the base
    // style.
    if (type == CT_MenuItem) return QSize(width_, height_);
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  }
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_MenuPanelWidth || metric == PM_MenuHMargin || metric == PM_MenuVMargin)
      return 1;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

 private:
  int width_, height_;
};

}  // namespace

COwnerDrawMenu::COwnerDrawMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {}

QAction* COwnerDrawMenu::AppendItem(int, int commandId, const QString& text, const QPixmap& picture,
                                    int) {
  auto* style = new ItemSizeStyle(itemWidth_, itemHeight_);
  style->setParent(this);
  setStyle(style);
  // Labels longer than 127 characters are cut to their first 127.
  QAction* action = addAction(QIcon(picture), text.left(127));
  action->setData(commandId);
  return action;
}

void COwnerDrawMenu::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kItemGround);
  const QColor face = QApplication::palette().color(QPalette::Button);
  for (QAction* action : actions()) {
    const QRect item = actionGeometry(action);
    // Actions with no place in the menu give an empty rectangle and are not drawn.
    if (item.isEmpty()) continue;
    const QRect iconBox(item.left(), item.top(), kIconBox, kIconBox);
    const QRect text = item.adjusted(kIconBox, 0, 0, 0);
    painter.fillRect(item, kItemGround);
    painter.fillRect(iconBox, face);
    // A 16 x 16 picture offset by 2 sits centred in the 20 x 20 box: 2 + 16 + 2 = 20.
    painter.drawPixmap(iconBox.topLeft() + QPoint(2, 2), action->icon().pixmap(16, 16));
    if (action == activeAction()) {
      // A raised edge round the picture, a frame round the label.
      painter.setPen(QApplication::palette().color(QPalette::Light));
      painter.drawLine(iconBox.topLeft(), iconBox.topRight());
      painter.drawLine(iconBox.topLeft(), iconBox.bottomLeft());
      painter.setPen(QApplication::palette().color(QPalette::Dark));
      painter.drawLine(iconBox.bottomLeft(), iconBox.bottomRight());
      painter.drawLine(iconBox.topRight(), iconBox.bottomRight());
      const QRect selected = text.adjusted(2, 0, -1, -1);
      painter.fillRect(selected, kSelectedGround);
      painter.setPen(kSelectedFrame);
      painter.drawRect(selected);
    }
    painter.setPen(palette().color(QPalette::Text));
    // For an item at (1, 1), 150 wide and 20 high, the text area starts at x 21, and the label at
    // x 21 + 2 + 6 = 29, y 1 + 2 + 2 = 5, 16 high.
    const QRect label = text.adjusted(2, 2, -2, -2).translated(6, 2);
    painter.drawText(label,
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
                     action->text());
    // Its shortcut at the right, as menus show it.
    painter.drawText(label.adjusted(0, 0, -14, 0), Qt::AlignRight | Qt::AlignVCenter,
                     action->shortcut().toString(QKeySequence::NativeText));
  }
}

/*
 * Draws a table header in fixed colours and makes the table end any open edit before it scrolls.
 * CColorHeaderCtrl paints each section itself and fills the strip right of the last visible
 * section yellow. CColorHeaderList installs that header and calls the EndEditBeforeScroll hook
 * before wheel scrolling and before scroll-bar use.
 */
#include "ui/CColorHeaderList.h"

#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

CColorHeaderCtrl::CColorHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

QColor CColorHeaderCtrl::SectionColour(int logicalIndex) {
  return logicalIndex == 0 ? QColor(255, 0, 0) : QColor(0, 0, 255);
}

// The ground the sections do not cover is yellow.
void CColorHeaderCtrl::paintEvent(QPaintEvent* event) {
  // The sections are drawn first, and the yellow is laid over only the uncovered strip. For
  // example, sections ending at 250 in a 400-pixel viewport give a yellow strip from x 250, 150
  // pixels wide.
  QHeaderView::paintEvent(event);
  int end = 0;
  for (int i = 0; i < count(); ++i) {
    // Viewport positions already allow for horizontal scrolling, so end is where the rightmost
    // visible section ends on screen.
    if (!isSectionHidden(i)) end = std::max(end, sectionViewportPosition(i) + sectionSize(i));
  }
  QPainter(viewport())
      .fillRect(QRect(end, 0, viewport()->width() - end, viewport()->height()),
                QColor(255, 255, 0));
}

void CColorHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  painter->save();
  // The fill stops one pixel short on the right and bottom, leaving a line between neighbouring
  // sections.
  painter->fillRect(rect.adjusted(0, 0, -1, -1), SectionColour(logicalIndex));
  painter->setPen(Qt::white);
  const QString text = model() ? model()->headerData(logicalIndex, orientation()).toString() : "";
  painter->drawText(rect.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
  painter->restore();
}

CColorHeaderList::CColorHeaderList(QWidget* parent)
    : QTableWidget(parent), header_(new CColorHeaderCtrl(this)) {
  setHorizontalHeader(header_);
  // Scroll-bar clicks and drags scroll through these; end an open edit first.
  for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()}) {
    // actionTriggered covers arrow and page clicks; sliderPressed covers grabbing the handle
    // before a drag.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this] { EndEditBeforeScroll(); });
    connect(bar, &QAbstractSlider::sliderPressed, this, [this] { EndEditBeforeScroll(); });
  }
}

void CColorHeaderList::wheelEvent(QWheelEvent* event) {
  EndEditBeforeScroll();
  QTableWidget::wheelEvent(event);
}

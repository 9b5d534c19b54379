#pragma once

#include <QHeaderView>
#include <QTableWidget>

// The header of a coloured list: white text on red over the first column and
// on blue over the others, on a yellow ground.
class CColorHeaderCtrl : public QHeaderView {
  Q_OBJECT
 public:
  explicit CColorHeaderCtrl(QWidget* parent = nullptr);

  static QColor SectionColour(int logicalIndex);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

// A list with a coloured header. A scroll first ends an edit in progress.
class CColorHeaderList : public QTableWidget {
  Q_OBJECT
 public:
  explicit CColorHeaderList(QWidget* parent = nullptr);

 protected:
  // Called before the list scrolls while an in-place edit may be open.
  virtual void EndEditBeforeScroll() {}
  void wheelEvent(QWheelEvent* event) override;

 private:
  CColorHeaderCtrl* header_;
};

#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QString>

class QKeyEvent;

// The picture viewer: shows one picture file fitted to its area with its
// proportions kept (a small one at its own size), or at a zoom the user picks,
// with scroll bars and dragging when it is larger than the area. Pictures are
// decoded by the decoder of their format; camera raw files (CRW, NEF, RAF, MRW,
// DCR) show their embedded preview, or a quick development when they have none.
// A file it cannot show gets a line of text saying why. The file is read when
// shown and read again only when a zoom needs more detail than the fitted
// decoding has; it is not held open.
//
// Keys: F or 0 fit, 1 100 %, + and - zoom; the mouse wheel with Ctrl zooms.
class CPreview2 : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit CPreview2(QWidget* parent = nullptr);

  // Shows the file at path, fitted; mode is always 1.
  void ShowFile(const QString& path, int mode);
  // The size of the picture in a file as its decoder reads it from the
  // header, upright; invalid when the decoder cannot tell without decoding.
  static QSize ProbePictureSize(const QString& path);

  // The picture as decoded: smaller than the file's when that was enough.
  const QImage& Picture() const { return picture_; }
  const QString& Message() const { return message_; }
  // The picture's own size in pixels, upright; invalid when nothing is shown.
  QSize PictureSize() const { return pictureSize_; }

  // Screen pixels per pixel of the picture: 1 is 100 %.
  double Scale() const;
  bool IsFitted() const { return fitted_; }
  void FitToWindow();
  // Zooms about the middle of the view.
  void SetScale(double scale);
  void ZoomBy(double factor);
  // Carries out a zoom key; false for any other key.
  bool OnZoomKey(const QKeyEvent* event);

 signals:
  // The picture or its scale changed.
  void scaleChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Decodes the file, reduced to fit area (device pixels) when it is valid.
  QImage LoadPicture(const QSize& area, QString& why);
  double FitScale() const;
  // The picture's shown size and place in the viewport, in its pixels.
  QSizeF ShownSize() const;
  QPointF ShownOrigin() const;
  void ZoomAt(double scale, const QPointF& anchor);
  void UpdateScrollBars();
  void DecodeMoreDetailIfNeeded();
  // Larger than the view: it can be dragged about.
  bool Movable() const;
  void ShowHandCursor();

  QString path_;
  QImage picture_;
  QSize pictureSize_;
  bool reduced_ = false;  // decoded smaller than the file's picture
  QString message_;
  bool fitted_ = true;
  double scale_ = 1.0;   // when not fitted
  QImage reducedCache_;  // the picture scaled down for the screen, as last drawn
  bool dragging_ = false;
  QPoint dragFrom_;
};

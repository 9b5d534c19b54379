#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// The picture viewer: shows one picture file scaled to fit its area with its
// proportions kept. Pictures are decoded by the decoder of their format;
// camera raw files (CRW, NEF, RAF, MRW, DCR) show their embedded preview, or a
// quick development when they have none. A file it cannot show gets a line of
// text saying why. The file is read once and not held open.
class CPreview2 : public QWidget {
  Q_OBJECT
 public:
  explicit CPreview2(QWidget* parent = nullptr);

  // Shows the file at path; mode is always 1.
  void ShowFile(const QString& path, int mode);

  const QImage& Picture() const { return picture_; }
  const QString& Message() const { return message_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage LoadPicture(const QString& path, QString& why) const;

  QImage picture_;
  QString message_;
};

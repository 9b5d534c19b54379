#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class CPreview2;
class QLabel;
class QPushButton;
class QToolButton;

// The "Preview" window: one found picture in the picture viewer. Closing it
// with the close box deletes the file; OK leaves that to the caller.
//
// It opens as large as the picture asks, up to most of the screen, and can be
// resized. Its title tells the find's name, date and size and the picture's
// size in pixels. Left and Page Up ask for the previous find, Right and Page
// Down for the next one, when the caller gives it a stepper.
class CPreviewDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CPreviewDlg(const QString& previewFilePath, QWidget* parent = nullptr);

  // What the title tells of the find before the picture's size: name, date, size.
  void SetDescription(const QString& description);
  // Shows another find's file in place of the shown one; it becomes the file
  // the close box deletes.
  void ShowFile(const QString& previewFilePath, const QString& description);
  // Where the shown find stands among those the stepper walks: index of count.
  void SetPlace(int index, int count);
  // Called with -1 for the previous find, +1 for the next one.
  void SetStepper(std::function<void(int step)> stepper);

  CPreview2* Viewer() const { return viewer_; }
  const QString& PreviewFilePath() const { return previewFilePath_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Step(int step);
  // Opens large enough for a picture of that many pixels, within the screen.
  void SizeFor(const QSize& picture);
  void PlaceControls();
  void ShowTitle();
  void ShowScale();

  QString previewFilePath_;
  QString description_;
  std::function<void(int)> stepper_;
  CPreview2* viewer_;
  QPushButton* ok_;
  QToolButton* previous_;
  QToolButton* next_;
  QLabel* place_;
  QLabel* zoom_;
  QToolButton* fit_;
  QToolButton* actualSize_;
};

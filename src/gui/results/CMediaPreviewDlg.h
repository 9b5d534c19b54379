#pragma once

#include <QDialog>
#include <QSize>
#include <QString>

class CWMPPlayer4;
class QWidget;

// The "Media Preview" window: plays one found audio or video file at once.
// OK (Enter) and the close box stop the player, let go of the file and delete
// it; Esc only closes the window. The window can be made larger, never smaller
// than it starts; only the animation area grows with it.
class CMediaPreviewDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CMediaPreviewDlg(const QString& previewFilePath, QWidget* parent = nullptr);

  CWMPPlayer4* Player() const { return player_; }
  // What the title tells of the find: name, date, size.
  void SetDescription(const QString& description);
  void OnOK();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void StopAndRelease();

  QString previewFilePath_;
  CWMPPlayer4* player_;
  QWidget* animation_;
  QSize initialSize_;
  QRect animationStart_;
};

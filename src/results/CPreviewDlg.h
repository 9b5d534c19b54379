#pragma once

#include <QDialog>
#include <QString>

class CPreview2;

// The "Preview" window: one found picture in the picture viewer. Closing it
// with the close box deletes the file; OK leaves that to the caller.
class CPreviewDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CPreviewDlg(const QString& previewFilePath, QWidget* parent = nullptr);

  CPreview2* Viewer() const { return viewer_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QString previewFilePath_;
  CPreview2* viewer_;
};

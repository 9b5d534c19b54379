/*
 * Builds the fixed-size Preview dialog with a CPreview2 above an OK button and loads the file into
 * the viewer at once in the constructor.
 */
#include "results/CPreviewDlg.h"

#include <QCloseEvent>
#include <QFile>
#include <QPushButton>

#include "results/CPreview2.h"
#include "ui/DialogUnits.h"

CPreviewDlg::CPreviewDlg(const QString& previewFilePath, QWidget* parent)
    : QDialog(parent), previewFilePath_(previewFilePath) {
  setWindowTitle("Preview");
  setFixedSize(DialogRect(0, 0, 524, 273).size());
  viewer_ = new CPreview2(this);
  viewer_->setObjectName("1032");
  viewer_->setGeometry(DialogRect(0, 0, 524, 248));
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setGeometry(DialogRect(237, 252, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // The viewer decodes the file here, once, and keeps only the picture, so removing the file in
  // closeEvent does not change what is shown.
  viewer_->ShowFile(previewFilePath_, 1);
}

void CPreviewDlg::closeEvent(QCloseEvent* event) {
  QFile::remove(previewFilePath_);  // a failure is ignored
  QDialog::closeEvent(event);
}

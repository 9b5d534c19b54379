#include "results/CMediaPreviewDlg.h"

#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>

#include "results/CWMPPlayer4.h"
#include "ui/DialogUnits.h"

CMediaPreviewDlg::CMediaPreviewDlg(const QString& previewFilePath, QWidget* parent)
    : QDialog(parent), previewFilePath_(previewFilePath) {
  setWindowTitle("Media Preview");
  initialSize_ = DialogRect(0, 0, 438, 226).size();
  resize(initialSize_);
  setMinimumSize(initialSize_);
  setSizeGripEnabled(true);

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setGeometry(DialogRect(157, 212, 50, 14));
  ok->hide();
  connect(ok, &QPushButton::clicked, this, &CMediaPreviewDlg::OnOK);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");
  cancel->setGeometry(DialogRect(53, 212, 50, 14));
  cancel->hide();
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  animationStart_ = DialogRect(0, 162, 8, 34);
  animation_ = new QWidget(this);
  animation_->setObjectName("1027");
  animation_->setGeometry(animationStart_);
  // It lies over the player and grows over its controls with the window, but
  // shows nothing: clicks go through to the controls.
  animation_->setAttribute(Qt::WA_TransparentForMouseEvents);
  player_ = new CWMPPlayer4(this);
  player_->setObjectName("1028");
  player_->setGeometry(DialogRect(0, 0, 437, 226));
  animation_->raise();
  player_->setFocus();  // its play button, so that Space and the arrows reach it

  player_->SetURL(previewFilePath_);
  player_->Play();
}

void CMediaPreviewDlg::SetDescription(const QString& description) {
  setWindowTitle(description.isEmpty() ? QString("Media Preview")
                                       : description + " - Media Preview");
}

void CMediaPreviewDlg::StopAndRelease() {
  player_->Stop();
  player_->SetURL(QString());
  QFile::remove(previewFilePath_);  // a failure is ignored
}

void CMediaPreviewDlg::OnOK() {
  StopAndRelease();
  accept();
}

void CMediaPreviewDlg::closeEvent(QCloseEvent* event) {
  StopAndRelease();
  QDialog::closeEvent(event);
}

void CMediaPreviewDlg::keyPressEvent(QKeyEvent* event) {
  // OK is hidden, but Enter still means OK.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OnOK();
    return;
  }
  QDialog::keyPressEvent(event);  // Esc: closes without the stop sequence
}

// Only the animation area is anchored, to both corners; the player keeps its place.
void CMediaPreviewDlg::resizeEvent(QResizeEvent* event) {
  const QSize growth = size() - initialSize_;
  animation_->setGeometry(animationStart_.adjusted(0, 0, growth.width(), growth.height()));
  QDialog::resizeEvent(event);
}

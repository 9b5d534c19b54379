/*
 * Builds a fixed-size dialog, laid out in dialog units over a painted background, whose fields
 * start from the common prefix and size text the caller passes. OK checks the prefix with
 * CheckPrefix, then the size with ReadSizeKb. On a failure it shows a message and stays open. Only
 * when both pass does it rewrite the size text and accept. The caller then reads Prefix(),
 * SizeText() and DeepCheck(), and may call SetDeepCheck() before showing the dialog.
 */
#include "wizard/CFileNameSettingDlg.h"

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "carving/NameAndSize.h"
#include "res/Artwork.h"
#include "ui/CPromptBox.h"
#include "ui/CTransparentStatic.h"
#include "ui/CXPGroupBox.h"
#include "ui/DialogUnits.h"

using namespace brindlewick;

CFileNameSettingDlg::CFileNameSettingDlg(const QString& commonPrefix, const QString& commonSizeText,
                                         QWidget* parent)
    : QDialog(parent), background_(artwork::SettingsBackground()) {
  setWindowTitle("Zephrin Castolen (File Name Setting)");
  // The window cannot be resized; its 246 by 110 dialog units are turned into pixels by
  // DialogRect, like every geometry below.
  setFixedSize(DialogRect(0, 0, 246, 110).size());

  auto* group = new CXPGroupBox(QString(), this);
  group->setGeometry(DialogRect(7, 6, 232, 54));
  group->SetBorderColor(QColor(27, 116, 205));
  auto* prefixLabel = new CTransparentStatic("File Name Prefix", this);
  prefixLabel->setObjectName("1008");
  prefixLabel->setGeometry(DialogRect(16, 19, 62, 10));
  prefix_ = new QLineEdit(commonPrefix, this);
  prefix_->setObjectName("1016");
  prefix_->setGeometry(DialogRect(82, 17, 146, 13));
  auto* sizeLabel = new CTransparentStatic("Size (KB)", this);
  sizeLabel->setObjectName("1009");
  sizeLabel->setGeometry(DialogRect(16, 39, 62, 10));
  size_ = new QLineEdit(commonSizeText, this);
  size_->setObjectName("1025");
  size_->setGeometry(DialogRect(82, 37, 60, 13));

  // The box and its text, which takes two lines; a click on the text ticks it too.
  deep_ = new QCheckBox(this);
  deep_->setObjectName("deepCheck");
  deep_->setGeometry(DialogRect(9, 64, 10, 10));
  deepText_ = new CTransparentStatic(
      "Deep check (camera JPEGs, MP4 video, tagged MP3s, fewer false finds; each file copied to "
      "its real end, even past size)",
      this);
  deepText_->setWordWrap(true);
  deepText_->setGeometry(DialogRect(20, 64, 220, 20));
  // The label is a separate widget from the box, so its clicks reach the box only through
  // eventFilter.
  deepText_->installEventFilter(this);

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setGeometry(DialogRect(128, 90, 50, 14));
  // Enter in either line edit presses OK, so the same checks run.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &CFileNameSettingDlg::OnOK);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");
  cancel->setGeometry(DialogRect(186, 90, 50, 14));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CFileNameSettingDlg::SetDeepCheck(bool on) { deep_->setChecked(on); }

bool CFileNameSettingDlg::eventFilter(QObject* watched, QEvent* event) {
  // Toggles on release and still hands the event to the base filter, so the label keeps its own
  // handling.
  if (watched == deepText_ && event->type() == QEvent::MouseButtonRelease) deep_->toggle();
  return QDialog::eventFilter(watched, event);
}

QString CFileNameSettingDlg::Prefix() const { return prefix_->text(); }

QString CFileNameSettingDlg::SizeText() const { return size_->text(); }

bool CFileNameSettingDlg::DeepCheck() const { return deep_->isChecked(); }

void CFileNameSettingDlg::OnOK() {
  // The prefix is checked before the size, so a dialog with both wrong reports only the prefix
  // first.
  switch (CheckPrefix(prefix_->text().toStdString())) {
    case PrefixCheck::Empty:
      PPMessageBox(nullptr, "Please fill prefix", kProductTitle, MB_OK | MB_ICONINFORMATION);
      return;
    case PrefixCheck::IllegalCharacter:
      PPMessageBox(nullptr, "Illegal character found in file pre fix ss", kProductTitle,
                   MB_OK | MB_ICONINFORMATION);
      return;
    case PrefixCheck::Ok:
      break;
  }
  const auto size = ReadSizeKb(size_->text().toStdString());
  if (!size) {
    PPMessageBox(nullptr, "Please fill size in KB with a number greater than 0", kProductTitle,
                 MB_OK | MB_ICONINFORMATION);
    // Focus and selection let the user type over the bad size at once.
    size_->setFocus();
    size_->selectAll();
    return;
  }
  // The parsed number replaces the typed text, so " 64 " read as 64 is stored as "64".
  size_->setText(QString::number(*size));  // written into every type row without its blanks
  accept();
}

// Draws the pixmap unscaled at the top-left corner; the transparent labels let it show through.
void CFileNameSettingDlg::paintEvent(QPaintEvent*) { QPainter(this).drawPixmap(0, 0, background_); }

/*
 * Lets the user edit a file name prefix, a size in KB and a deep-check flag, with the edits
 * starting from the values the caller passes in. The caller runs the dialog, and after it is
 * accepted reads the results through Prefix, SizeText and DeepCheck. OnOK is the only path to
 * acceptance, and it closes the dialog only when the prefix passes CheckPrefix and the size parses
 * to a number above zero.
 */
#include "wizard/CFileNameSettingDlg.h"

#include <QCheckBox>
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

// The controls are laid out in dialog units through DialogRect, so the fixed window size and every
// control's position scale together.
CFileNameSettingDlg::CFileNameSettingDlg(const QString& commonPrefix, const QString& commonSizeText,
                                         bool deepCheck, QWidget* parent)
    : QDialog(parent), background_(artwork::SettingsBackground()) {
  setWindowTitle("Zephrin Castolen (File Name Setting)");
  setFixedSize(DialogRect(0, 0, 246, 110).size());

  auto* group = new CXPGroupBox(QString(), this);
  group->setGeometry(DialogRect(7, 8, 232, 64));
  group->SetBorderColor(QColor(27, 116, 205));
  auto* prefixLabel = new CTransparentStatic("File Name Prefix", this);
  prefixLabel->setObjectName("1008");
  prefixLabel->setGeometry(DialogRect(16, 24, 62, 10));
  prefix_ = new QLineEdit(commonPrefix, this);
  prefix_->setObjectName("1016");
  prefix_->setGeometry(DialogRect(82, 21, 146, 13));
  auto* sizeLabel = new CTransparentStatic("Size (KB)", this);
  sizeLabel->setObjectName("1009");
  sizeLabel->setGeometry(DialogRect(16, 46, 62, 10));
  size_ = new QLineEdit(commonSizeText, this);
  size_->setObjectName("1025");
  size_->setGeometry(DialogRect(82, 43, 60, 13));

  deep_ = new QCheckBox(
      "Deep check (camera JPEGs, tagged MP3s, fewer false finds, files cut at their end)", this);
  deep_->setObjectName("deepCheck");
  deep_->setGeometry(DialogRect(9, 74, 234, 10));
  deep_->setChecked(deepCheck);

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setGeometry(DialogRect(128, 86, 50, 14));
  // As the default button, OK also takes Enter in either line edit, so Enter runs the same checks
  // as a click.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &CFileNameSettingDlg::OnOK);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");
  cancel->setGeometry(DialogRect(186, 86, 50, 14));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The getters read the widgets live, so they return whatever is typed at the moment, whether or
// not it was accepted.
QString CFileNameSettingDlg::Prefix() const { return prefix_->text(); }

QString CFileNameSettingDlg::SizeText() const { return size_->text(); }

bool CFileNameSettingDlg::DeepCheck() const { return deep_->isChecked(); }

// The prefix is judged before the size. Each refusal returns with the dialog still open, so the
// user can correct the field and press OK again.
void CFileNameSettingDlg::OnOK() {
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
  // A size that is not a number above 0 is refused without a word.
  if (ParseSizeText(size_->text().toStdString()) > 0) accept();
}

// The background is drawn unscaled from the top-left corner and covers only as much of the window
// as the pixmap does.
void CFileNameSettingDlg::paintEvent(QPaintEvent*) { QPainter(this).drawPixmap(0, 0, background_); }

#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;

// Sets the file-name prefix and the maximum size of every type at once. OK
// takes them only when the prefix is filled and free of / \ | * : ? < > ' and
// the size is a whole number of KB from 1 to 4194304, and otherwise says what
// is wrong and stays open. The prefix is kept exactly as typed, the size
// without blanks around it.
class CFileNameSettingDlg : public QDialog {
  Q_OBJECT
 public:
  CFileNameSettingDlg(const QString& commonPrefix, const QString& commonSizeText,
                      QWidget* parent = nullptr);

  QString Prefix() const;
  QString SizeText() const;
  bool DeepCheck() const;
  void SetDeepCheck(bool on);
  void OnOK();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* prefix_;
  QLineEdit* size_;
  QCheckBox* deep_;
  QLabel* deepText_;
  QPixmap background_;
};

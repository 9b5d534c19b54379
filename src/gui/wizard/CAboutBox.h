#pragma once

#include <QDialog>
#include <QPixmap>

// The about box: the product title and version, the maker and its contacts.
class CAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutBox(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap background_;
};

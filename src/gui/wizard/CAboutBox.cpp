/*
 * Builds the about dialog over a background picture: three labels with no background of their own
 * and an OK button, all placed in dialog units.
 */
#include "wizard/CAboutBox.h"

#include <QPainter>
#include <QPushButton>

#include "BrindlewickConfig.h"
#include "res/Artwork.h"
#include "ui/CTransparentStatic.h"
#include "ui/DialogUnits.h"

CAboutBox::CAboutBox(QWidget* parent) : QDialog(parent), background_(artwork::AboutBackground()) {
  setWindowTitle("About Zephrin Castolen Brindlewick");
  // 305 x 257 units become 458 x 418 pixels, as 457.5 and 417.625 round to nearest.
  setFixedSize(DialogRect(0, 0, 305, 257).size());
  const struct {
    int id;
    QString text;
    QRect where;
  } lines[] = {
      {1008, "Zephrin Castolen Brindlewick 4.02", DialogRect(39, 137, 231, 8)},
      {1009, BRINDLEWICK_MAKER, DialogRect(40, 152, 149, 11)},
      {1010, BRINDLEWICK_CONTACT, DialogRect(43, 168, 173, 41)},
  };
  for (const auto& line : lines) {
    auto* text = new CTransparentStatic(line.text, this);
    // Each label is named by its number, so it can be found by that name.
    text->setObjectName(QString::number(line.id));
    text->setGeometry(line.where);
    text->setWordWrap(true);
  }
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setGeometry(DialogRect(124, 231, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void CAboutBox::paintEvent(QPaintEvent*) { QPainter(this).drawPixmap(0, 0, background_); }

/*
 * Sets the application's widget style, its default font, and a light button face colour in its
 * palette.
 */
#include "ui/Look.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyleFactory>

void ApplyLook() {
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setFont(QFont("DejaVu Sans", 8));
  QPalette palette = QApplication::palette();
  palette.setColor(QPalette::Button, QColor(232, 240, 249));
  QApplication::setPalette(palette);
}

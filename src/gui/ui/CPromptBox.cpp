#include "ui/CPromptBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

const QColor kEdge(247, 253, 134);  // pale yellow
const QColor kMiddle(255, 255, 255);

}  // namespace

QColor BumpShade(double t) {
  // The weight of the middle colour: 1 in the middle, falling as a cubic to 0 at
  // the edges, so most of the box is white and the yellow comes in quickly.
  const double w = 1.0 - std::pow(std::abs(2.0 * t - 1.0), 3.0);
  const auto mix = [w](int edge, int middle) {
    return static_cast<int>(std::lround(edge + (middle - edge) * w));
  };
  return QColor(mix(kEdge.red(), kMiddle.red()), mix(kEdge.green(), kMiddle.green()),
                mix(kEdge.blue(), kMiddle.blue()));
}

CPromptBox::CPromptBox(const QString& text, const QString& caption, unsigned style, QWidget* owner)
    : QDialog(owner), yesNo_((style & 0x0F) == MB_YESNO) {
  setWindowTitle(caption);
  setModal(true);

  auto* row = new QHBoxLayout;
  row->setSpacing(14);
  const unsigned icon = style & 0xF0;
  if (icon == MB_ICONINFORMATION || icon == MB_ICONQUESTION) {
    auto* picture = new QLabel;
    const auto kind =
        icon == MB_ICONQUESTION ? QStyle::SP_MessageBoxQuestion : QStyle::SP_MessageBoxInformation;
    picture->setPixmap(this->style()->standardIcon(kind).pixmap(32, 32));
    picture->setAlignment(Qt::AlignTop);
    row->addWidget(picture);
  }
  auto* message = new QLabel(text);
  message->setObjectName("promptText");
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  // A path or an address in a message can be selected and copied.
  message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Wide enough that the window manager has room for the whole caption beside
  // its buttons (title fonts are bold and often larger than ours).
  QFont titleFont = font();
  titleFont.setBold(true);
  const int captionWidth = QFontMetrics(titleFont).horizontalAdvance(caption) * 6 / 5 + 150;
  message->setMinimumWidth(std::max(220, captionWidth - (icon ? 90 : 44)));
  row->addWidget(message, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  const auto addButton = [&](const QString& label, int answer) {
    auto* button = new QPushButton(label);
    button->setObjectName(QString::number(answer));
    connect(button, &QPushButton::clicked, this, [this, answer] { done(answer); });
    buttons->addWidget(button);
    return button;
  };
  if (yesNo_) {
    addButton(tr("&Yes"), IDYES)->setFocus();
    addButton(tr("&No"), IDNO);
  } else {
    addButton(tr("OK"), IDOK)->setFocus();
  }
  buttons->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(22, 18, 22, 14);
  layout->setSpacing(16);
  layout->addLayout(row);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CPromptBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int width = std::max(1, this->width() - 1);
  for (int x = 0; x < this->width(); ++x) {
    painter.setPen(BumpShade(static_cast<double>(x) / width));
    painter.drawLine(x, 0, x, height());
  }
}

void CPromptBox::reject() { done(yesNo_ ? IDNO : IDOK); }

void CPromptBox::keyPressEvent(QKeyEvent* event) {
  // Escape answers No to a question (what leaves things as they are) and
  // closes a notice, as the close box does.
  if (event->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  QDialog::keyPressEvent(event);
}

int PPMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned style) {
  if (!owner) owner = QApplication::activeModalWidget();
  if (!owner) owner = QApplication::activeWindow();
  if (style & 0xF0) QApplication::beep();
  CPromptBox box(text, caption, style, owner);
  const int answer = box.exec();
  return answer == IDYES || answer == IDNO ? answer : IDOK;
}

QString AsSentence(const std::string& message) {
  QString text = QString::fromStdString(message).trimmed();
  if (text.isEmpty()) return text;
  text[0] = text[0].toUpper();
  if (!text.endsWith('.') && !text.endsWith('?') && !text.endsWith('!')) text += '.';
  return text;
}

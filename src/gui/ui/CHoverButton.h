#pragma once

#include <QAbstractButton>
#include <QPixmap>

// The home-page link: a flat picture that shows the hand pointer while the
// pointer is over it. A click reaches the window as a button command.
class CHoverButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CHoverButton(QWidget* parent = nullptr);

  // Takes the face and takes its size, keeping its place.
  void LoadBitmap(const QPixmap& face);
  void SetLinkCursor(const QString& text);
  void SetLinkToolTip(const QString& text, bool activate = true);
  bool IsHovering() const { return hover_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QPixmap face_;
  QString text_;
  bool hover_ = false;
};

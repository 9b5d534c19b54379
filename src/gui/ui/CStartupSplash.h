#pragma once

#include <QPixmap>
#include <QWidget>

// Whether the splash is wanted at all (tests and batch runs turn it off).
extern bool g_splashWanted;

// The picture shown over the main window for its first seconds. A key or mouse
// press anywhere closes it early and does nothing else.
class CStartupSplash : public QWidget {
  Q_OBJECT
 public:
  CStartupSplash(const QPixmap& picture, QWidget* owner);
  ~CStartupSplash() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPixmap picture_;
};

// Shows the splash for the given time over owner. Returns 1 when shown, 0 when
// not wanted or already showing.
int ShowSplash(int milliseconds, QWidget* owner);
// True when the event closed the splash and must not be handled further.
bool SplashFilterMessage(const QEvent* event);
void HideSplash();
CStartupSplash* CurrentSplash();

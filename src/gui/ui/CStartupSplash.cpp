/*
 * Shows a picture over the main window for a set time and closes it early on the first key or
 * mouse press anywhere in the program. The splash installs itself as an application-wide event
 * filter and records itself in a file-level pointer. SplashFilterMessage swallows the closing
 * press, and for a mouse press a short-lived second filter swallows the matching release.
 * HideSplash clears the pointer before closing.
 */
#include "ui/CStartupSplash.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "res/Artwork.h"

bool g_splashWanted = true;

namespace {

CStartupSplash* currentSplash = nullptr;

// The release of the press that closed the splash belongs to the splash too:
// the window under it (the drive list acts on releases) must not get it. It
// lives until that release, or a second at most.
class ReleaseSwallower final : public QObject {
 public:
  ReleaseSwallower() {
    qApp->installEventFilter(this);
    // Deleting this object before the second is up also drops the timer, since the timer is tied
    // to this object.
    QTimer::singleShot(1000, this, [this] { deleteLater(); });
  }
  ~ReleaseSwallower() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonRelease &&
        event->type() != QEvent::NonClientAreaMouseButtonRelease) {
      return false;
    }
    qApp->removeEventFilter(this);
    deleteLater();
    return true;
  }
};

}  // namespace

CStartupSplash::CStartupSplash(const QPixmap& picture, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      picture_(picture) {
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(picture_.size());
  currentSplash = this;
  qApp->installEventFilter(this);
}

CStartupSplash::~CStartupSplash() {
  qApp->removeEventFilter(this);
  if (currentSplash == this) currentSplash = nullptr;
}

void CStartupSplash::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}

bool CStartupSplash::eventFilter(QObject*, QEvent* event) { return SplashFilterMessage(event); }

CStartupSplash* CurrentSplash() { return currentSplash; }

int ShowSplash(int milliseconds, QWidget* owner) {
  // Nothing is shown when the splash is off, one is already up, or the artwork is empty.
  if (!g_splashWanted || currentSplash) return 0;
  const QPixmap picture = artwork::SplashPicture();
  if (picture.isNull()) return 0;
  auto* splash = new CStartupSplash(picture, owner);
  // Centred where the main window comes up: the middle of its screen.
  const QScreen* screen =
      owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  QRect frame = splash->rect();
  if (screen) frame.moveCenter(screen->availableGeometry().center());
  splash->move(frame.topLeft());
  splash->show();
  splash->raise();
  // The call is tied to the splash, which is deleted on close, so a splash already closed by a
  // press cancels it.
  QTimer::singleShot(milliseconds, splash, [] { HideSplash(); });
  return 1;
}

bool SplashFilterMessage(const QEvent* event) {
  if (!currentSplash) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
      HideSplash();
      return true;
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress:
      new ReleaseSwallower;
      HideSplash();
      return true;
    default:
      return false;
  }
}

void HideSplash() {
  if (!currentSplash) return;
  CStartupSplash* splash = currentSplash;
  // The pointer is cleared first, so events that arrive while closing are no longer swallowed and
  // a second call does nothing.
  currentSplash = nullptr;
  splash->close();
  if (QWidget* window = QApplication::activeWindow()) window->repaint();
}

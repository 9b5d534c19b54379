/*
 * Builds a media player from a QMediaPlayer that feeds a QAudioOutput and a QVideoWidget, with a
 * poster label and a message label over the same screen area and a styled control bar below. The
 * player's and audio output's signals all lead to ShowState, ShowPosition or ShowDuration, which
 * work out what is visible and enabled from the player's current state each time instead of
 * tracking transitions. failure_ keeps the first error's reason until SetURL clears it. The
 * player's own updates to the seek bar are made under QSignalBlocker, so only the user's moves
 * reach setPosition.
 */
#include "results/CWMPPlayer4.h"

#include <QAudio>
#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QUrl>
#include <QVideoWidget>
#include <algorithm>
#include <climits>

#include "res/Artwork.h"

namespace {

// Height of the control bar; resizeEvent gives the rest of the widget's height to the screen.
constexpr int kControlsHeight = 40;
// Also the seek bar's single and page step, so arrow keys on a focused seek bar move by the same
// amount as the player's keys.
constexpr qint64 kSeekStep = 5000;  // milliseconds, for Left and Right

// A click beside the handle goes straight to the time under the pointer, as
// in most players, rather than a page at a time; the handle is then dragged
// from there.
class SeekSlider : public QSlider {
 public:
  using QSlider::QSlider;

 protected:
  // The handle's and groove's rectangles come from the current style, so the jump matches what is
  // drawn.
  void mousePressEvent(QMouseEvent* event) override {
    // An empty range (0 to 0 before a duration is known) skips the jump.
    if (event->button() == Qt::LeftButton && maximum() > minimum()) {
      QStyleOptionSlider option;
      initStyleOption(&option);
      const QRect handle =
          style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
      const QPoint at = event->position().toPoint();
      if (!handle.contains(at)) {
        const QRect groove =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        // The pointer's x is taken from the groove's left edge less half a handle, so the handle's
        // centre lands under the pointer; e.g. groove at 0 and 200 wide, handle 14, click at 107:
        // position 100 of 186 on a 0..60000 range gives about 32258 ms.
        setValue(QStyle::sliderValueFromPosition(minimum(), maximum(),
                                                 at.x() - groove.x() - handle.width() / 2,
                                                 groove.width() - handle.width()));
      }
    }
    // Always runs, so a press on the handle still starts a normal drag.
    QSlider::mousePressEvent(event);
  }
};

// Minutes are padded to two digits only from an hour on, and negative times show as zero; e.g.
// 75000 ms gives "1:15" and 3725000 ms gives "1:02:05".
QString Clock(qint64 milliseconds) {
  const qint64 seconds = std::max<qint64>(milliseconds, 0) / 1000;
  const QString minutesSeconds =
      QString("%1:%2")
          .arg(seconds / 60 % 60, seconds >= 3600 ? 2 : 1, 10, QChar('0'))
          .arg(seconds % 60, 2, 10, QChar('0'));
  return seconds >= 3600 ? QString::number(seconds / 3600) + ":" + minutesSeconds : minutesSeconds;
}

// The media framework's words when a decoder gave up on the data without
// saying why: a damaged file, or one with other data after its own (a find
// whose end is not known), as often as a missing decoder.
bool IsVague(const QString& reason) {
  // An empty reason counts as vague too, so the error kind's text is used instead.
  return reason.isEmpty() || reason.contains("Internal data stream error") ||
         reason.contains("general stream error");
}

// Why a file cannot be played, when the player gives no clear words of its own.
QString ErrorReason(QMediaPlayer::Error error) {
  // Each text is written to follow "Cannot play this file: " in ShowState.
  switch (error) {
    case QMediaPlayer::ResourceError:
      return "its data cannot be decoded. The file may be damaged, or followed by other data, "
             "or no decoder for its format is installed.";
    case QMediaPlayer::FormatError:
      return "its format is not supported, or the file is damaged.";
    case QMediaPlayer::AccessDeniedError:
      return "access to the file was denied.";
    default:
      return "the player failed.";
  }
}

// StrongFocus lets Tab reach the button, and the style sheet's focus border shows it; autoRaise
// keeps it flat until hovered.
QToolButton* TransportButton(QWidget* parent, const char* name) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIconSize(QSize(20, 20));
  button->setFocusPolicy(Qt::StrongFocus);
  button->setAutoRaise(true);
  return button;
}

// Every selector is scoped under #controls, the object name BuildControls gives the bar, so
// nothing else in the window is restyled.
const char* const kControlsStyle = R"(
#controls { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
              stop:0 rgb(32, 88, 156), stop:1 rgb(12, 42, 86));
            border-top: 1px solid rgb(84, 146, 214); }
#controls QToolButton { border: 1px solid transparent; border-radius: 4px; padding: 3px; }
#controls QToolButton:hover { background: rgba(255, 255, 255, 40); }
#controls QToolButton:pressed { background: rgba(255, 255, 255, 80); }
#controls QToolButton:focus { border: 1px solid rgb(255, 214, 90); }
#controls QToolButton:disabled { background: transparent; }
#controls QLabel { color: white; }
#controls QSlider { min-height: 20px; }
#controls QSlider::groove:horizontal { height: 6px; border-radius: 3px;
                                       background: rgba(255, 255, 255, 55); }
#controls QSlider::sub-page:horizontal { border-radius: 3px; background: rgb(130, 196, 255); }
#controls QSlider::handle:horizontal { width: 14px; margin: -4px 0; border-radius: 7px;
                                       background: white; }
#controls QSlider::handle:horizontal:focus { background: rgb(255, 214, 90); }
#controls QSlider::sub-page:horizontal:disabled { background: rgba(255, 255, 255, 55); }
#controls QSlider::handle:horizontal:disabled { background: rgb(150, 166, 186); }
)";

}  // namespace

CWMPPlayer4::CWMPPlayer4(QWidget* parent)
    : QWidget(parent),
      player_(new QMediaPlayer(this)),
      audio_(new QAudioOutput(this)),
      video_(new QVideoWidget(this)),
      poster_(new QLabel(this)),
      message_(new QLabel(this)) {
  // Must come before setFocusProxy and ShowState, which use the buttons it creates.
  controls_ = BuildControls();
  player_->setAudioOutput(audio_);
  player_->setVideoOutput(video_);
  poster_->setObjectName("poster");
  poster_->hide();
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setStyleSheet(
      "color: rgb(235, 238, 242); background: rgb(32, 34, 40); padding: 24px; font-size: 11pt;");
  message_->hide();
  // Focus given to the player goes to the play/pause button.
  setFocusProxy(playPause_);

  // The first error says what went wrong; those after it only that the
  // player gave up.
  connect(player_, &QMediaPlayer::errorOccurred, this,
          [this](QMediaPlayer::Error error, const QString& reason) {
            // Only the first error sets the reason; a vague reason is replaced by the text for its
            // error kind.
            if (failure_.isEmpty()) failure_ = IsVague(reason) ? ErrorReason(error) : reason;
            ShowState();
          });
  // Each of these changes redraws the whole state rather than patching one control.
  connect(player_, &QMediaPlayer::mediaStatusChanged, this, &CWMPPlayer4::ShowState);
  connect(player_, &QMediaPlayer::playbackStateChanged, this, &CWMPPlayer4::ShowState);
  connect(player_, &QMediaPlayer::hasVideoChanged, this, &CWMPPlayer4::ShowState);
  connect(player_, &QMediaPlayer::seekableChanged, this, &CWMPPlayer4::ShowState);
  connect(player_, &QMediaPlayer::positionChanged, this, &CWMPPlayer4::ShowPosition);
  connect(player_, &QMediaPlayer::durationChanged, this, &CWMPPlayer4::ShowDuration);
  connect(audio_, &QAudioOutput::mutedChanged, this, &CWMPPlayer4::ShowState);

  // The player's keys win over the focused control's own, but for the
  // volume slider's arrows (see eventFilter).
  const auto key = [this](QKeySequence sequence, auto action) {
    // WidgetWithChildrenShortcut makes the keys fire only while focus is inside the player, not
    // elsewhere in the window.
    auto* shortcut = new QShortcut(sequence, this, action);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
  };
  // OnPlayPause returns at once while its button is disabled, so Space does nothing without a
  // playable file.
  key(Qt::Key_Space, [this] { OnPlayPause(); });
  key(Qt::Key_Left, [this] { SeekBy(-kSeekStep); });
  key(Qt::Key_Right, [this] { SeekBy(kSeekStep); });
  // With no source yet this disables the buttons and shows the play icon.
  ShowState();
}

CWMPPlayer4::~CWMPPlayer4() {
  // Let go of the file before the player goes.
  player_->stop();
  player_->setSource(QUrl());
}

QWidget* CWMPPlayer4::BuildControls() {
  auto* bar = new QWidget(this);
  bar->setObjectName("controls");
  // Needed for a plain QWidget to paint the style sheet's gradient background.
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setStyleSheet(kControlsStyle);

  playPause_ = TransportButton(bar, "playPause");
  connect(playPause_, &QToolButton::clicked, this, &CWMPPlayer4::OnPlayPause);

  seekBar_ = new SeekSlider(Qt::Horizontal, bar);
  seekBar_->setObjectName("seekBar");
  seekBar_->setToolTip("Position");
  seekBar_->setSingleStep(static_cast<int>(kSeekStep));
  seekBar_->setPageStep(static_cast<int>(kSeekStep));
  // Empty until durationChanged sets it; SeekSlider ignores presses while it is empty.
  seekBar_->setRange(0, 0);
  // Only the user moves it: the player's own moves are made with its signals blocked.
  connect(seekBar_, &QSlider::valueChanged, player_, &QMediaPlayer::setPosition);

  time_ = new QLabel(bar);
  time_->setObjectName("time");
  // Wide enough for the longest time text, so the bar does not shift as the times grow.
  time_->setMinimumWidth(time_->fontMetrics().horizontalAdvance("00:00:00 / 00:00:00"));
  time_->setAlignment(Qt::AlignCenter);

  mute_ = TransportButton(bar, "mute");
  connect(mute_, &QToolButton::clicked, this, &CWMPPlayer4::OnMute);

  volume_ = new QSlider(Qt::Horizontal, bar);
  volume_->setObjectName("volume");
  volume_->setToolTip("Volume");
  volume_->setRange(0, 100);
  volume_->setSingleStep(5);
  volume_->setPageStep(10);
  // Set before the connect below, so OnVolume is not called here.
  volume_->setValue(100);
  volume_->setFixedWidth(84);
  // Lets eventFilter keep Left and Right for the volume slider.
  volume_->installEventFilter(this);
  connect(volume_, &QSlider::valueChanged, this, &CWMPPlayer4::OnVolume);

  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 4, 22, 4);  // clear of the window's size grip
  row->setSpacing(8);
  row->addWidget(playPause_);
  row->addWidget(seekBar_, 1);
  row->addWidget(time_);
  row->addSpacing(4);
  row->addWidget(mute_);
  row->addWidget(volume_);
  return bar;
}

void CWMPPlayer4::SetURL(const QString& path) {
  // A new file starts without the previous file's error.
  failure_.clear();
  {
    // setRange can move the value to 0, which would otherwise seek the old source through the
    // valueChanged connection.
    const QSignalBlocker quiet(seekBar_);
    seekBar_->setRange(0, 0);
  }
  // An empty path unloads the player; ShowState then sees an empty source and disables the
  // controls.
  player_->setSource(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
  ShowPoster();
  ShowTime();
  ShowState();
}

void CWMPPlayer4::Play() { player_->play(); }

void CWMPPlayer4::Stop() { player_->stop(); }

void CWMPPlayer4::SetTitle(const QString& title) {
  // An empty title falls back to the file's own name in ShowPoster.
  title_ = title;
  ShowPoster();
}

// Play, pause, or, once the file has ended, play it again from its start.
void CWMPPlayer4::OnPlayPause() {
  // Guards the Space shortcut, which bypasses the button's disabled state.
  if (!playPause_->isEnabled()) return;
  if (player_->playbackState() == QMediaPlayer::PlayingState) {
    player_->pause();
    return;
  }
  // At the end, rewinds to 0 first so playing starts over.
  if (player_->mediaStatus() == QMediaPlayer::EndOfMedia) player_->setPosition(0);
  player_->play();
}

void CWMPPlayer4::SeekBy(qint64 milliseconds) {
  if (!player_->isSeekable()) return;
  // A negative (unknown) duration makes the end 0; e.g. at 58000 of 60000, +5000 clamps to 60000,
  // and at 3000, -5000 clamps to 0.
  const qint64 end = std::max<qint64>(player_->duration(), 0);
  player_->setPosition(std::clamp<qint64>(player_->position() + milliseconds, 0, end));
}

void CWMPPlayer4::OnVolume(int percent) {
  // The slider is even to the ear; the output's volume is linear.
  audio_->setVolume(static_cast<float>(QAudio::convertVolume(
      percent / 100.0, QAudio::LogarithmicVolumeScale, QAudio::LinearVolumeScale)));
  // Raising the volume above 0 unmutes; mutedChanged then updates the mute icon through ShowState.
  if (audio_->isMuted() && percent > 0) audio_->setMuted(false);
}

void CWMPPlayer4::OnMute() { audio_->setMuted(!audio_->isMuted()); }

QString CWMPPlayer4::Message() const {
  // isVisibleTo(this) tells whether the message would show, even while the player itself is
  // hidden.
  return message_->isVisibleTo(this) ? message_->text() : QString();
}

bool CWMPPlayer4::ShowsTitlePicture() const { return poster_->isVisibleTo(this); }

// The screen shows the video, the name picture or why the file cannot be
// played; the buttons follow the player's state.
void CWMPPlayer4::ShowState() {
  QString text;
  // A recorded failure wins; else an InvalidMedia status without an error still shows the format
  // text.
  if (!failure_.isEmpty()) {
    text = "Cannot play this file: " + failure_;
  } else if (player_->mediaStatus() == QMediaPlayer::InvalidMedia) {
    text = "Cannot play this file: " + ErrorReason(QMediaPlayer::FormatError);
  }
  // Loaded means a source is set and nothing says it cannot play.
  const bool loaded = !player_->source().isEmpty() && text.isEmpty();
  const bool loading = player_->mediaStatus() == QMediaPlayer::LoadingMedia;
  message_->setText(text);
  message_->setVisible(!text.isEmpty());
  video_->setVisible(loaded && player_->hasVideo());
  // The name picture shows only once loading is over and the file has no video.
  poster_->setVisible(loaded && !loading && !player_->hasVideo());

  playPause_->setEnabled(loaded);
  seekBar_->setEnabled(loaded && player_->isSeekable());
  if (loaded && player_->playbackState() == QMediaPlayer::PlayingState) {
    playPause_->setIcon(artwork::TransportIcon(artwork::Transport::Pause));
    playPause_->setToolTip("Pause (Space)");
  } else if (player_->mediaStatus() == QMediaPlayer::EndOfMedia) {
    playPause_->setIcon(artwork::TransportIcon(artwork::Transport::Replay));
    playPause_->setToolTip("Play again (Space)");
  } else {
    playPause_->setIcon(artwork::TransportIcon(artwork::Transport::Play));
    playPause_->setToolTip("Play (Space)");
  }
  const bool muted = audio_->isMuted();
  mute_->setIcon(
      artwork::TransportIcon(muted ? artwork::Transport::Muted : artwork::Transport::Sound));
  mute_->setToolTip(muted ? "Sound on" : "Sound off");
}

void CWMPPlayer4::ShowPosition(qint64 position) {
  // While the user holds the handle it is left alone, so playback does not pull it away from the
  // pointer.
  if (!seekBar_->isSliderDown()) {
    // Blocked so this move does not feed back into setPosition.
    const QSignalBlocker quiet(seekBar_);
    seekBar_->setValue(static_cast<int>(position));
  }
  ShowTime();
}

void CWMPPlayer4::ShowDuration(qint64 duration) {
  const QSignalBlocker quiet(seekBar_);
  // The slider takes an int, so durations beyond INT_MAX milliseconds stop the range at INT_MAX.
  seekBar_->setRange(0, static_cast<int>(std::clamp<qint64>(duration, 0, INT_MAX)));
  ShowTime();
}

void CWMPPlayer4::ShowTime() {
  time_->setText(Clock(player_->position()) + " / " + Clock(player_->duration()));
}

void CWMPPlayer4::ShowPoster() {
  const QString name =
      title_.isEmpty() ? QFileInfo(player_->source().toLocalFile()).fileName() : title_;
  // Skipped while the label has no size yet; resizeEvent calls this again once it does.
  if (!poster_->size().isEmpty()) poster_->setPixmap(artwork::MediaPoster(poster_->size(), name));
}

bool CWMPPlayer4::eventFilter(QObject* watched, QEvent* event) {
  // Accepting ShortcutOverride for Left and Right while the volume slider has focus keeps the
  // player's seek shortcuts from firing, so the slider gets the keys and moves the volume by its
  // single step of 5.
  if (watched == volume_ && event->type() == QEvent::ShortcutOverride) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
      event->accept();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Black shows behind the screen wherever no video, poster or message covers it.
void CWMPPlayer4::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Qt::black); }

void CWMPPlayer4::resizeEvent(QResizeEvent*) {
  // The screen never gets a negative height; e.g. 300 high gives a 260 screen and a 40 bar, 30
  // high gives a 0 screen and a 30 bar.
  const QRect screen(0, 0, width(), std::max(height() - kControlsHeight, 0));
  video_->setGeometry(screen);
  poster_->setGeometry(screen);
  message_->setGeometry(screen);
  controls_->setGeometry(0, screen.height(), width(), height() - screen.height());
  ShowPoster();
}

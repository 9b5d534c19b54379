#pragma once

#include <QMediaPlayer>
#include <QString>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QSlider;
class QToolButton;
class QVideoWidget;

// The media player: plays one audio or video file in its screen, above a bar of
// controls: play and pause (play again once the file has ended), a seek bar
// with the time played and the whole time, sound on and off, and the volume.
// A file without video shows a picture with its name. A file the player cannot
// open or decode shows why in the screen. Setting an empty URL lets go of the
// file.
//
// Keys anywhere in the player: Space plays or pauses, Left and Right go back
// and forward 5 seconds (on the volume slider they change the volume).
class CWMPPlayer4 : public QWidget {
  Q_OBJECT
 public:
  explicit CWMPPlayer4(QWidget* parent = nullptr);
  ~CWMPPlayer4() override;

  void SetURL(const QString& path);
  void Play();
  void Stop();
  // The name the picture of a file without video shows; the file's own name
  // until one is set.
  void SetTitle(const QString& title);

  void OnPlayPause();
  void SeekBy(qint64 milliseconds);

  QMediaPlayer* Player() const { return player_; }
  QAudioOutput* AudioOutput() const { return audio_; }
  // The text shown in the screen when the file cannot be played; empty otherwise.
  QString Message() const;
  bool ShowsTitlePicture() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* BuildControls();
  void ShowState();
  void ShowPosition(qint64 position);
  void ShowDuration(qint64 duration);
  void ShowTime();
  void ShowPoster();
  void OnVolume(int percent);
  void OnMute();

  QMediaPlayer* player_;
  QAudioOutput* audio_;
  QVideoWidget* video_;
  QLabel* poster_;
  QLabel* message_;
  QWidget* controls_ = nullptr;
  QToolButton* playPause_ = nullptr;
  QSlider* seekBar_ = nullptr;
  QLabel* time_ = nullptr;
  QToolButton* mute_ = nullptr;
  QSlider* volume_ = nullptr;
  QString title_;
  QString failure_;  // why the file cannot be played, once the player has said
};

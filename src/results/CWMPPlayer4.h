#pragma once

#include <QMediaPlayer>
#include <QString>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QVideoWidget;

// The media player: plays one audio or video file in its area. Setting an
// empty URL lets go of the file. A file it cannot play shows the player's
// error in its area.
class CWMPPlayer4 : public QWidget {
  Q_OBJECT
 public:
  explicit CWMPPlayer4(QWidget* parent = nullptr);
  ~CWMPPlayer4() override;

  void SetURL(const QString& path);
  void Play();
  void Stop();

  QMediaPlayer* Player() const { return player_; }
  QString Message() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowState();

  QMediaPlayer* player_;
  QAudioOutput* audio_;
  QVideoWidget* video_;
  QLabel* message_;
};

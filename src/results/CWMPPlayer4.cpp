/*
 * Wraps a QMediaPlayer with an audio output, a video widget and a message label laid over the same
 * area. SetURL, Play and Stop pass straight to the player. Three player signals and SetURL run
 * ShowState, which decides whether the label covers the video with an error, with the name of a
 * file that has no picture, or not at all. resizeEvent keeps the video and the label filling the
 * widget.
 */
#include "results/CWMPPlayer4.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QLabel>
#include <QUrl>
#include <QVideoWidget>

CWMPPlayer4::CWMPPlayer4(QWidget* parent)
    : QWidget(parent),
      player_(new QMediaPlayer(this)),
      audio_(new QAudioOutput(this)),
      video_(new QVideoWidget(this)),
      message_(new QLabel(this)) {
  player_->setAudioOutput(audio_);
  player_->setVideoOutput(video_);
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setStyleSheet("color: rgb(235, 238, 242); background: rgb(32, 34, 40); padding: 12px;");
  message_->hide();
  connect(player_, &QMediaPlayer::errorOccurred, this, &CWMPPlayer4::ShowState);
  connect(player_, &QMediaPlayer::mediaStatusChanged, this, &CWMPPlayer4::ShowState);
  connect(player_, &QMediaPlayer::hasVideoChanged, this, &CWMPPlayer4::ShowState);
}

CWMPPlayer4::~CWMPPlayer4() {
  // Let go of the file before the player goes.
  player_->stop();
  player_->setSource(QUrl());
}

void CWMPPlayer4::SetURL(const QString& path) {
  // ShowState is called directly so the label follows the new source without waiting for the
  // player's signals.
  player_->setSource(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
  ShowState();
}

void CWMPPlayer4::Play() { player_->play(); }

void CWMPPlayer4::Stop() { player_->stop(); }

QString CWMPPlayer4::Message() const {
  // A hidden label means there is nothing to report, so any old text it still holds is not
  // returned.
  return message_->isVisible() ? message_->text() : QString();
}

// The player's error, or what is playing when there is nothing to see.
void CWMPPlayer4::ShowState() {
  QString text;
  // An error takes precedence over the name line. The name waits until loading is over, because
  // hasVideo is not settled before then.
  if (player_->error() != QMediaPlayer::NoError) {
    text = "cannot play this file: " + player_->errorString();
  } else if (!player_->source().isEmpty() && !player_->hasVideo() &&
             player_->mediaStatus() != QMediaPlayer::LoadingMedia) {
    // For the source /music/song.mp3 with no video, the label reads a note sign, two spaces and
    // "song.mp3".
    text = QString::fromUtf8("\u266A  ") + QFileInfo(player_->source().toLocalFile()).fileName();
  }
  message_->setText(text);
  message_->setVisible(!text.isEmpty());
}

void CWMPPlayer4::resizeEvent(QResizeEvent*) {
  video_->setGeometry(rect());
  message_->setGeometry(rect());
}

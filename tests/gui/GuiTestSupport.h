#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QString>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ui/CPromptBox.h"
#include "wizard/CDriveList.h"
#include "wizard/CRecoveryDlg.h"
#include "wizard/ControlIds.h"
#include "wizard/WizardSettings.h"

namespace guitest {

// The window's control with that id; a test cannot go on without it.
template <typename T>
T* Control(QWidget* window, int id) {
  T* control = window->findChild<T*>(ControlName(id));
  if (!control) qFatal("no control %d", id);
  return control;
}

// A JPEG of one colour, as a camera's file would decode.
inline std::string Jpeg(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes.toStdString();
}

// The answer that presses Escape on the box's focused button instead of
// clicking one.
inline constexpr int kEscape = 0;

// Presses the answer's button of a prompt box, or Escape for kEscape.
inline void Answer(QWidget* box, int answer) {
  if (answer == kEscape) {
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Escape);
  } else {
    QTest::mouseClick(box->findChild<QWidget*>(QString::number(answer)), Qt::LeftButton);
  }
}

// Answers the next prompt box that opens (within five seconds) with answer, and
// keeps its text. Call before the action that opens it.
class PromptAnswerer {
 public:
  explicit PromptAnswerer(int answer) : answer_(answer) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<CPromptBox*>(QApplication::activeModalWidget());
      if (!box && ++ticks_ < 500) return;
      timer_.stop();
      if (!box) return;
      text_ = box->findChild<QLabel*>("promptText")->text();
      caption_ = box->windowTitle();
      Answer(box, answer_);
    });
    timer_.start();
  }
  const QString& Text() const { return text_; }
  const QString& Caption() const { return caption_; }

 private:
  int answer_;
  int ticks_ = 0;
  QTimer timer_;
  QString text_, caption_;
};

// Answers the prompts that open one after another, in order.
class PromptSequence {
 public:
  explicit PromptSequence(std::vector<int> answers) : answers_(std::move(answers)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<CPromptBox*>(QApplication::activeModalWidget());
      if (!box || next_ >= answers_.size()) return;
      texts_ << box->findChild<QLabel*>("promptText")->text();
      Answer(box, answers_[next_++]);
    });
    timer_.start();
  }
  const QStringList& Texts() const { return texts_; }

 private:
  std::vector<int> answers_;
  std::size_t next_ = 0;
  QTimer timer_;
  QStringList texts_;
};

// Answers the folder dialog of Recover when it opens: ticks its check box of
// that object name if asked, and chooses folder (typed in full, as a person
// may: the dialog's folder view loads later). Rejects a dialog without the box.
class FolderAnswerer {
 public:
  FolderAnswerer(QString folder, QString box, bool tick) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this, folder, box, tick] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      timer_.stop();
      auto* check = dialog->findChild<QCheckBox*>(box);
      if (!check) return dialog->reject();
      shownUnticked_ = !check->isChecked();
      text_ = check->text();
      if (tick) QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
      dialog->findChild<QLineEdit*>("fileNameEdit")->setText(folder);
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    timer_.start();
  }
  bool ShownUnticked() const { return shownUnticked_; }
  const QString& Text() const { return text_; }

 private:
  QTimer timer_;
  bool shownUnticked_ = false;
  QString text_;
};

// Clicks the window's first drive and Next twice: a search of every type.
// True once it has ended, within 10 s.
inline bool SearchFirstDrive(CRecoveryDlg* dlg) {
  auto* drives = dlg->findChild<CDriveList*>(ControlName(IDC_DRIVE_LIST));
  QTest::mouseClick(drives->viewport(), Qt::LeftButton, {},
                    drives->visualItemRect(drives->topLevelItem(0)).center());
  dlg->OnNext();
  QSignalSpy ended(dlg, &CRecoveryDlg::scanEnded);
  dlg->OnNext();
  return ended.wait(10000);
}

// Settings kept in folder with the deep check off, as a user who unticked it
// in the Setting window left them: the window searches with the standard
// check, whose finds of a few planted bytes these tests look at.
inline SettingsStore StandardCheckSettings(const std::filesystem::path& folder) {
  SettingsStore store(QString::fromStdString((folder / "standard-check.ini").string()));
  WizardSettings settings = store.Load();
  settings.deepCheck = false;
  store.Save(settings);
  return store;
}

// The point of a cell's check box (at the left of the cell, vertically centred).
inline QPoint CheckBoxPoint(QAbstractItemView* view, const QModelIndex& index) {
  const QRect cell = view->visualRect(index);
  return QPoint(cell.left() + 11, cell.center().y());
}

}  // namespace guitest

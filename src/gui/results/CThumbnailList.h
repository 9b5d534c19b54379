#pragma once

#include <QListWidget>
#include <QPixmap>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "platform/Worker.h"
#include "results/ThumbnailBuild.h"

// The thumbnail list of the results step: one 100 x 100 picture per find of the
// type clicked in the results tree, labelled with its file's name on the disk
// when the file system lists one there, else with its own; the picture of a
// find that may be damaged carries a mark, its tooltip why. The pictures are
// made on the list's own thread, which never touches a widget: each picture is
// handed over as a QImage and put into the list on the window's thread. Stock
// pictures are kept once however many finds show them.
class CThumbnailList : public QListWidget {
  Q_OBJECT
 public:
  explicit CThumbnailList(QWidget* parent = nullptr);
  ~CThumbnailList() override;

  // Starts a build; the files the job refers to must not change until it ends.
  bool StartBuild(const ThumbnailJob& job);
  // Until the build's thread has stopped reading the volume, also once a stop
  // was asked.
  bool IsBusy() const { return worker_.IsRunning(); }
  // Tells a running build to stop; returns at once.
  void RequestStop() { worker_.RequestStop(); }
  // Stops a running build and waits for its thread.
  void StopAndWait() { worker_.StopAndWait(); }
  // The flag a job hands its build; lowered when the next build starts.
  const std::atomic<bool>& StopFlag() const { return worker_.StopFlag(); }

  // The slot a listed item's picture was made for.
  static int SlotOf(const QListWidgetItem* item);
  // The name of the find a listed item shows, as the found files hold it.
  static QString FoundNameOf(const QListWidgetItem* item);

 signals:
  void progressChanged(int percent);
  void statusChanged(const QString& text);
  void buildEnded();
  // A double-click on a thumbnail, or Enter on the current one.
  void previewRequested(QListWidgetItem* item);
  // "Properties" of a thumbnail's context menu.
  void propertiesRequested(QListWidgetItem* item);

 protected:
  // Enter asks for the current thumbnail's preview; the menu key or Shift+F10
  // opens its context menu.
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  friend class ThumbnailListSink;
  void AddPicture(int slot, const QString& name, const QImage& picture, const QString& sharedKey);
  void Clear();
  void EndBuild(int build);
  void OpenContextMenu(QListWidgetItem* item, const QPoint& at);

  std::unique_ptr<ThumbnailSink> sink_;
  int builds_ = 0;  // so that the end of a build stopped for the next one is told apart
  std::map<QString, QPixmap> sharedPixmaps_;
  // By slot: the name shown under the find and what the file system says of it.
  struct SlotText {
    QString label;
    QString toolTip;
    QString description;   // for screen readers: name, date, size
    bool damaged = false;  // its picture carries the mark of a find that may be damaged
  };
  std::vector<SlotText> slotTexts_;
  int clears_ = 0;  // how often the list was emptied, so a menu knows its item still stands
  brindlewick::Worker worker_;  // last: it ends before what its job uses
};

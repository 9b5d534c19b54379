#pragma once

#include <QTreeWidget>

#include "platform/DriveTable.h"

class QLabel;
class CDriveWatcher;

// The drive list of the first step and its properties panel. A click on a
// ready drive shows its properties and offers Next; a click anywhere else shows
// "Not Ready" and hides Next. Its context menu, and a dropped file, attach a
// disk image as a removable drive; the context menu of an attached image
// detaches it. Drives plugged in or pulled out while the program runs come
// and go, the others keeping their letters. Every row's tooltip, and the
// panel's device line, tell drives apart: path, model or label, size.
class CDriveList : public QTreeWidget {
  Q_OBJECT
 public:
  CDriveList(brindlewick::DriveTable& drives, QWidget* parent = nullptr);

  // The property value texts and the Next button the list drives; device, when
  // given, shows what the selected drive is.
  void BindProperties(QLabel* status, QLabel* type, QLabel* capacity, QLabel* bytesPerSector,
                      QWidget* next, QLabel* device = nullptr);

  void FillDriveList();
  void ShowDriveProperties(const QPoint& clickPoint);
  // The letter of the row the user last clicked: the third character from the end of its text.
  QString SelectedDriveLetter() const;
  // Picks the row of a drive letter as a click would.
  void SelectLetter(char letter);
  // Attaches an image file to the first free letter, lists it and selects
  // it; an image attached already is selected under its letter. False, after
  // saying why, when it cannot be attached.
  bool AttachImage(const QString& path);
  // Detaches an attached image. False, after saying why, when it cannot be
  // (not an attached image, or being read).
  bool DetachImage(char letter);
  // Reads the machine's drives again and lists them, keeping the selection
  // where its drive stays.
  void RefreshDrives();

  CDriveWatcher* Watcher() const { return watcher_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void SetProperties(const QString& status, const QString& type, const QString& capacity,
                     const QString& bytesPerSector);
  // The device line of the panel: what the selected drive is.
  void ShowDevice(const QString& text);
  // Rebuilds the rows and reselects the drive at selected, if it is still there.
  void ListDrives(char selected);

  brindlewick::DriveTable& drives_;
  QLabel* status_ = nullptr;
  QLabel* type_ = nullptr;
  QLabel* capacity_ = nullptr;
  QLabel* bytesPerSector_ = nullptr;
  QWidget* next_ = nullptr;
  QLabel* device_ = nullptr;
  CDriveWatcher* watcher_ = nullptr;
};

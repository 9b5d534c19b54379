#pragma once

#include <QTreeWidget>

#include "platform/DriveTable.h"

class QLabel;

// The drive list of the first step and its properties panel. A click on a
// ready drive shows its properties and offers Next; a click anywhere else shows
// "Not Ready" and hides Next. Its context menu, and a dropped file, attach a
// disk image as a removable drive.
class CDriveList : public QTreeWidget {
  Q_OBJECT
 public:
  CDriveList(brindlewick::DriveTable& drives, QWidget* parent = nullptr);

  // The property value texts and the Next button the list drives.
  void BindProperties(QLabel* status, QLabel* type, QLabel* capacity, QLabel* bytesPerSector,
                      QWidget* next);

  void FillDriveList();
  void ShowDriveProperties(const QPoint& clickPoint);
  // The letter of the row the user last clicked: the third character from the end of its text.
  QString SelectedDriveLetter() const;
  // Picks the row of a drive letter as a click would.
  void SelectLetter(char letter);
  // Attaches an image file to the first free letter and lists it. False when no letter is free.
  bool AttachImage(const QString& path);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void SetProperties(const QString& status, const QString& type, const QString& capacity,
                     const QString& bytesPerSector);

  brindlewick::DriveTable& drives_;
  QLabel* status_ = nullptr;
  QLabel* type_ = nullptr;
  QLabel* capacity_ = nullptr;
  QLabel* bytesPerSector_ = nullptr;
  QWidget* next_ = nullptr;
};

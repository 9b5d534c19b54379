#pragma once

#include <QTreeWidget>
#include <map>
#include <optional>
#include <string>

#include "platform/DriveDescription.h"
#include "platform/DriveTable.h"

class QLabel;
class CDriveWatcher;

// The drive list of the first step and its properties panel. A click on a
// ready drive shows its properties and offers Next; a click anywhere else shows
// "Not Ready" and hides Next. Its context menu, and a dropped file, attach a
// disk image as a removable drive; the context menu of an attached image
// detaches it, and that of any drive saves an image of it (a failing card is
// best read once, into an image, and searched there). Drives plugged in or pulled out while the
// program runs come and go, the others keeping their letters, and the notice line says which. Every
// row tells its drive apart: beside its text the label or model and the size, an icon by what it
// holds (disk, card, USB stick, image, floppy), and in its tooltip and the panel's device line the
// path too. A drive the user may not read is never "Ready": the status says why, and a button
// offers to start again with the rights. Enter on a drive picked and ready goes Next.
//
// The drive picked is held by its letter and its path, never by its row: rows
// are rebuilt on every device event, and no event picks a drive. When the
// drive picked goes (or another takes its letter), nothing is picked.
class CDriveList : public QTreeWidget {
  Q_OBJECT
 public:
  CDriveList(brindlewick::DriveTable& drives, QWidget* parent = nullptr);

  // The property value texts and the Next button the list drives; device, when
  // given, shows what the selected drive is.
  void BindProperties(QLabel* status, QLabel* type, QLabel* capacity, QLabel* bytesPerSector,
                      QWidget* next, QLabel* device = nullptr);
  // The line that says which drives came and went.
  void BindNotice(QLabel* line);
  // The button that starts the program again with the rights to read a drive.
  void BindRightsButton(QWidget* button);
  // Whether more rights could help: not when the program runs as root, whom
  // something else refuses the drive.
  void SetRightsCanHelp(bool can) { rightsCanHelp_ = can; }
  // Empties that line: what it said has been seen.
  void ClearNotice();

  void FillDriveList();
  void ShowDriveProperties(const QPoint& clickPoint);
  // The letter of the drive the user picked; empty when none is, or when it
  // has gone since.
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
  // Asks for an image file, copies the drive at letter into it in the Drive
  // Image window, and offers to attach the image and search it. A file on
  // the drive itself is refused with the reason.
  void SaveDriveImage(char letter);
  // Reads the machine's drives again, lists them and says which came and
  // went. The drive picked stays picked while it is there; shown, the panel
  // and Next follow it.
  void RefreshDrives();
  // "Generic SD Card, 1.0 GB": the drive at letter, in short, for a sentence.
  QString DriveName(char letter);

  CDriveWatcher* Watcher() const { return watcher_; }

  // The row's label or model and size, shown after its text.
  static constexpr int kDetailRole = Qt::UserRole + 1;

 signals:
  // Enter on the drive picked, while Next is offered for it.
  void driveChosen();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  struct Picked {
    char letter;
    std::string path;
  };
  // A drive as it was last listed, to tell what changed.
  struct Listed {
    std::string path;
    QString name;
    bool medium;
    brindlewick::DriveMedium holds;
    int readError;  // 0 when this process may read it
  };

  void SetProperties(const QString& status, const QString& type, const QString& capacity,
                     const QString& bytesPerSector);
  // The device line of the panel: what the selected drive is.
  void ShowDevice(const QString& text);
  void ShowNotice(const QString& text);
  void Pick(const QTreeWidgetItem* row);
  // The panel and Next for the drive picked; empty and hidden when it is gone.
  void ShowPickedDrive();
  // The drive picked, if it is still at its letter.
  const brindlewick::Drive* PickedDrive() const;
  QTreeWidgetItem* RowOf(char letter) const;
  // Rebuilds the rows, selecting the drive picked if it is there.
  void ListDrives();
  // "Drive D: (Generic SD Card, 15.0 GB) was removed." and the like, for
  // what changed since before.
  QString DescribeChanges(const std::map<char, Listed>& before) const;

  brindlewick::DriveTable& drives_;
  std::optional<Picked> picked_;
  std::map<char, Listed> listed_;
  QLabel* status_ = nullptr;
  QLabel* type_ = nullptr;
  QLabel* capacity_ = nullptr;
  QLabel* bytesPerSector_ = nullptr;
  QWidget* next_ = nullptr;
  QLabel* device_ = nullptr;
  QLabel* noticeLine_ = nullptr;
  QWidget* rightsButton_ = nullptr;
  bool rightsCanHelp_ = true;
  QString notice_;                // in full
  bool noticeWhileAway_ = false;  // it was written outside the drive step
  CDriveWatcher* watcher_ = nullptr;
};

/*
 * Fills a one-column tree with the drives a DriveTable reports, and drives property labels and a
 * Next button handed in by BindProperties. ListDrives rebuilds all rows from the table; the
 * watcher signal, attaching and detaching all go through it and then restore or clear the
 * selection. Each row's text carries its drive letter, read back with LetterOfRowText, so the
 * selection is kept by letter, since clear() deletes the old items. BindProperties must run before
 * FillDriveList or any click, because only the device label is checked for null.
 */
#include "wizard/CDriveList.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <cctype>

#include "platform/DriveDescription.h"
#include "res/Artwork.h"
#include "ui/CPromptBox.h"
#include "volume/DriveCatalogue.h"
#include "wizard/CDriveWatcher.h"

using namespace brindlewick;

namespace {

void Tell(const QString& text) {
  PPMessageBox(nullptr, text, kProductTitle, MB_OK | MB_ICONINFORMATION);
}

// A null row gives '\0', which every caller takes as no drive.
char RowLetter(const QTreeWidgetItem* row) {
  return row ? LetterOfRowText(row->text(0).toStdString()) : '\0';
}

}  // namespace

CDriveList::CDriveList(DriveTable& drives, QWidget* parent) : QTreeWidget(parent), drives_(drives) {
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  setIconSize(QSize(20, 20));
  setHeaderLabels({"Avilable Drives"});
  header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header()->resizeSection(0, 300);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  watcher_ = new CDriveWatcher(this);
  connect(watcher_, &CDriveWatcher::DrivesChanged, this, &CDriveList::RefreshDrives);
  // When the watcher cannot start, the list still works, but it is refreshed only by attaching,
  // detaching and FillDriveList.
  if (!watcher_->Error().isEmpty()) {
    qWarning("%s; drives plugged in later are not listed", qUtf8Printable(watcher_->Error()));
  }
}

void CDriveList::BindProperties(QLabel* status, QLabel* type, QLabel* capacity,
                                QLabel* bytesPerSector, QWidget* next, QLabel* device) {
  device_ = device;
  status_ = status;
  type_ = type;
  capacity_ = capacity;
  bytesPerSector_ = bytesPerSector;
  next_ = next;
}

void CDriveList::SetProperties(const QString& status, const QString& type, const QString& capacity,
                               const QString& bytesPerSector) {
  status_->setText(status);
  type_->setText(type);
  capacity_->setText(capacity);
  bytesPerSector_->setText(bytesPerSector);
  // Clearing the properties also clears the device line; ShowDriveProperties sets that line again
  // right after.
  ShowDevice("");
}

void CDriveList::ShowDevice(const QString& text) {
  // The device label is optional, and this check is the only guard for it.
  if (!device_) return;
  // Each line shortened to the line's width, the description in its middle
  // (a path keeps its start and its file name), a reason at its end; the
  // whole text is the line's tooltip.
  QStringList lines = text.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    lines[i] = device_->fontMetrics().elidedText(lines[i], i == 0 ? Qt::ElideMiddle : Qt::ElideRight,
                                                 device_->width());
  }
  device_->setText(lines.join('\n'));
  device_->setToolTip(text);
}

void CDriveList::FillDriveList() {
  SetProperties("", "", "", "");
  // Next stays hidden until a ready drive is clicked.
  next_->hide();
  ListDrives('\0');
}

void CDriveList::ListDrives(char selected) {
  clear();
  // The order must match DriveKind, because DriveImageIndex picks the icon by index 0, 1 or 2.
  const QIcon icons[] = {QIcon(artwork::DriveIcon(artwork::DriveKind::Fixed)),
                         QIcon(artwork::DriveIcon(artwork::DriveKind::Removable)),
                         QIcon(artwork::DriveIcon(artwork::DriveKind::Floppy))};
  // From the highest letter down, each row inserted at the top: the list ends
  // in ascending order.
  const std::uint32_t present = drives_.PresentDrives();
  // Bit 0 is A and bit 2 is C: a mask of 0b1100 lists C and D.
  for (int bit = 31; bit >= 0; --bit) {
    if (!(present & (1u << bit))) continue;
    const char letter = static_cast<char>('A' + bit);
    const DriveType type = drives_.TypeOf(letter);
    const std::string text = DriveRowText(letter, type);
    // Drives for which DriveRowText gives no text are left out of the list.
    if (text.empty()) continue;
    auto* row = new QTreeWidgetItem(QStringList{QString::fromStdString(text)});
    row->setIcon(0, icons[DriveImageIndex(letter, type)]);
    const Drive& drive = *drives_.Find(letter);
    const auto bytes = drives_.TotalBytes(letter);
    std::string tip = DescribeDrive(drive, bytes, drives_.Paths());
    // An image that cannot be read (damaged, missing) says why where it shows "Not Ready".
    if (!bytes && drive.origin != DriveOrigin::Device) {
      // Open is tried only to get its error text for the tooltip.
      if (const OpenResult opened = drives_.Open(letter); !opened.volume) tip += "\n" + opened.error;
    }
    row->setToolTip(0, QString::fromStdString(tip));
    insertTopLevelItem(0, row);
  }
  // Rows are matched by letter because the old items are gone. With selected '\0' the loop does
  // not run and nothing is selected.
  for (int i = 0; i < topLevelItemCount() && selected != '\0'; ++i) {
    if (RowLetter(topLevelItem(i)) == selected) setCurrentItem(topLevelItem(i));
  }
}

void CDriveList::RefreshDrives() {
  // The letter is read before Refresh and ListDrives delete the current item.
  const char selected = RowLetter(currentItem());
  // Rows are rebuilt even when the same drives stay: a card put into a reader
  // that was listed empty changes its size and tooltip.
  drives_.Refresh();
  const bool stays = selected != '\0' && drives_.Find(selected);
  // Rebuilding the rows must not move the selection onto another drive.
  ListDrives(stays ? selected : '\0');
  // Outside the drive step the panel and Next belong to the other steps.
  if (!isVisible() || selected == '\0') return;
  if (stays) {
    // The centre of the reselected row stands in for a click, so the panel updates as it would on
    // a click.
    ShowDriveProperties(visualItemRect(currentItem()).center());
  } else {
    // The drive shown went away: nothing is offered until another is picked.
    SetProperties("", "", "", "");
    next_->hide();
  }
}

void CDriveList::ShowDriveProperties(const QPoint& clickPoint) {
  // itemAt gives null on empty space below the rows, which shows as "Not Ready".
  const QTreeWidgetItem* row = itemAt(clickPoint);
  if (!row) {
    SetProperties("Not Ready", "", "", "");
    next_->hide();
    return;
  }
  // Next is disabled and hidden first, so the early return below leaves it hidden.
  next_->setEnabled(false);
  next_->hide();
  const std::string text = row->text(0).toStdString();
  const auto bytes = drives_.TotalBytes(LetterOfRowText(text));
  if (!bytes) {
    // With no size known, the type text is asked for as for a small-capacity drive.
    SetProperties("Not Ready", QString::fromStdString(DriveTypeText(text[0], true)), "", "");
    ShowDevice(row->toolTip(0));
    return;
  }
  SetProperties("Ready", QString::fromStdString(DriveTypeText(text[0], IsSmallCapacity(*bytes))),
                QString::fromStdString(CapacityText(*bytes)), "512");
  ShowDevice(row->toolTip(0));
  next_->setEnabled(true);
  next_->show();
}

QString CDriveList::SelectedDriveLetter() const {
  const QTreeWidgetItem* row = currentItem();
  // Without a current row the result is an empty string, not a letter.
  if (!row) return "";
  return QString(QChar(LetterOfRowText(row->text(0).toStdString())));
}

void CDriveList::SelectLetter(char letter) {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = topLevelItem(i);
    // The letter is upper-cased before comparing, because row letters are built from 'A' upward:
    // 'e' and 'E' find the same row.
    if (LetterOfRowText(row->text(0).toStdString()) ==
        static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) {
      setCurrentItem(row);
      // Selecting alone would not update the panel, so the row's centre is passed as a click
      // point.
      ShowDriveProperties(visualItemRect(row).center());
      return;
    }
  }
}

bool CDriveList::AttachImage(const QString& path) {
  const AttachResult result = drives_.AttachImage(path.toStdString());
  if (!result.error.empty()) {
    Tell(AsSentence(result.error));
    return false;
  }
  // An image attached already is not listed again; its existing row is selected under its letter.
  if (result.alreadyAttached) {
    Tell(path + " is already attached as " + QChar(result.letter) + ":");
  } else {
    ListDrives('\0');
  }
  setCurrentItem(nullptr);
  SelectLetter(result.letter);
  return true;
}

bool CDriveList::DetachImage(char letter) {
  // Whether the detached drive was the one shown decides, after the rebuild, between clearing the
  // panel and keeping the other drive selected.
  const bool shown = RowLetter(currentItem()) == letter;
  const std::string refused = drives_.DetachImage(letter);
  if (!refused.empty()) {
    Tell(AsSentence(refused));
    return false;
  }
  ListDrives(shown ? '\0' : RowLetter(currentItem()));
  if (shown) {
    SetProperties("", "", "", "");
    next_->hide();
  }
  return true;
}

void CDriveList::mouseReleaseEvent(QMouseEvent* event) {
  QTreeWidget::mouseReleaseEvent(event);
  // The base handler runs first so the selection is updated before the panel shows it; only left
  // clicks update the panel.
  if (event->button() == Qt::LeftButton) ShowDriveProperties(event->position().toPoint());
}

void CDriveList::contextMenuEvent(QContextMenuEvent* event) {
  const char letter = RowLetter(itemAt(event->pos()));
  const Drive* drive = letter ? drives_.Find(letter) : nullptr;
  QMenu menu(this);
  const QAction* attach = menu.addAction("Attach disk image...");
  // Detach is offered only over the row of an attached image; elsewhere its action stays null.
  const QAction* detach = drive && drive->origin == DriveOrigin::Attached
                              ? menu.addAction(QString("Detach disk image (%1:)").arg(letter))
                              : nullptr;
  const QAction* chosen = menu.exec(event->globalPos());
  // A dismissed menu gives a null chosen, which the check on chosen excludes even when detach is
  // null.
  if (chosen && chosen == detach) {
    DetachImage(letter);
    return;
  }
  if (!chosen || chosen != attach) return;
  const QString path = QFileDialog::getOpenFileName(
      this, "Attach disk image", QString(),
      "Disk images (*.img *.dd *.raw *.bin *.iso *.E01 *.aff *.vmdk *.vhd *.vhdx);;All files (*)");
  if (!path.isEmpty()) AttachImage(path);
}

void CDriveList::dragEnterEvent(QDragEnterEvent* event) {
  // Any drag that carries URLs is accepted; what the files are is checked only when AttachImage
  // runs.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CDriveList::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CDriveList::dropEvent(QDropEvent* event) {
  for (const QUrl& url : event->mimeData()->urls()) {
    // Local files are attached in drop order; the first failure stops the rest, so only one error
    // message shows. Non-local URLs are skipped.
    if (url.isLocalFile() && !AttachImage(url.toLocalFile())) break;
  }
  // The drop is accepted whether or not the files attached.
  event->acceptProposedAction();
}

#include "wizard/CDriveList.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "imaging/ImageFiles.h"
#include "imaging/ImagingText.h"
#include "res/Artwork.h"
#include "ui/CPromptBox.h"
#include "volume/DriveCatalogue.h"
#include "wizard/CDriveImageDlg.h"
#include "wizard/CDriveWatcher.h"

using namespace brindlewick;

namespace {

void Tell(const QString& text) {
  PPMessageBox(nullptr, text, kProductTitle, MB_OK | MB_ICONINFORMATION);
}

char RowLetter(const QTreeWidgetItem* row) {
  return row ? LetterOfRowText(row->text(0).toStdString()) : '\0';
}

// Shows a row's text with its label or model and size after it, cut to what
// the list shows: the row's own text stays "Logical Disk(F:)".
class CDriveRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const QString detail = index.data(CDriveList::kDetailRole).toString();
    if (!detail.isEmpty()) option->text += "  " + detail;
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option->widget)) {
      option->rect.setRight(std::min(option->rect.right(), view->viewport()->width() - 1));
    }
  }
};

artwork::DriveKind IconOf(DriveMedium medium) {
  switch (medium) {
    case DriveMedium::Disk:
      return artwork::DriveKind::Fixed;
    case DriveMedium::Card:
      return artwork::DriveKind::Card;
    case DriveMedium::UsbStick:
      return artwork::DriveKind::UsbStick;
    case DriveMedium::Image:
      return artwork::DriveKind::Image;
    case DriveMedium::Floppy:
      break;
  }
  return artwork::DriveKind::Floppy;
}

bool IsRightsError(int error) { return error == EACCES || error == EPERM; }

// The status of a drive that is there but may not be read.
QString UnreadableStatus(int error) {
  return IsRightsError(error) ? QString("No permission to read this drive")
                              : QString("Cannot be read: %1").arg(std::strerror(error));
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
  setItemDelegate(new CDriveRowDelegate(this));
  // A drive selected with the arrow keys is picked as one clicked. The row
  // that is only current when the list takes the focus is not selected, and
  // the rebuilt rows select nothing by themselves (ListDrives is quiet).
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
    const QTreeWidgetItem* current = currentItem();
    if (current && current->isSelected() && isVisible()) Pick(current);
  });
  watcher_ = new CDriveWatcher(this);
  connect(watcher_, &CDriveWatcher::DrivesChanged, this, &CDriveList::RefreshDrives);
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

void CDriveList::BindNotice(QLabel* line) { noticeLine_ = line; }

void CDriveList::BindRightsButton(QWidget* button) { rightsButton_ = button; }

void CDriveList::ShowNotice(const QString& text) {
  notice_ = text;
  if (!noticeLine_) return;
  // The latest change is at the end: a text too long for the line loses its start.
  noticeLine_->setText(
      noticeLine_->fontMetrics().elidedText(text, Qt::ElideLeft, noticeLine_->width()));
  noticeLine_->setToolTip(text);
}

void CDriveList::ClearNotice() { ShowNotice(QString()); }

void CDriveList::SetProperties(const QString& status, const QString& type, const QString& capacity,
                               const QString& bytesPerSector) {
  status_->setText(status);
  type_->setText(type);
  capacity_->setText(capacity);
  bytesPerSector_->setText(bytesPerSector);
  ShowDevice("");
  if (rightsButton_) rightsButton_->hide();
}

void CDriveList::ShowDevice(const QString& text) {
  if (!device_) return;
  // Each line shortened to the line's width, the description in its middle
  // (a path keeps its start and its file name), a reason at its end; the
  // whole text is the line's tooltip.
  QStringList lines = text.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    lines[i] = device_->fontMetrics().elidedText(
        lines[i], i == 0 ? Qt::ElideMiddle : Qt::ElideRight, device_->width());
  }
  device_->setText(lines.join('\n'));
  device_->setToolTip(text);
}

void CDriveList::FillDriveList() {
  SetProperties("", "", "", "");
  next_->hide();
  picked_.reset();
  ListDrives();
}

void CDriveList::ListDrives() {
  // Quiet: a rebuild neither picks a row nor drops the drive picked.
  const QSignalBlocker quiet(this);
  clear();
  listed_.clear();
  // From the highest letter down, each row inserted at the top: the list ends
  // in ascending order.
  const std::uint32_t present = drives_.PresentDrives();
  for (int bit = 31; bit >= 0; --bit) {
    if (!(present & (1u << bit))) continue;
    const char letter = static_cast<char>('A' + bit);
    const DriveType type = drives_.TypeOf(letter);
    const std::string text = DriveRowText(letter, type);
    if (text.empty()) continue;
    auto* row = new QTreeWidgetItem(QStringList{QString::fromStdString(text)});
    const Drive& drive = *drives_.Find(letter);
    const DriveMedium holds = MediumOfDrive(drive, drives_.Paths());
    row->setIcon(0, QIcon(artwork::DriveIcon(IconOf(holds))));
    const auto bytes = drives_.TotalBytes(letter);
    const QString name = QString::fromStdString(NameDrive(drive, bytes, drives_.Paths()));
    row->setData(0, kDetailRole, name);
    std::string tip = DescribeDrive(drive, bytes, drives_.Paths());
    // An image that cannot be read (damaged, missing) says why where it shows "Not Ready".
    if (!bytes && drive.origin != DriveOrigin::Device) {
      if (const OpenResult opened = drives_.Open(letter); !opened.volume)
        tip += "\n" + opened.error;
    }
    // Asked now, without a read of the medium, so that "Ready" is never said
    // of a drive the search could not open.
    const int readError = bytes ? drives_.ReadError(letter) : 0;
    if (readError) tip += "\n" + UnreadableStatus(readError).toStdString();
    row->setToolTip(0, QString::fromStdString(tip));
    insertTopLevelItem(0, row);
    listed_[letter] = {drive.path, name, bytes.has_value(), holds, readError};
  }
  if (PickedDrive()) setCurrentItem(RowOf(picked_->letter));
}

const Drive* CDriveList::PickedDrive() const {
  if (!picked_) return nullptr;
  const Drive* drive = drives_.Find(picked_->letter);
  return drive && drive->path == picked_->path ? drive : nullptr;
}

QTreeWidgetItem* CDriveList::RowOf(char letter) const {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    if (RowLetter(topLevelItem(i)) == letter) return topLevelItem(i);
  }
  return nullptr;
}

void CDriveList::RefreshDrives() {
  // Rows are rebuilt even when the same drives stay: a card put into a reader
  // that was listed empty changes its size and tooltip.
  drives_.Refresh();
  const std::map<char, Listed> before = std::move(listed_);
  ListDrives();
  // The drive held for a search stays as it was, even with its device gone,
  // until it is released: then it is told gone, once.
  const auto was = before.find(drives_.HeldLetter());
  const auto is = listed_.find(drives_.HeldLetter());
  if (was != before.end() && is != listed_.end() && was->second.path == is->second.path) {
    is->second = was->second;
  }
  if (const QString changes = DescribeChanges(before); !changes.isEmpty()) {
    // The line is seen in the drive step only: what changed while it was
    // away adds up until it is back.
    ShowNotice(noticeWhileAway_ && !notice_.isEmpty() ? notice_ + " " + changes : changes);
    noticeWhileAway_ = !isVisible();
  }
  // Outside the drive step the panel and Next belong to the other steps;
  // coming back to it refreshes them.
  if (isVisible() && picked_) ShowPickedDrive();
}

QString CDriveList::DescribeChanges(const std::map<char, Listed>& before) const {
  const auto same = [](const std::map<char, Listed>& in, char letter, const Listed& drive) {
    const auto at = in.find(letter);
    return at != in.end() && at->second.path == drive.path;
  };
  const auto tell = [](const char* text, char letter, const Listed& drive) {
    return QString(text).arg(QChar(letter)).arg(drive.name);
  };
  QStringList said;
  for (const auto& [letter, drive] : before) {
    if (!same(listed_, letter, drive)) said << tell("Drive %1: (%2) was removed.", letter, drive);
  }
  for (const auto& [letter, drive] : listed_) {
    if (!same(before, letter, drive)) {
      said << tell("Drive %1: (%2) was plugged in.", letter, drive);
    } else if (drive.medium && !before.at(letter).medium) {
      said << tell("A card was put into drive %1: (%2).", letter, drive);
    } else if (!drive.medium && before.at(letter).medium) {
      said << tell("The card was taken out of drive %1: (%2).", letter, before.at(letter));
    }
  }
  return said.join(' ');
}

QString CDriveList::DriveName(char letter) {
  const Drive* drive = drives_.Find(letter);
  if (!drive) return QString();
  return QString::fromStdString(NameDrive(*drive, drives_.TotalBytes(letter), drives_.Paths()));
}

void CDriveList::ShowDriveProperties(const QPoint& clickPoint) {
  const QTreeWidgetItem* row = itemAt(clickPoint);
  if (!row) {
    picked_.reset();
    SetProperties("Not Ready", "", "", "");
    next_->hide();
    return;
  }
  Pick(row);
}

void CDriveList::Pick(const QTreeWidgetItem* row) {
  const Drive* drive = drives_.Find(RowLetter(row));
  if (!drive) return;
  picked_ = Picked{drive->letter, drive->path};
  ShowPickedDrive();
}

void CDriveList::ShowPickedDrive() {
  next_->setEnabled(false);
  next_->hide();
  const QTreeWidgetItem* row = PickedDrive() ? RowOf(picked_->letter) : nullptr;
  if (!row) {
    // The drive picked went away: nothing is offered until another is picked.
    picked_.reset();
    SetProperties("", "", "", "");
    return;
  }
  const std::string text = row->text(0).toStdString();
  const auto bytes = drives_.TotalBytes(picked_->letter);
  const Listed& listed = listed_.at(picked_->letter);
  // Images are told alike, attached from the menu or as a loop device.
  const auto typeText = [&](bool small) {
    return listed.holds == DriveMedium::Image
               ? QString("Disk image")
               : QString::fromStdString(DriveTypeText(text[0], small));
  };
  if (!bytes) {
    SetProperties("Not Ready", typeText(true), "", "");
    ShowDevice(row->toolTip(0));
    return;
  }
  const QString capacity = QString::fromStdString(CapacityText(*bytes));
  // Its rights may have changed since the rows were made (a group joined,
  // a mode changed): asked again at the click.
  if (const int error = drives_.ReadError(picked_->letter)) {
    SetProperties(UnreadableStatus(error), typeText(IsSmallCapacity(*bytes)), capacity, "512");
    const bool rights = IsRightsError(error) && rightsCanHelp_;
    ShowDevice(
        QString::fromStdString(DescribeDrive(*PickedDrive(), bytes, drives_.Paths())) +
        (rights ? "\nReading it needs administrator rights or the \"disk\" group." : QString()));
    if (rightsButton_ && rights) rightsButton_->show();
    return;
  }
  SetProperties("Ready", typeText(IsSmallCapacity(*bytes)), capacity, "512");
  ShowDevice(row->toolTip(0));
  next_->setEnabled(true);
  next_->show();
}

QString CDriveList::SelectedDriveLetter() const {
  return PickedDrive() ? QString(QChar(picked_->letter)) : QString();
}

void CDriveList::SelectLetter(char letter) {
  if (QTreeWidgetItem* row =
          RowOf(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))))) {
    {
      const QSignalBlocker quiet(this);
      setCurrentItem(row);
    }
    Pick(row);
  }
}

bool CDriveList::AttachImage(const QString& path) {
  const AttachResult result = drives_.AttachImage(path.toStdString());
  if (!result.error.empty()) {
    Tell(AsSentence(result.error));
    return false;
  }
  if (result.alreadyAttached) {
    Tell(path + " is already attached as " + QChar(result.letter) + ":");
  } else {
    ListDrives();
  }
  SelectLetter(result.letter);
  return true;
}

bool CDriveList::DetachImage(char letter) {
  const std::string refused = drives_.DetachImage(letter);
  if (!refused.empty()) {
    Tell(AsSentence(refused));
    return false;
  }
  ListDrives();
  if (picked_ && picked_->letter == letter) ShowPickedDrive();
  return true;
}

void CDriveList::SaveDriveImage(char letter) {
  QFileDialog dialog(this, QString("Save an image of drive %1:").arg(QChar(letter)),
                     QDir::homePath() + QString("/drive-%1.img").arg(QChar(letter)),
                     "Disk images (*.img);;All files (*)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // An existing image is carried on from its map, or refused, never replaced.
  dialog.setOptions(QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::filesystem::path image = dialog.selectedFiles().first().toStdString();
  if (const std::string refusal = ImageRefusal(drives_, letter, image); !refusal.empty()) {
    Tell(QString::fromStdString(refusal));
    return;
  }
  ImagingReport report;
  {
    CDriveImageDlg copying(drives_, letter, image, window());
    report = copying.Run();
  }
  const QString path = QString::fromStdString(image.string());
  const QString drive = QString("drive %1:").arg(QChar(letter));
  const QString bad = QString::fromStdString(DescribeBadSectors(report.badSectors));
  switch (report.end) {
    case ImagingEnd::Completed:
      if (PPMessageBox(nullptr,
                       "The image of " + drive + " is complete in " + path + " (" + bad +
                           (report.badSectors > 0 ? ", left as zeros" : "") +
                           ").\n\nAttach it and search it now?",
                       kProductTitle, MB_YESNO | MB_ICONQUESTION) == IDYES &&
          AttachImage(path) && next_ && next_->isVisible() && next_->isEnabled()) {
        emit driveChosen();
      }
      return;
    case ImagingEnd::Stopped:
      Tell("The copy of " + drive + " was stopped with " +
           QString::number(report.totalBytes ? report.finishedBytes * 100 / report.totalBytes : 0) +
           " % of it in " + path + " (" + bad +
           "). Save an image of the drive into the same file to carry the copy on.");
      return;
    case ImagingEnd::Refused:
      Tell(QString::fromStdString(report.refusal));
      return;
    case ImagingEnd::Lost:
      Tell("The copy of " + drive + " ended: the drive " + QString::fromStdString(report.error) +
           ". What was read is in " + path +
           "; save an image of the drive into the same file to carry the copy on once it is "
           "back.");
      return;
    case ImagingEnd::Failed:
      break;
  }
  Tell("The image of " + drive + " could not be saved: " + QString::fromStdString(report.error) +
       ".");
}

void CDriveList::keyPressEvent(QKeyEvent* event) {
  // Enter on the drive picked goes on; elsewhere the wizard's Enter never
  // presses Next.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && PickedDrive() && next_ &&
      next_->isVisible() && next_->isEnabled()) {
    event->accept();
    emit driveChosen();
    return;
  }
  // With no row current Qt's list takes the first row for End too.
  if ((event->key() == Qt::Key_End || event->key() == Qt::Key_Home) && !currentItem() &&
      topLevelItemCount() > 0) {
    event->accept();
    setCurrentItem(topLevelItem(event->key() == Qt::Key_End ? topLevelItemCount() - 1 : 0));
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void CDriveList::focusInEvent(QFocusEvent* event) {
  QTreeWidget::focusInEvent(event);
  // Taking the focus makes the first row current, which looks picked: with
  // no drive picked, no row is current either.
  if (!PickedDrive() && currentItem()) {
    const QSignalBlocker quiet(this);
    setCurrentItem(nullptr);
  }
}

void CDriveList::mouseReleaseEvent(QMouseEvent* event) {
  QTreeWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) ShowDriveProperties(event->position().toPoint());
}

void CDriveList::contextMenuEvent(QContextMenuEvent* event) {
  const char letter = RowLetter(itemAt(event->pos()));
  const Drive* drive = letter ? drives_.Find(letter) : nullptr;
  QMenu menu(this);
  const QAction* attach = menu.addAction("Attach disk image...");
  const QAction* detach = drive && drive->origin == DriveOrigin::Attached
                              ? menu.addAction(QString("Detach disk image (%1:)").arg(letter))
                              : nullptr;
  const QAction* save = drive ? menu.addAction("Save an image of this drive...") : nullptr;
  const QAction* chosen = menu.exec(event->globalPos());
  if (chosen && chosen == detach) {
    DetachImage(letter);
    return;
  }
  if (chosen && chosen == save) {
    SaveDriveImage(letter);
    return;
  }
  if (!chosen || chosen != attach) return;
  const QString path = QFileDialog::getOpenFileName(
      this, "Attach disk image", QString(),
      "Disk images (*.img *.dd *.raw *.bin *.iso *.E01 *.aff *.vmdk *.vhd *.vhdx);;All files (*)");
  if (!path.isEmpty()) AttachImage(path);
}

void CDriveList::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CDriveList::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CDriveList::dropEvent(QDropEvent* event) {
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile() && !AttachImage(url.toLocalFile())) break;
  }
  event->acceptProposedAction();
}

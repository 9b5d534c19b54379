#include "wizard/CDriveList.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <cctype>

#include "res/Artwork.h"
#include "ui/CPromptBox.h"
#include "volume/DriveCatalogue.h"

using namespace brindlewick;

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
}

void CDriveList::BindProperties(QLabel* status, QLabel* type, QLabel* capacity,
                                QLabel* bytesPerSector, QWidget* next) {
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
}

void CDriveList::FillDriveList() {
  clear();
  SetProperties("", "", "", "");
  next_->hide();
  const QIcon icons[] = {QIcon(artwork::DriveIcon(artwork::DriveKind::Fixed)),
                         QIcon(artwork::DriveIcon(artwork::DriveKind::Removable)),
                         QIcon(artwork::DriveIcon(artwork::DriveKind::Floppy))};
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
    row->setIcon(0, icons[DriveImageIndex(letter, type)]);
    insertTopLevelItem(0, row);
  }
}

void CDriveList::ShowDriveProperties(const QPoint& clickPoint) {
  const QTreeWidgetItem* row = itemAt(clickPoint);
  if (!row) {
    SetProperties("Not Ready", "", "", "");
    next_->hide();
    return;
  }
  next_->setEnabled(false);
  next_->hide();
  const std::string text = row->text(0).toStdString();
  const auto bytes = drives_.TotalBytes(LetterOfRowText(text));
  if (!bytes) {
    SetProperties("Not Ready", QString::fromStdString(DriveTypeText(text[0], true)), "", "");
    return;
  }
  SetProperties("Ready", QString::fromStdString(DriveTypeText(text[0], IsSmallCapacity(*bytes))),
                QString::fromStdString(CapacityText(*bytes)), "512");
  next_->setEnabled(true);
  next_->show();
}

QString CDriveList::SelectedDriveLetter() const {
  const QTreeWidgetItem* row = currentItem();
  if (!row) return "";
  return QString(QChar(LetterOfRowText(row->text(0).toStdString())));
}

void CDriveList::SelectLetter(char letter) {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = topLevelItem(i);
    if (LetterOfRowText(row->text(0).toStdString()) ==
        static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) {
      setCurrentItem(row);
      ShowDriveProperties(visualItemRect(row).center());
      return;
    }
  }
}

bool CDriveList::AttachImage(const QString& path) {
  if (drives_.AttachImage(path.toStdString()) == '\0') {
    PPMessageBox(nullptr, "No drive letter is free for " + path, kProductTitle,
                 MB_OK | MB_ICONINFORMATION);
    return false;
  }
  FillDriveList();
  return true;
}

void CDriveList::mouseReleaseEvent(QMouseEvent* event) {
  QTreeWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) ShowDriveProperties(event->position().toPoint());
}

void CDriveList::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  const QAction* attach = menu.addAction("Attach disk image...");
  if (menu.exec(event->globalPos()) != attach) return;
  const QString path =
      QFileDialog::getOpenFileName(this, "Attach disk image", QString(),
                                   "Disk images (*.img *.dd *.raw *.bin *.iso);;All files (*)");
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

/*
 * Builds the file-type table: one shaded, bold, underlined header row before each group's types, a
 * tick box on every row, and prefix and size columns. ticks_ mirrors the tick states, so only a
 * real tick change reaches OnItemChanged. A mouse click there applies the group rule: a header
 * ticks or unticks its members, and a member sets its header. Sizes are changed in a separate line
 * edit laid over the cell; a bad size is kept aside as a refusal to show later. BuildScanRequest
 * turns the ticked type rows into scan entries, so FillTypeList must run first.
 */
#include "wizard/CTypeList.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <utility>

#include "carving/FileTypes.h"
#include "carving/NameAndSize.h"
#include "ui/CPromptBox.h"

using namespace brindlewick;

namespace {

constexpr int kSizeColumn = 2;
const QColor kGroupShade(212, 212, 212);

QFont GroupFont(QFont font) {
  font.setWeight(QFont::Bold);
  font.setUnderline(true);
  return font;
}

}  // namespace

CTypeList::CTypeList(QWidget* parent) : CColorHeaderList(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTabKeyNavigation(false);  // Tab leaves the list for Back and Next
  setDragEnabled(false);
  setShowGrid(true);
  setWordWrap(false);
  verticalHeader()->hide();
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalHeader()->setDefaultSectionSize(20);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setHighlightSections(false);
  connect(this, &QTableWidget::itemChanged, this, &CTypeList::OnItemChanged);
  connect(this, &QTableWidget::cellClicked, this, &CTypeList::OpenSizeEditor);
  connect(this, &QTableWidget::cellDoubleClicked, this, &CTypeList::OpenSizeEditor);
}

void CTypeList::FillTypeList() {
  // The blocker keeps itemChanged quiet while rows are built, so OnItemChanged sees no half-built
  // table.
  const QSignalBlocker quiet(this);
  clear();
  setColumnCount(3);
  setHorizontalHeaderLabels({"File Type", "PreFix", "Maximum Size (KB)"});
  setColumnWidth(0, 325);
  setColumnWidth(1, 200);
  setColumnWidth(2, 200);

  std::vector<QString> rows;
  const auto types = FileTypes();
  for (std::size_t i = 0; i < types.size(); ++i) {
    // A header is inserted where the group changes: types in groups A, A, B give rows A, t1, t2,
    // B, t3. Members of a group must be next to each other in FileTypes, or the header appears
    // twice.
    if (i == 0 || types[i].group != types[i - 1].group) {
      const std::string_view group = GroupName(types[i].group);
      rows.push_back(QString::fromUtf8(group.data(), static_cast<int>(group.size())));
    }
    const std::string_view name = types[i].displayName;
    rows.push_back(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
  }
  setRowCount(static_cast<int>(rows.size()));
  ticks_.assign(rows.size(), false);
  for (int row = 0; row < rowCount(); ++row) {
    auto* name = new QTableWidgetItem(rows[row]);
    name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    name->setCheckState(Qt::Unchecked);
    setItem(row, 0, name);
    for (int column = 1; column < 3; ++column) {
      auto* cell = new QTableWidgetItem();
      cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      setItem(row, column, cell);
    }
    if (IsGroupRow(row)) {
      for (int column = 0; column < 3; ++column) {
        item(row, column)->setBackground(kGroupShade);
        item(row, column)->setFont(GroupFont(font()));
      }
    }
  }
}

// Header rows are told apart by their text alone, so only these two names get the shading and the
// group rule.
bool CTypeList::IsGroupRow(int row) const {
  const QTableWidgetItem* name = item(row, 0);
  return name && (name->text() == "Graphics" || name->text() == "Multimedia");
}

bool CTypeList::IsTicked(int row) const {
  const QTableWidgetItem* name = item(row, 0);
  return name && name->checkState() == Qt::Checked;
}

QString CTypeList::TypeOfRow(int row) const {
  const QString text = item(row, 0)->text();
  // Takes the text after the last '.' and drops its final character: a row reading "Bitmap
  // (*.bmp)" gives "bmp".
  return text.mid(text.lastIndexOf('.') + 1).chopped(1);
}

// setCheckState fires itemChanged, so ticks_ follows. The group rule runs only if a mouse click is
// in progress.
void CTypeList::SetTicked(int row, bool ticked) {
  item(row, 0)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

void CTypeList::TickAllTypes() {
  for (int row = 0; row < rowCount(); ++row) SetTicked(row, true);
}

void CTypeList::ApplyCommonNameAndSize(const QString& commonPrefix, const QString& commonSizeText) {
  for (int row = 0; row < rowCount(); ++row) {
    if (IsGroupRow(row)) continue;
    // For example, prefix "rec_" and type "jpg" give "rec_jpg". Header rows keep empty cells, and
    // that empty size is what stops OpenSizeEditor from opening on them.
    item(row, 1)->setText(commonPrefix + TypeOfRow(row));
    item(row, 2)->setText(commonSizeText);
  }
}

bool CTypeList::BuildScanRequest(ScanRequest& request) {
  // A refusal still waiting is shown now and the request is not built.
  if (ShowSizeRefusal()) return false;  // the user sees the size kept before searching with it
  int ticked = 0;
  for (int row = 0; row < rowCount(); ++row) ticked += IsTicked(row);
  if (ticked == 0) {
    PPMessageBox(nullptr, "Please Select file type to recover", kProductTitle,
                 MB_OK | MB_ICONINFORMATION);
    return false;
  }
  request.entries.clear();
  // Ticked rows past kMaxScanEntries are left out of the request.
  for (int row = 0; row < rowCount() && request.entries.size() < kMaxScanEntries; ++row) {
    if (!IsTicked(row) || IsGroupRow(row)) continue;
    request.entries.push_back({TypeOfRow(row).toStdString(), item(row, 1)->text().toStdString(),
                               ParseSizeText(item(row, 2)->text().toStdString())});
  }
  return true;
}

// A box toggled by a mouse click applies the group rules; one toggled with the
// keyboard does not.
void CTypeList::mouseReleaseEvent(QMouseEvent* event) {
  // The flag is set around the base handler because the tick change, and so itemChanged, happens
  // inside it.
  mouseToggling_ = true;
  CColorHeaderList::mouseReleaseEvent(event);
  mouseToggling_ = false;
}

void CTypeList::OnItemChanged(QTableWidgetItem* changed) {
  // This ignores changes in the prefix and size columns, and any change made while ticks_ does not
  // match the row count. Comparing with ticks_ below drops edits to column 0 that leave the tick
  // as it was.
  if (changed->column() != 0 || ticks_.size() != static_cast<std::size_t>(rowCount())) return;
  const int row = changed->row();
  const bool ticked = changed->checkState() == Qt::Checked;
  if (ticks_[row] == ticked) return;
  ticks_[row] = ticked;
  // applyingRule_ stops the rule's own SetTicked calls from applying the rule again while the
  // click is still in progress.
  if (mouseToggling_ && !applyingRule_) ApplyGroupRule(row);
}

void CTypeList::ApplyGroupRule(int clickedRow) {
  applyingRule_ = true;
  if (IsGroupRow(clickedRow)) {
    for (const int member : MembersOf(clickedRow)) SetTicked(member, IsTicked(clickedRow));
  } else if (const int group = GroupRowOf(clickedRow); group >= 0) {
    bool all = true;
    for (const int member : MembersOf(group)) all = all && IsTicked(member);
    SetTicked(group, all);
  }
  applyingRule_ = false;
}

int CTypeList::GroupRowOf(int row) const {
  while (row >= 0 && !IsGroupRow(row)) --row;
  return row;
}

std::vector<int> CTypeList::MembersOf(int groupRow) const {
  std::vector<int> members;
  // A header's members are the rows after it, up to the next header or the end.
  for (int row = groupRow + 1; row < rowCount() && !IsGroupRow(row); ++row) members.push_back(row);
  return members;
}

void CTypeList::SetSizeEditor(QLineEdit* editor) {
  sizeEditor_ = editor;
  sizeEditor_->hide();
  sizeEditor_->installEventFilter(this);
}

void CTypeList::OpenSizeEditor(int row, int column) {
  // The editor opens only in the size column, and only on a cell with text.
  if (!sizeEditor_ || column != kSizeColumn || item(row, column)->text().isEmpty()) return;
  const QRect cell = visualItemRect(item(row, column));
  // The editor is a sibling widget, so the cell's rectangle is mapped from the viewport into the
  // editor parent's coordinates.
  const QPoint topLeft = viewport()->mapTo(sizeEditor_->parentWidget(), cell.topLeft());
  sizeEditor_->setGeometry(topLeft.x(), topLeft.y(), cell.width() - 3, cell.height() - 1);
  sizeEditor_->setText(item(row, column)->text());
  editedRow_ = row;
  sizeEditor_->show();
  sizeEditor_->raise();
  sizeEditor_->setFocus();
  sizeEditor_->selectAll();
}

// A size is taken when it is a whole number of KB in range, stored without
// the blanks around it; anything else leaves the cell as it was, and the user
// is told. The prompt waits until the focus has settled (it must not open
// inside the change of focus), unless Next asks for the request first.
void CTypeList::CloseSizeEditor() {
  if (!sizeEditor_->isVisible()) return;
  sizeEditor_->hide();
  const QString text = sizeEditor_->text();
  if (editedRow_ >= 0) {
    QTableWidgetItem* cell = item(editedRow_, kSizeColumn);
    // On success the size is stored as a number, which also drops the blanks around it.
    if (const auto size = ReadSizeKb(text.toStdString())) {
      cell->setText(QString::number(*size));
    } else {
      sizeRefusal_ = QString(
                         "Please fill size in KB with a number greater than 0. The size of "
                         "%1 stays %2.")
                         .arg(item(editedRow_, 0)->text(), cell->text());
      // The zero-delay timer lets the focus change finish before the prompt opens.
      QTimer::singleShot(0, this, &CTypeList::ShowSizeRefusal);
    }
  }
  editedRow_ = -1;
}

bool CTypeList::ShowSizeRefusal() {
  if (sizeRefusal_.isEmpty()) return false;
  // The text is cleared before the prompt, so it shows once even when both the timer and
  // BuildScanRequest ask for it.
  const QString text = std::exchange(sizeRefusal_, QString());
  PPMessageBox(nullptr, text, kProductTitle, MB_OK | MB_ICONINFORMATION);
  return true;
}

void CTypeList::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2) && currentRow() >= 0) {
    OpenSizeEditor(currentRow(), kSizeColumn);
    return;
  }
  CColorHeaderList::keyPressEvent(event);
}

bool CTypeList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == sizeEditor_) {
    if (event->type() == QEvent::FocusOut) {
      CloseSizeEditor();
    } else if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Escape && editedRow_ >= 0) {
        // Esc puts the cell's text back first, so the close that follows stores the old size
        // again.
        sizeEditor_->setText(item(editedRow_, kSizeColumn)->text());
      }
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        // Moving focus to the list fires the editor's FocusOut, and that runs CloseSizeEditor.
        setFocus();  // Enter finishes the edit like leaving the box; Esc first puts the size back
        return true;
      }
    }
  }
  return CColorHeaderList::eventFilter(watched, event);
}

// The editor's geometry is set only when it opens, so it must close before the cells move under
// it.
void CTypeList::EndEditBeforeScroll() {
  if (sizeEditor_ && sizeEditor_->isVisible()) {
    CloseSizeEditor();
    setFocus();
  }
}

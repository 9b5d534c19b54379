#pragma once

#include <vector>

#include "carving/ScanRequest.h"
#include "ui/CColorHeaderList.h"

class QLineEdit;

// The type list of the second step: the 17 file types under their two group
// rows, each with a check box, a file-name prefix and a maximum size in KB.
// A mouse click on a box applies the group rules; the size cell of a type row
// is edited in place through the main window's size editor.
class CTypeList : public CColorHeaderList {
  Q_OBJECT
 public:
  explicit CTypeList(QWidget* parent = nullptr);

  void FillTypeList();
  void TickAllTypes();
  void ApplyCommonNameAndSize(const QString& commonPrefix, const QString& commonSizeText);
  // Fills the request's entries from the ticked type rows, in row order.
  // Refuses with a prompt when no row at all is ticked, or when a size just
  // typed was refused and the user has not been told yet.
  bool BuildScanRequest(brindlewick::ScanRequest& request);

  // The edit box that edits size cells in place; it belongs to the main window.
  void SetSizeEditor(QLineEdit* editor);

  bool IsGroupRow(int row) const;
  bool IsTicked(int row) const;
  QString TypeOfRow(int row) const;  // "Jpeg(*.JPG)" gives "JPG"

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Enter or F2 on a type row edits its size, as a click on the cell does.
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void EndEditBeforeScroll() override;

 private:
  void OnItemChanged(QTableWidgetItem* item);
  void ApplyGroupRule(int clickedRow);
  void SetTicked(int row, bool ticked);
  int GroupRowOf(int row) const;
  std::vector<int> MembersOf(int groupRow) const;
  void OpenSizeEditor(int row, int column);
  void CloseSizeEditor();
  // Shows why a typed size was refused, once; false when none was.
  bool ShowSizeRefusal();

  QLineEdit* sizeEditor_ = nullptr;
  int editedRow_ = -1;
  QString sizeRefusal_;  // not shown yet
  bool mouseToggling_ = false;
  bool applyingRule_ = false;
  std::vector<bool> ticks_;  // the check states as last seen, to tell a toggle from other changes
};

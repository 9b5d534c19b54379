#include "results/CThumbnailList.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <chrono>

#include "platform/ProgressThrottle.h"
#include "res/Artwork.h"
#include "results/FindDetails.h"

namespace {

constexpr int kFoundNameRole = Qt::UserRole + 1;

}  // namespace

// Carries a build's reports to the list's thread as queued calls, in order.
// Progress goes only when its percentage changes and a status text at most
// every 50 ms (the last one always); pictures, start and end always go.
class ThumbnailListSink final : public ThumbnailSink {
 public:
  ThumbnailListSink(CThumbnailList* list, int build) : list_(list), build_(build) {}

  void ListCleared() override {
    Post([l = list_] { l->Clear(); });
  }
  void Progress(int percent) override {
    if (percent == percent_) return;
    percent_ = percent;
    Post([l = list_, percent] { emit l->progressChanged(percent); });
  }
  void Status(const std::string& text) override {
    if (auto passed = status_.Offer(text)) PostStatus(*passed);
  }
  void ThumbnailReady(int slot, const QString& name, const QImage& picture,
                      const QString& sharedKey) override {
    Post([l = list_, slot, name, picture, sharedKey] {
      l->AddPicture(slot, name, picture, sharedKey);
    });
  }
  // The last status text always arrives, before the end.
  void Ended() {
    if (auto last = status_.TakeHeld()) PostStatus(*last);
    Post([l = list_, build = build_] { l->EndBuild(build); });
  }

 private:
  void PostStatus(const std::string& text) {
    Post([l = list_, text = QString::fromStdString(text)] { emit l->statusChanged(text); });
  }
  template <typename Call>
  void Post(Call call) {
    QMetaObject::invokeMethod(list_, std::move(call), Qt::QueuedConnection);
  }

  CThumbnailList* list_;
  int build_;
  int percent_ = -1;
  brindlewick::ProgressThrottle<std::string> status_{std::chrono::milliseconds(50)};
};

CThumbnailList::CThumbnailList(QWidget* parent) : QListWidget(parent) {
  connect(this, &QListWidget::itemDoubleClicked, this, &CThumbnailList::previewRequested);
  setViewMode(QListView::IconMode);
  setIconSize(QSize(100, 100));
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  setUniformItemSizes(true);
  setLayoutMode(QListView::Batched);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // A long name shows on one line with its end, where cameras and people
  // number their photos.
  setWordWrap(false);
  setTextElideMode(Qt::ElideMiddle);
  setSpacing(4);
}

CThumbnailList::~CThumbnailList() { StopAndWait(); }

bool CThumbnailList::StartBuild(const ThumbnailJob& job) {
  StopAndWait();
  slotTexts_.clear();
  for (const brindlewick::FoundFile& file : job.files)
    if (file.type == job.type)
      slotTexts_.push_back(
          {ShownFileName(file), FindToolTip(file), FindDescription(file), file.MayBeDamaged()});
  auto sink = std::make_unique<ThumbnailListSink>(this, ++builds_);
  ThumbnailListSink* reports = sink.get();
  sink_ = std::move(sink);
  return !worker_.Start([job, reports](std::stop_token) {
    BuildThumbnails(job, *reports);
    reports->Ended();
  });
}

int CThumbnailList::SlotOf(const QListWidgetItem* item) { return item->data(Qt::UserRole).toInt(); }

QString CThumbnailList::FoundNameOf(const QListWidgetItem* item) {
  return item->data(kFoundNameRole).toString();
}

void CThumbnailList::Clear() {
  ++clears_;
  clear();
  sharedPixmaps_.clear();
}

void CThumbnailList::AddPicture(int slot, const QString& name, const QImage& picture,
                                const QString& sharedKey) {
  QPixmap pixmap;
  if (sharedKey.isEmpty()) {
    pixmap = QPixmap::fromImage(picture);
  } else {
    auto at = sharedPixmaps_.find(sharedKey);
    if (at == sharedPixmaps_.end()) {
      at = sharedPixmaps_.emplace(sharedKey, QPixmap::fromImage(picture)).first;
    }
    pixmap = at->second;
  }
  const SlotText* text =
      slot >= 0 && static_cast<std::size_t>(slot) < slotTexts_.size() ? &slotTexts_[slot] : nullptr;
  if (text && text->damaged) pixmap = artwork::WithDamageMark(pixmap);
  auto* item = new QListWidgetItem(QIcon(pixmap), name);
  item->setData(Qt::UserRole, slot);
  item->setData(kFoundNameRole, name);
  if (text) {
    item->setText(text->label);
    item->setToolTip(text->toolTip);
    item->setData(Qt::AccessibleDescriptionRole, text->description);
  }
  insertItem(std::min(slot, count()), item);
}

// The build's thread ends right after it has told its end, so the list is
// idle by the time anyone hears of it. A build stopped for the next one has
// ended already.
void CThumbnailList::EndBuild(int build) {
  if (build == builds_) worker_.Wait();
  emit buildEnded();
}

void CThumbnailList::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  QListWidgetItem* item = currentItem();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && item) {
    emit previewRequested(item);
    return;
  }
  if (item &&
      (key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier))) {
    scrollToItem(item);
    OpenContextMenu(item, viewport()->mapToGlobal(visualItemRect(item).center()));
    return;
  }
  QListWidget::keyPressEvent(event);
}

void CThumbnailList::contextMenuEvent(QContextMenuEvent* event) {
  QListWidgetItem* item = event->reason() == QContextMenuEvent::Mouse
                              ? itemAt(viewport()->mapFromGlobal(event->globalPos()))
                              : currentItem();
  if (item) OpenContextMenu(item, event->globalPos());
}

void CThumbnailList::OpenContextMenu(QListWidgetItem* item, const QPoint& at) {
  QMenu menu(this);
  QAction* preview = menu.addAction("&Preview");
  QAction* properties = menu.addAction("P&roperties");
  menu.setDefaultAction(preview);
  const int clears = clears_;
  const QAction* chosen = menu.exec(at);
  // A build that started just before may have emptied the list meanwhile.
  if (!chosen || clears != clears_) return;
  if (chosen == preview) emit previewRequested(item);
  if (chosen == properties) emit propertiesRequested(item);
}

/*
 * Shows help made of HTML pages in a folder, with a topic list beside the page browser. The
 * constructor reads the topics from contents.hhc in the folder with ReadHelpContents. It also
 * builds the toolbar, list and browser and wires them together. A page is shown by setting the
 * browser's source; the browser's sourceChanged signal then comes to OnPageShown, which updates
 * the title and selects the matching topic. A list click and an in-help link both go back through
 * setSource, while links outside the folder go to OpenOnDesktop.
 */
#include "ui/CHelpWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QListWidget>
#include <QRegularExpression>
#include <QSplitter>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

#include "ui/DesktopLauncher.h"

namespace {

const QString kTitle = QStringLiteral("Zephrin Castolen Brindlewick Help");
// Only the first 1 MiB of the contents file is read; an object cut off at that point does not
// match and is dropped.
constexpr qint64 kMaxContentsBytes = 1 << 20;

// Finds, case-insensitively, the first <param name="NAME" value="..."> in one object's text and
// returns its value. Name must come before value, and a value holding a double quote does not
// match.
QString ParameterOf(const QString& object, const QString& name) {
  const QRegularExpression parameter("<param\\s+name\\s*=\\s*\"" +
                                         QRegularExpression::escape(name) +
                                         "\"\\s+value\\s*=\\s*\"([^\"]*)\"",
                                     QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = parameter.match(object);
  return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

std::vector<HelpTopic> ReadHelpContents(const QString& sitemap) {
  // Lazy (.*?) stops each match at the object's own </object>, and DotMatchesEverything lets an
  // object span lines.
  static const QRegularExpression object(
      "<object\\s+type\\s*=\\s*\"text/sitemap\"\\s*>(.*?)</object>",
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  std::vector<HelpTopic> topics;
  for (auto it = object.globalMatch(sitemap); it.hasNext();) {
    const QString parameters = it.next().captured(1);
    HelpTopic topic{ParameterOf(parameters, "Name"), ParameterOf(parameters, "Local")};
    // An object lacking either its Name or its Local parameter gives no topic.
    if (!topic.name.isEmpty() && !topic.page.isEmpty()) topics.push_back(std::move(topic));
  }
  return topics;
}

CHelpWindow::CHelpWindow(const QString& folder, QWidget* parent)
    : QWidget(parent, Qt::Window), folder_(folder) {
  setObjectName("helpWindow");
  setWindowTitle(kTitle);
  resize(820, 580);

  QFile sitemap(QDir(folder_).filePath("contents.hhc"));
  if (sitemap.open(QIODevice::ReadOnly)) {
    topics_ = ReadHelpContents(QString::fromUtf8(sitemap.read(kMaxContentsBytes)));
  }

  auto* tools = new QToolBar(this);
  tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  auto* home = tools->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), "Contents", this,
                                &CHelpWindow::ShowContents);
  home->setObjectName("helpContents");
  home->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
  // Back and Forward start disabled; the browser's availability signals turn them on.
  back_ = tools->addAction(style()->standardIcon(QStyle::SP_ArrowBack), "Back");
  back_->setObjectName("helpBack");
  back_->setShortcut(QKeySequence::Back);
  back_->setEnabled(false);
  forward_ = tools->addAction(style()->standardIcon(QStyle::SP_ArrowForward), "Forward");
  forward_->setObjectName("helpForward");
  forward_->setShortcut(QKeySequence::Forward);
  forward_->setEnabled(false);

  contents_ = new QListWidget;
  contents_->setObjectName("helpTopics");
  for (const HelpTopic& topic : topics_) contents_->addItem(topic.name);
  browser_ = new QTextBrowser;
  browser_->setObjectName("helpPage");
  // Every link comes to OnAnchorClicked: pages of the help open here, the
  // rest on the desktop.
  browser_->setOpenLinks(false);
  // Lets relative page names and the pictures in pages be found in the help folder.
  browser_->setSearchPaths({folder_});

  auto* split = new QSplitter;
  split->addWidget(contents_);
  split->addWidget(browser_);
  split->setStretchFactor(1, 1);
  split->setSizes({210, 610});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tools);
  layout->addWidget(split, 1);

  connect(back_, &QAction::triggered, browser_, &QTextBrowser::backward);
  connect(forward_, &QAction::triggered, browser_, &QTextBrowser::forward);
  // The buttons are enabled exactly while the browser has history in that direction.
  connect(browser_, &QTextBrowser::backwardAvailable, back_, &QAction::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QAction::setEnabled);
  connect(browser_, &QTextBrowser::anchorClicked, this, &CHelpWindow::OnAnchorClicked);
  connect(browser_, &QTextBrowser::sourceChanged, this, &CHelpWindow::OnPageShown);
  connect(contents_, &QListWidget::currentRowChanged, this, &CHelpWindow::OnTopicClicked);
}

void CHelpWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CHelpWindow::ShowContents() { ShowPage("index.html"); }

void CHelpWindow::ShowPage(const QString& page) {
  // "steps.html#types" splits into the file "steps.html" and the place "types"; with no '#' the
  // place is empty.
  const QString file = page.section('#', 0, 0), place = page.section('#', 1);
  QUrl url = QUrl::fromLocalFile(QDir(folder_).filePath(file));
  // A page not in the folder falls back to index.html, and its place is dropped.
  if (!QFileInfo::exists(url.toLocalFile())) {
    url = QUrl::fromLocalFile(QDir(folder_).filePath("index.html"));
  } else if (!place.isEmpty()) {
    url.setFragment(place);
  }
  // The source is set only when it differs, so asking again for the page shown does not load it
  // again.
  if (browser_->source() != url) browser_->setSource(url);
  if (!isVisible() && parentWidget()) {  // over the window it helps with, not in a corner
    // Only the first showing is placed: the window's centre goes to the centre of the top-level
    // window of its parent.
    move(parentWidget()->window()->frameGeometry().center() - rect().center());
  }
  show();
  raise();
  activateWindow();
  browser_->setFocus();
}

QUrl CHelpWindow::CurrentPage() const { return browser_->source(); }

void CHelpWindow::OnAnchorClicked(const QUrl& url) {
  const QUrl target = browser_->source().resolved(url);
  if (target.isLocalFile()) {
    browser_->setSource(target);
  } else {
    OpenOnDesktop(target, "the link");
  }
}

// The window's title and the contents follow the page shown.
void CHelpWindow::OnPageShown(const QUrl& url) {
  const QString title = browser_->documentTitle();
  // Any string starts with an empty one, so a page without a title leaves the plain title. A page
  // titled "Steps" gives "Steps - " followed by the plain title.
  setWindowTitle(kTitle.startsWith(title) ? kTitle : title + " - " + kTitle);
  // The URL's fragment is not part of the local file, so any place on the page never affects the
  // topic match.
  const QString page = QDir(folder_).relativeFilePath(url.toLocalFile());
  // Without the blocker, the row change would reach OnTopicClicked and set the source again.
  const QSignalBlocker quiet(contents_);
  contents_->clearSelection();
  contents_->setCurrentRow(-1);
  for (int row = 0; row < static_cast<int>(topics_.size()); ++row) {
    // The page must equal a topic's page text exactly. When several topics match, the last is
    // selected; when none does, no row is.
    if (topics_[row].page == page) contents_->setCurrentRow(row);
  }
}

void CHelpWindow::OnTopicClicked(int row) {
  // Row -1 comes when the selection is cleared and is ignored.
  if (row < 0 || row >= static_cast<int>(topics_.size())) return;
  browser_->setSource(QUrl::fromLocalFile(QDir(folder_).filePath(topics_[row].page)));
}

#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>
#include <vector>

class QAction;
class QListWidget;
class QTextBrowser;

// One entry of the help's contents: its title and its page, relative to the
// help folder.
struct HelpTopic {
  QString name;
  QString page;
};

// The topics of a contents file in the compiled help's sitemap form: each
// <object type="text/sitemap"> with its "Name" and "Local" parameters, in order.
std::vector<HelpTopic> ReadHelpContents(const QString& sitemap);

// The help in a window of our own: the HTML pages the compiled help file is
// made of, with their contents beside them, Back and Forward. Links between
// the pages are followed here; a link to the web goes to the desktop's browser.
class CHelpWindow : public QWidget {
  Q_OBJECT
 public:
  // folder holds "index.html", the other pages and "contents.hhc".
  explicit CHelpWindow(const QString& folder, QWidget* parent = nullptr);

  // Shows the first page and brings the window to the front.
  void ShowContents();
  // The same with a page of the help, "steps.html#types" (a page with the
  // place on it); the first page when there is no such page.
  void ShowPage(const QString& page);
  QUrl CurrentPage() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;  // Esc closes the window

 private:
  void OnAnchorClicked(const QUrl& url);
  void OnPageShown(const QUrl& url);
  void OnTopicClicked(int row);

  QString folder_;
  std::vector<HelpTopic> topics_;
  QTextBrowser* browser_;
  QListWidget* contents_;
  QAction* back_;
  QAction* forward_;
};

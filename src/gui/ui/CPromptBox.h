#pragma once

#include <QDialog>
#include <QString>
#include <string>

// The styles and answers of the prompt box, as the program uses them.
enum PromptStyle : unsigned {
  MB_OK = 0x00,
  MB_YESNO = 0x04,
  MB_ICONQUESTION = 0x20,
  MB_ICONINFORMATION = 0x40,
};
enum PromptAnswer : int { IDOK = 1, IDYES = 6, IDNO = 7 };

inline const QString kProductTitle = QStringLiteral("Zephrin Castolen Brindlewick");

// The one prompt box of the program: the text under the caption, the buttons
// and icon of the style, and a background shaded column by column from pale
// yellow at the edges to white across the middle.
class CPromptBox : public QDialog {
  Q_OBJECT
 public:
  CPromptBox(const QString& text, const QString& caption, unsigned style, QWidget* owner);

 public slots:
  // The close box and Escape: a question answers No, a notice OK.
  void reject() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool yesNo_;
};

// Shows the box modally over the active window, with a beep of the icon's kind.
// Returns IDOK, IDYES or IDNO.
int PPMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned style);

// A message of the core ("cannot open /dev/sdb: Permission denied") as a
// prompt's sentence: a capital first letter and a full stop.
QString AsSentence(const std::string& message);

// The colour of the background at horizontal position t, 0 at the left edge to 1 at the right.
QColor BumpShade(double t);

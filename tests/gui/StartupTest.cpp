// The splash and the prompt box.

#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "gui/GuiTestMain.h"
#include "gui/GuiTestSupport.h"
#include "ui/CPromptBox.h"
#include "ui/CStartupSplash.h"

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void theSplashShowsOnceAndAPressOnlyClosesIt() {
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    QCOMPARE(ShowSplash(4000, &owner), 1);
    QVERIFY(CurrentSplash());
    QCOMPARE(CurrentSplash()->size(), QSize(359, 182));
    QCOMPARE(ShowSplash(4000, &owner), 0);

    bool reached = false;
    QPushButton button("under", &owner);
    connect(&button, &QPushButton::clicked, [&] { reached = true; });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QVERIFY(!CurrentSplash());
    QVERIFY(!reached);
    QTest::mouseClick(&button, Qt::LeftButton);
    QVERIFY(reached);
  }

  // The drive list acts on a release: the release of the press that closed the
  // splash, arriving after the splash is gone, must not reach it.
  void theReleaseOfTheClosingPressIsTheSplashs() {
    struct Releases final : QWidget {
      void mouseReleaseEvent(QMouseEvent*) override { ++count; }
      int count = 0;
    } owner;
    owner.resize(400, 300);
    owner.show();
    QCOMPARE(ShowSplash(4000, &owner), 1);
    QTest::mousePress(&owner, Qt::LeftButton);
    QVERIFY(!CurrentSplash());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::mouseRelease(&owner, Qt::LeftButton);
    QCOMPARE(owner.count, 0);
    QTest::mouseClick(&owner, Qt::LeftButton);
    QCOMPARE(owner.count, 1);
  }

  void theSplashClosesByItself() {
    QWidget owner;
    owner.show();
    QCOMPARE(ShowSplash(50, &owner), 1);
    QTRY_VERIFY(!CurrentSplash());
  }

  // Escape answers a question No and a notice OK, as the close box does.
  void thePromptBoxAnswersWithTheStandardValues_data() {
    QTest::addColumn<unsigned>("style");
    QTest::addColumn<int>("button");  // or guitest::kEscape
    QTest::addColumn<int>("answer");
    const unsigned question = MB_YESNO | MB_ICONQUESTION;
    QTest::newRow("notice") << unsigned(MB_OK | MB_ICONINFORMATION) << int(IDOK) << int(IDOK);
    QTest::newRow("plain notice") << unsigned(MB_OK) << int(IDOK) << int(IDOK);
    QTest::newRow("yes") << question << int(IDYES) << int(IDYES);
    QTest::newRow("no") << question << int(IDNO) << int(IDNO);
    QTest::newRow("escape on a question") << question << guitest::kEscape << int(IDNO);
    QTest::newRow("escape on a notice")
        << unsigned(MB_OK | MB_ICONINFORMATION) << guitest::kEscape << int(IDOK);
  }
  void thePromptBoxAnswersWithTheStandardValues() {
    QFETCH(unsigned, style);
    QFETCH(int, button);
    QFETCH(int, answer);
    guitest::PromptAnswerer answerer(button);
    QCOMPARE(PPMessageBox(nullptr, "Text", kProductTitle, style), answer);
    QCOMPARE(answerer.Text(), QString("Text"));
  }

  // The user's settings: an ini file named for the program's organisation and
  // application in the user's configuration folder.
  void theUsersSettingsAreAnIniFileInTheConfigurationFolder() {
    QTemporaryDir config;
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString file = SettingsStore::ForUser().File();
    qputenv("XDG_CONFIG_HOME", before);
    if (before.isNull()) qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(file, config.path() + "/Zephrin Castolen/Brindlewick.ini");
  }

  // Closing a question with its close box must not answer Yes (or OK, which
  // the callers take for anything but No).
  void theCloseBoxOfAQuestionAnswersNo() {
    for (const unsigned style : {unsigned(MB_YESNO | MB_ICONQUESTION), unsigned(MB_OK)}) {
      QTimer::singleShot(50, [] {
        if (auto* box = qobject_cast<CPromptBox*>(QApplication::activeModalWidget())) box->close();
      });
      QCOMPARE(PPMessageBox(nullptr, "Text", kProductTitle, style),
               style == MB_OK ? int(IDOK) : int(IDNO));
    }
  }

  void theBackgroundIsYellowAtTheEdgesAndWhiteInTheMiddle() {
    QCOMPARE(BumpShade(0.0), QColor(247, 253, 134));
    QCOMPARE(BumpShade(1.0), QColor(247, 253, 134));
    QCOMPARE(BumpShade(0.5), QColor(255, 255, 255));
    QVERIFY(BumpShade(0.3).blue() > 240);   // broad white middle
    QVERIFY(BumpShade(0.05).blue() < 200);  // yellow comes quickly at the edge
  }
};

GUI_TEST_MAIN(StartupTest)
#include "StartupTest.moc"

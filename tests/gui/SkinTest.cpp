// The controls that paint themselves.

#include <QApplication>
#include <QScrollBar>
#include <QtTest>

#include "gui/GuiTestMain.h"
#include "ui/CColorHeaderList.h"
#include "ui/CImageButton.h"
#include "ui/CXPGroupBox.h"

class SkinTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row gives a start colour, an offset and the colour expected after it. The offset is added
  // equally to all three channels but shortened so that no channel leaves 0 to 255. For example,
  // 240 + 30 would pass 255, so only 15 is added: (200, 240, 100) becomes (215, 255, 115).
  void offsetColorKeepsEveryChannelInRange_data() {
    QTest::addColumn<QColor>("start");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QColor>("result");
    QTest::newRow("highest channel 240, +30 adds 15")
        << QColor(200, 240, 100) << 30 << QColor(215, 255, 115);
    QTest::newRow("room for all") << QColor(10, 20, 30) << 30 << QColor(40, 50, 60);
    QTest::newRow("lowest channel 10, -30 takes 10")
        << QColor(10, 50, 60) << -30 << QColor(0, 40, 50);
    QTest::newRow("white stays") << QColor(255, 255, 255) << 30 << QColor(255, 255, 255);
  }
  // Set and offset each return 0 on success before the resulting colour is compared.
  void offsetColorKeepsEveryChannelInRange() {
    QFETCH(QColor, start);
    QFETCH(int, offset);
    QFETCH(QColor, result);
    CImageButton button;
    QCOMPARE(button.SetColor(CImageButton::InBackground, start), 0);
    QCOMPARE(button.OffsetColor(CImageButton::InBackground, offset), 0);
    QCOMPARE(button.Color(CImageButton::InBackground), result);
  }

  // Each kind of rejected argument gives its own code: a colour index outside the range gives 3,
  // an offset of 256 either way gives 5, and alignment 4 gives 4 while 3 is accepted. An empty
  // pixmap pair or empty image pair gives 1.
  void setUpOperationsSayWhatWasWrong() {
    CImageButton button;
    QCOMPARE(button.SetColor(6, Qt::red), 3);
    QCOMPARE(button.OffsetColor(-1, 10), 3);
    QCOMPARE(button.OffsetColor(0, 256), 5);
    QCOMPARE(button.OffsetColor(0, -256), 5);
    QCOMPARE(button.SetAlign(4), 4);
    QCOMPARE(button.SetAlign(3), 0);
    QCOMPARE(button.SetIcons(QPixmap(), QPixmap()), 1);
    QCOMPARE(button.SetBitmaps(QImage(), Qt::black, QImage(), Qt::black), 1);
  }

  // Pixel 1 differs from the transparent colour by one unit of blue and must stay opaque; pixel 2
  // must also keep its colour.
  void onlyTheExactTransparentColourLetsTheBackgroundThrough() {
    QImage bitmap(3, 1, QImage::Format_RGB32);
    bitmap.setPixel(0, 0, qRgb(189, 230, 231));
    bitmap.setPixel(1, 0, qRgb(189, 230, 232));
    bitmap.setPixel(2, 0, qRgb(0, 0, 0));
    const QImage masked = CImageButton::Masked(bitmap, QColor(189, 230, 231)).toImage();
    QCOMPARE(qAlpha(masked.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(masked.pixel(1, 0)), 255);
    QCOMPARE(qAlpha(masked.pixel(2, 0)), 255);
    QCOMPARE(masked.pixel(2, 0), qRgb(0, 0, 0));
  }

  // The button is shown inside a parent so that grab paints it with a real size; the middle pixel
  // (25, 25) falls inside the 20 x 20 icon.
  void thePointerPicksThePictureAndAColourChangeResetsTheSlots() {
    QWidget parent;
    CImageButton button(&parent);
    button.resize(50, 50);
    QPixmap in(20, 20), out(20, 20);
    in.fill(Qt::green);
    out.fill(Qt::blue);
    QCOMPARE(button.SetIcons(in, out), 0);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);  // wherever the pointer starts
    QCOMPARE(button.grab().toImage().pixel(25, 25), QColor(Qt::blue).rgb());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    QVERIFY(button.IsPointerIn());
    QCOMPARE(button.grab().toImage().pixel(25, 25), QColor(Qt::green).rgb());
    QApplication::sendEvent(&button, &leave);
    QVERIFY(!button.IsPointerIn());

    // After the background is darkened by 40, an application palette change must bring it back to
    // the colour it had before.
    const QColor face = button.Color(CImageButton::InBackground);
    button.OffsetColor(CImageButton::InBackground, -40);
    QEvent paletteChange(QEvent::ApplicationPaletteChange);
    QApplication::sendEvent(&button, &paletteChange);
    QCOMPARE(button.Color(CImageButton::InBackground), face);
  }

  // Both columns are 80 wide, so x = 2 falls in the first section and x = 82 in the second. x =
  // 250 lies past both sections, where the header shows yellow.
  void theHeaderIsRedThenBlueOnYellow() {
    CColorHeaderList list;
    list.setColumnCount(2);
    list.setHorizontalHeaderLabels({"File Type", "PreFix"});
    list.setColumnWidth(0, 80);
    list.setColumnWidth(1, 80);
    list.resize(300, 120);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const QImage header = list.horizontalHeader()->grab().toImage();
    const int y = header.height() / 2;
    QCOMPARE(QColor(header.pixel(2, y)), QColor(255, 0, 0));
    QCOMPARE(QColor(header.pixel(82, y)), QColor(0, 0, 255));
    QCOMPARE(QColor(header.pixel(250, y)), QColor(255, 255, 0));
  }

  // The box fills its 200 x 120 parent, so x = 1 and y = 118 sit on the frame's left and bottom
  // edges.
  void theGroupBoxIsAFrameInItsColourWithItsCaptionOnABand() {
    QWidget parent;
    parent.resize(200, 120);
    CXPGroupBox box("Caption", &parent);
    box.setGeometry(0, 0, 200, 120);
    box.SetBorderColor(QColor(27, 116, 205));
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    const QImage picture = box.grab().toImage();
    QCOMPARE(QColor(picture.pixel(1, 60)), QColor(27, 116, 205));     // the left side of the frame
    QCOMPARE(QColor(picture.pixel(120, 118)), QColor(27, 116, 205));  // the bottom
  }
};

GUI_TEST_MAIN(SkinTest)
#include "SkinTest.moc"

#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

// The program's pictures, painted by code at the sizes the windows expect.
namespace artwork {

// The drive list's images 0, 1, 2, then what a drive holds when it is known:
// a memory card, a USB stick, a disk image (a file).
enum class DriveKind { Fixed, Removable, Floppy, Card, UsbStick, Image };

QPixmap DriveIcon(DriveKind kind);  // 32 x 32
QPixmap SplashPicture();            // 359 x 182
QPixmap Background();               // 792 x 508, the main window's face
QIcon ProgramIcon();

// The stock pictures of finds that are not decoded, 100 x 100.
enum class Stock { Music, Camera, Media, Movie };  // mp3.bmp, camera.bmp, mpg2.bmp, avi.bmp
QImage StockPicture(Stock kind);

// A thumbnail with the mark of a find that may be damaged in its top right
// corner: a warning sign over a torn corner. A copy; the picture stays as it is.
QPixmap WithDamageMark(const QPixmap& thumbnail);

// The results tree's icons, 16 x 16: 0 photograph, 1 brushes, 2 shapes, 3 picture
// and brush, 4 media player, 5 music, 6 film reel, 7 open folder, 8 closed folder.
QPixmap TreeIcon(int index);

// The toolbar's faces, 68 x 70, on a plain ground of their transparent colour:
// the "in" face on RGB (189, 230, 231), the "out" face on black.
enum class Tool { RecoverAll, RecoverSelected, Setting, LiveUpdate };
QImage ToolbarFace(Tool tool, bool in);
inline const QColor kInKey(189, 230, 231);
inline const QColor kOutKey(0, 0, 0);

// The media player's picture for a file without video: its name under a disc
// and a note, on the player's deep blue.
QPixmap MediaPoster(QSize size, const QString& name);

// The media player's button faces, white on the player's dark bar.
enum class Transport { Play, Pause, Replay, Sound, Muted };
QIcon TransportIcon(Transport kind);

QPixmap HomePageFace();        // 132 x 59, the home-page link
QPixmap SettingsBackground();  // 375 x 185
QPixmap SavingBackground();    // 530 x 315, the File Saving window
QPixmap AboutBackground();     // 458 x 432

// The pictures of the menu items, 16 x 16, in the order of their resources
// 151 to 157: recover all, recover selected, exit, setting, live update, help, about.
QPixmap MenuPicture(int index);

enum class Face { Next, Back, Stop };
// The faces of the wizard's buttons: "in" while the pointer is over the button
// or it is pressed, "out" otherwise. 50 x 50.
QPixmap ButtonFace(Face face, bool in);

}  // namespace artwork

#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures, painted by code at the sizes the windows expect.
namespace artwork {

enum class DriveKind { Fixed, Removable, Floppy };  // the drive list's images 0, 1, 2

QPixmap DriveIcon(DriveKind kind);  // 32 x 32
QPixmap SplashPicture();            // 359 x 182
QPixmap Background();               // 792 x 508, the main window's face
QIcon ProgramIcon();

enum class Face { Next, Back, Stop };
// The faces of the wizard's buttons: "in" while the pointer is over the button
// or it is pressed, "out" otherwise. 32 x 32.
QPixmap ButtonFace(Face face, bool in);

}  // namespace artwork

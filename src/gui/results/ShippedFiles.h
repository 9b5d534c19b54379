#pragma once

#include <QString>

// Where a file that comes with the program (a stock picture such as "mp3.bmp",
// the help file) is: in the current folder when it is there, else beside the
// program, else in the installed data folder. When it is nowhere, the path in
// the current folder (a stock picture then shows as an empty square).
QString ShippedFilePath(const QString& name);

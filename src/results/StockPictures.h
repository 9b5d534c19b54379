#pragma once

#include <QString>

// Where a stock picture ("mp3.bmp") is: in the current folder when it is there,
// else beside the program, else in the installed data folder. When it is
// nowhere, the path in the current folder (which then shows as an empty square).
QString StockPicturePath(const QString& name);

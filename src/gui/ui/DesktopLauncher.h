#pragma once

#include <QString>
#include <QUrl>

// Hands a folder, a file or a web address to the desktop's launcher. When no
// launcher can take it (xdg-open missing, no program for the kind of file),
// says so in a prompt that shows the path or address, selectable to copy;
// what names the thing in that prompt ("the folder", "the software home page").
// Returns whether the launcher took it.
bool OpenOnDesktop(const QUrl& url, const QString& what);

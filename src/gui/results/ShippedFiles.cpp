/*
 * Tries each folder in turn with QFileInfo::exists and returns the first match; the current-folder
 * path is worked out first, so a path is always returned even when the file is nowhere.
 */
#include "results/ShippedFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "BrindlewickConfig.h"

QString ShippedFilePath(const QString& name) {
  const QString inCurrentFolder = QDir::current().filePath(name);
  for (const QString& folder : {QDir::currentPath(), QCoreApplication::applicationDirPath(),
                                QStringLiteral(BRINDLEWICK_DATA_DIR)}) {
    const QString path = QDir(folder).filePath(name);
    if (QFileInfo::exists(path)) return path;
  }
  return inCurrentFolder;
}

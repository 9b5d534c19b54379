/*
 * Builds a small HTML tooltip from the file system record of a find, one line per known fact
 * joined with <br>.
 */
#include "results/OriginalFileText.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include "filesystem/DiskText.h"

QString OriginalFileToolTip(const brindlewick::FoundFile& file) {
  if (!file.original) return {};
  const brindlewick::OriginalFile& original = *file.original;
  const std::string name = brindlewick::ShownText(original.Name());
  QStringList lines{QString::fromStdString(name).toHtmlEscaped()};
  if (original.modified) {
    lines << QDateTime::fromSecsSinceEpoch(*original.modified).toString("yyyy-MM-dd HH:mm:ss");
  }
  // The size is grouped by the current locale, e.g. 1234567 becomes "1,234,567 bytes" in an
  // English locale.
  lines << QLocale().toString(static_cast<qulonglong>(original.size)) + " bytes";
  if (original.deleted) lines << "deleted";
  return "<html>" + lines.join("<br>") + "</html>";
}

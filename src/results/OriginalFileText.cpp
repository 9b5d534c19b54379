#include "results/OriginalFileText.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include "filesystem/SafeFileName.h"

QString OriginalFileToolTip(const brindlewick::FoundFile& file) {
  if (!file.original) return {};
  const brindlewick::OriginalFile& original = *file.original;
  // Control characters of a hostile name shown as "_"; any length.
  const std::string name = brindlewick::SafeFileName(original.Name(), SIZE_MAX);
  QStringList lines{QString::fromStdString(name).toHtmlEscaped()};
  if (original.modified) {
    lines << QDateTime::fromSecsSinceEpoch(*original.modified).toString("yyyy-MM-dd HH:mm:ss");
  }
  lines << QLocale().toString(static_cast<qulonglong>(original.size)) + " bytes";
  if (original.deleted) lines << "deleted";
  return "<html>" + lines.join("<br>") + "</html>";
}

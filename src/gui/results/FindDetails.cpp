/*
 * Turns a FoundFile into the text the results window shows: a name, a tooltip, a screen-reader
 * description and a properties listing. Names and paths read from the disk pass through
 * SafeFileName or ShownText before showing, while the find's own name is used as it is.
 * OriginalFileLines builds the file system's part of each tooltip and RichText wraps the lines as
 * html, returning empty when there are none.
 */
#include "results/FindDetails.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <cstdint>

#include "filesystem/DiskText.h"
#include "filesystem/SafeFileName.h"

using brindlewick::FoundFile;

namespace {

// A name from the disk with its control characters shown as "_"; any length.
QString Shown(std::string_view name) {
  // SIZE_MAX as the limit, so no name is cut short.
  return QString::fromStdString(brindlewick::SafeFileName(name, SIZE_MAX));
}

// The folder of a path from the disk, each of its names made safe.
QString ShownFolder(std::string_view path) {
  // Only names followed by a slash are kept, dropping the file's own name after the last slash and
  // the empty names of doubled slashes; e.g. "/DCIM//100/IMG.JPG" gives "DCIM/100".
  QStringList names;
  for (std::size_t at = 0, slash; (slash = path.find('/', at)) != std::string_view::npos;
       at = slash + 1) {
    if (slash > at) names << Shown(path.substr(at, slash - at));
  }
  return names.join('/');
}

QString Date(std::int64_t secondsSinceEpoch) {
  return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).toString("yyyy-MM-dd HH:mm:ss");
}

QString Bytes(std::uint64_t count) {
  return QLocale().toString(static_cast<qulonglong>(count)) + " bytes";
}

// The size of the find's file: the file system's, or where its structure ends; 0: not known.
std::uint64_t KnownSize(const FoundFile& file) {
  return file.original ? file.original->size : file.length;
}

}  // namespace

QString ShownFileName(const FoundFile& file) {
  if (file.original) {
    const QString name = Shown(file.original->Name());
    // A name from the disk that is empty once made safe falls back to the find's own name.
    if (!name.isEmpty()) return name;
  }
  return QString::fromStdString(file.name);
}

namespace {

// The tooltip's lines of what the file system says, as rich text.
QStringList OriginalFileLines(const FoundFile& file) {
  if (!file.original) return {};
  const brindlewick::OriginalFile& original = *file.original;
  const std::string name = brindlewick::ShownText(original.Name());
  // Only the name needs escaping; the date and byte lines carry no markup.
  QStringList lines{QString::fromStdString(name).toHtmlEscaped()};
  if (original.modified) lines << Date(*original.modified);
  lines << Bytes(original.size);
  if (original.deleted) lines << "deleted";
  return lines;
}

QString RichText(const QStringList& lines) {
  return lines.isEmpty() ? QString() : "<html>" + lines.join("<br>") + "</html>";
}

}  // namespace

QString OriginalFileToolTip(const FoundFile& file) { return RichText(OriginalFileLines(file)); }

QString DamageNote(const FoundFile& file) {
  if (!file.MayBeDamaged()) return {};
  return "May be damaged: " + QString::fromStdString(file.damage);
}

QString FindToolTip(const FoundFile& file) {
  QStringList lines = OriginalFileLines(file);
  if (const QString damage = DamageNote(file); !damage.isEmpty()) {
    lines << "<b>" + damage.toHtmlEscaped() + "</b>";
  }
  return RichText(lines);
}

QString FindDescription(const FoundFile& file) {
  QStringList words{ShownFileName(file)};
  if (file.original && file.original->modified) words << Date(*file.original->modified);
  // The size shows when it is known or when the file system lists the file, so a listed empty file
  // shows "0 bytes".
  if (KnownSize(file) || file.original) words << Bytes(KnownSize(file));
  return words.join(", ");
}

QString FindProperties(const FoundFile& file) {
  QStringList lines{"Name: " + ShownFileName(file)};
  if (file.original) {
    const QString folder = ShownFolder(file.original->path);
    if (!folder.isEmpty()) lines << "Folder: " + folder;
    if (file.original->modified) lines << "Date: " + Date(*file.original->modified);
  }
  lines << "Size: " + (KnownSize(file) || file.original ? Bytes(KnownSize(file)) : "not known");
  if (file.original) lines << QString("Deleted: ") + (file.original->deleted ? "yes" : "no");
  const QString sector = QString::number(file.startSector);
  if (const QString damage = DamageNote(file); !damage.isEmpty()) lines << damage;
  // When the file system names the file, the find's own name is added here, since the Name line
  // shows the disk's name.
  lines << (file.original ? "Found as " + QString::fromStdString(file.name) + " at sector " + sector
                          : "Found at sector " + sector);
  return lines.join('\n');
}

/*
 * Keeps the wizard's choices in an ini file. Load starts from the defaults and takes each stored
 * value only when it passes its check. Save writes all four values and flushes them at once.
 */
#include "wizard/WizardSettings.h"

#include <QSettings>
#include <algorithm>

#include "carving/NameAndSize.h"

using namespace brindlewick;

namespace {

const QString kOrganisation = QStringLiteral("Zephrin Castolen");
const QString kApplication = QStringLiteral("Brindlewick");

}  // namespace

WizardSettings DefaultWizardSettings() {
  WizardSettings settings;
  settings.prefix = QString::fromUtf8(kDefaultPrefix.data(), kDefaultPrefix.size());
  settings.sizeText = QString::fromUtf8(kDefaultSizeText.data(), kDefaultSizeText.size());
  return settings;
}

SettingsStore SettingsStore::ForUser() {
  // The temporary QSettings is built only to learn the file name it would use.
  return SettingsStore(
      QSettings(QSettings::IniFormat, QSettings::UserScope, kOrganisation, kApplication)
          .fileName());
}

WizardSettings SettingsStore::Load() const {
  WizardSettings settings = DefaultWizardSettings();
  // Without a file, Load gives the defaults and Save writes nothing.
  if (file_.isEmpty()) return settings;
  const QSettings kept(file_, QSettings::IniFormat);
  const QString prefix = kept.value("names/prefix", settings.prefix).toString();
  // A prefix that fails CheckPrefix or holds a control character leaves the default in place.
  if (CheckPrefix(prefix.toStdString()) == PrefixCheck::Ok &&
      std::none_of(prefix.begin(), prefix.end(),
                   [](QChar c) { return c.category() == QChar::Other_Control; })) {
    settings.prefix = prefix;
  }
  if (const auto size = ReadSizeKb(kept.value("names/size").toString().toStdString())) {
    // The size is stored back as the number that was read, so sizeText is always plain decimal.
    settings.sizeText = QString::number(*size);
  }
  const QVariant deep = kept.value("search/deepCheck");
  // isValid tells a missing key apart from a stored false.
  if (deep.isValid()) settings.deepCheck = deep.toBool();
  settings.recoveryFolder = kept.value("recovery/folder").toString();
  return settings;
}

void SettingsStore::Save(const WizardSettings& settings) const {
  if (file_.isEmpty()) return;
  QSettings kept(file_, QSettings::IniFormat);
  kept.setValue("names/prefix", settings.prefix);
  kept.setValue("names/size", settings.sizeText);
  kept.setValue("search/deepCheck", settings.deepCheck);
  kept.setValue("recovery/folder", settings.recoveryFolder);
  // sync writes now so that status can report a failure, which is only logged.
  kept.sync();
  if (kept.status() != QSettings::NoError) {
    qWarning("cannot write the settings to %s", qPrintable(file_));
  }
}

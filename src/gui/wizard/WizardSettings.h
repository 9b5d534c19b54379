#pragma once

#include <QString>

// What the user chose in the wizard and keeps from one run to the next.
struct WizardSettings {
  QString prefix;    // the common prefix, "FoundFile" at first
  QString sizeText;  // the common size in KB, "2000" at first
  bool deepCheck = true;
  QString recoveryFolder;  // where the last saving run went: only where the folder dialog opens
};

// The settings as the program first has them.
WizardSettings DefaultWizardSettings();

// Where the settings are kept: an ini file, read when the window comes up and
// written whenever one of them changes. A store without a file keeps them
// for the run only. A value that is missing, or that the Setting window would
// refuse (someone edited the file), is its default.
class SettingsStore {
 public:
  SettingsStore() = default;
  explicit SettingsStore(QString file) : file_(std::move(file)) {}
  // The user's: ~/.config/Zephrin Castolen/Brindlewick.ini, as QSettings
  // names it for the program's organisation and application names.
  static SettingsStore ForUser();

  WizardSettings Load() const;
  void Save(const WizardSettings& settings) const;
  const QString& File() const { return file_; }

 private:
  QString file_;
};

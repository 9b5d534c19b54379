#pragma once

#include <QString>

#include "carving/FoundFileRegister.h"
#include "carving/ScanObserver.h"

// The status line once a search has ended: how it ended (where, for a stop)
// and how many files were found of each type, in the order the types were
// first found, and how many of them may be damaged: "Search complete: 4 files
// found (3 JPG, 1 MP3); 1 file may be damaged".
QString ScanEndStatus(const brindlewick::ScanSummary& summary,
                      const brindlewick::FoundFileRegister& found);

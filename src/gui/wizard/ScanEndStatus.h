#pragma once

#include <QString>

#include "carving/FoundFileRegister.h"
#include "carving/ScanObserver.h"

// The status line once a search has ended: how it ended (where, for a stop)
// and how many files were found of each type, in the order the types were
// first found: "Search complete: 4 files found (3 JPG, 1 MP3)".
QString ScanEndStatus(const brindlewick::ScanSummary& summary,
                      const brindlewick::FoundFileRegister& found);

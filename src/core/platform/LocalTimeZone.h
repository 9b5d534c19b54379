#pragma once

namespace brindlewick {

// Makes the C library read the local time zone once. With TZ unset it looks
// at /etc/localtime again on every conversion of a local time (mktime, which
// The Sleuth Kit calls for every FAT and exFAT time): a stat a file, which on
// a slow card's index of 100,000 files costs more than the index itself. TZ
// is then set to name that same file, so every time comes out as before; a
// TZ that is set is left alone. It changes the environment: call it first
// thing in main, before any thread runs.
void PinLocalTimeZone();

}  // namespace brindlewick

#pragma once

#include <cstdint>
#include <memory>

#include "carving/StructureCheck.h"

namespace brindlewick {

// The structure check of a baseline, extended sequential or progressive
// Huffman JPEG: its segments from the start marker, then each scan's
// entropy-coded data decoded block by block with its own tables, to the
// marker after exactly as many MCUs as the frame declares. A progressive
// picture's refinement scans need to know which coefficients the scans before
// made nonzero: a bit each, kept for pictures up to a bounded size.
//
// Broken: bad is where the decode failed (an unknown code, a block of more
// than 64 coefficients, a DC value out of range, a restart marker out of
// place or sequence, a marker before the last MCU, data after it); good is
// where it last was sure of its bytes. Foreign entropy-coded data out of step
// with this file's blocks (random bytes, another picture's with other tables)
// decodes for a while before it fails: good is then kJpegTrustMargin before
// the failure, or the last restart marker in sequence if later. Another
// photo's data coded with the same tables, as a camera codes all its photos,
// often falls in step and decodes on: it shows only where a DC
// value leaves its range (its values go on from another start), or at a
// restart or end marker out of place. The fragment point may then lie
// anywhere after the last restart marker (or the scan's header), and good is
// there. Where the segments before a scan fail, good is the last marker
// found where they put it.
//
// Resume picks the last state kept at or before offset (at MCU boundaries:
// the last before each 4 KiB boundary over the last 128 KiB, fewer further
// back, 256 at most) and decodes the new bytes from there. States
// past offset are dropped and the new call keeps its own, so a call continues
// the bytes of the call before it: the caller that pieces a file together in
// order resumes each break over what it joined. Resume stops with Broken and
// good >= until once it is that sure of the bytes up to until: in a
// progressive refinement, where nearly any bits decode, only at the scan's
// end. Arithmetic-coded and lossless files, and frames whose height a DNL
// segment gives, are Unknown.
std::unique_ptr<StructureCheck> MakeJpegStructureCheck();

// Foreign entropy-coded data out of step with a photo's blocks decodes this
// far, but rarely, before it fails: measured over 1738 cuts of 40 photos,
// random bytes failed within 727 bytes, other photos' data within 1974.
inline constexpr std::uint64_t kJpegTrustMargin = 2048;

}  // namespace brindlewick

#pragma once

#include <cstdint>
#include <memory>

#include "carving/StructureCheck.h"

namespace brindlewick {

// The structure check of a baseline or extended sequential Huffman JPEG: its
// segments from the start marker, then its entropy-coded data decoded block
// by block with its own tables, to the end marker after exactly as many MCUs
// as the frame declares.
//
// Broken: bad is where the decode failed (an unknown code, a block of more
// than 64 coefficients, a DC value out of range, a restart marker out of
// place or sequence, a marker before the last MCU, data after it); good is
// where it last was sure of its bytes: the later of the last restart marker
// in sequence and kJpegTrustMargin bytes before the failure, never before the
// scan's header. Foreign entropy-coded data decodes for a while before it
// fails, so the fragment point lies in between. Another photo's data coded
// with the same tables and in step with this one's blocks fails only at a
// restart marker or the end: before that no decoder can tell it.
//
// Resume picks the last state kept at or before offset (kept at MCU
// boundaries, about one per 4 KiB, a few hundred at most) and decodes the new
// bytes from there. States past offset are dropped and the new call keeps its
// own, so a call continues the bytes of the call before it: the caller that
// pieces a file together in order resumes each break over what it joined.
// Resume stops with Broken and good >= until once it is that sure of the
// bytes up to until. Progressive, arithmetic-coded and lossless files, and
// frames whose height a DNL segment gives, are Unknown.
std::unique_ptr<StructureCheck> MakeJpegStructureCheck();

// Foreign entropy-coded data (random bytes, another photo's data out of step
// with this one's blocks) decodes this far at most, but rarely, before it fails.
inline constexpr std::uint64_t kJpegTrustMargin = 2048;

}  // namespace brindlewick

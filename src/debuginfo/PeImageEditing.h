// Changing executables without damaging them: a new section appended to a PE image held in
// memory, the data appended after the sections (overlay) kept byte for byte, and the new
// file put in place only once it is complete.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Exceptions.h"

class TPeImage;

// Why an executable was left unchanged.
TARVIX_EXCEPTION_CLASS(EPeEditError, Exception);

// Where data appended after the sections starts: the end of the furthest section raw data
// (at least the end of the headers), at most the file size.
uint32_t PeOverlayStart(const TPeImage& image);
// Whether the image carries a certificate table (a signed file).
bool IsSignedPeImage(const TPeImage& image);

// The PE image `file` (PE32 for i386 or PE32+ for x64) with a new last section holding
// `data` (its virtual size the data's length, its raw size rounded up to the file
// alignment). The new header goes right after the last one, which needs 40 zero bytes there,
// inside the headers and before any section's data. The section's data goes where the
// furthest section data ends; an overlay found there moves behind it unchanged, and the
// debug directory entries and COFF symbol table pointer that point into it follow. Signed
// images are refused, since any change voids their signature. Raises EPeEditError, or the
// errors of opening a PE image, when the image cannot be changed safely.
std::vector<uint8_t> AppendPeSection(std::span<const uint8_t> file, std::string_view name,
                                     std::span<const uint8_t> data, uint32_t characteristics);

// Gives fileName the contents through a temporary file beside it that is written, flushed
// and then renamed over it, so a failure leaves the file as it was. Keeps the file's
// permission bits. Raises EPeEditError or the file system's error.
void ReplaceFileContents(const std::string& fileName, std::span<const uint8_t> contents);

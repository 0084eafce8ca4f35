// The "ZJDBG" resource: JDBG data in the ZJDBG container (see codecs/Compressor.h), embedded in an
// executable as a language-neutral RT_RCDATA resource named "ZJDBG", byte for byte the
// contents of the ".zjdbg" file beside it.
#pragma once

#include <memory>
#include <string>

#include "foundation/Streams.h"

class TPeImage;

// The unpacked JDBG data of the resource, positioned at 0; none when the image has no such
// resource. A damaged container raises the errors of DeCompressString.
std::unique_ptr<TMemoryStream> LoadEmbeddedZJDBG(const TPeImage& image);
// The same for a file; none also when the file is missing. A file that is not a PE image
// raises the errors of opening one.
std::unique_ptr<TMemoryStream> LoadEmbeddedZJDBG(const std::string& fileName);
bool HasEmbeddedZJDBG(const std::string& fileName);

// Puts the ".zjdbg" file beside the executable into it as the "ZJDBG" resource, replacing an
// earlier one. Needs the resource-update functions of Windows: elsewhere it always fails.
// The executable is changed only when the whole update succeeded, data appended after its
// last section survived and the result still opens as a PE image. On failure, false with
// the reason in *reason when given.
bool EmbedZJDBG(const std::string& exeFileName, std::string* reason = nullptr);

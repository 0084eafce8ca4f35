// The "JCLDEBUG" section of an executable: JDBG data as is, its length the section's virtual
// size.
#pragma once

#include <memory>
#include <string>

#include "foundation/Streams.h"

class TPeImage;

// The data of the section (found without regard to letter case), positioned at 0; none without one.
std::unique_ptr<TMemoryStream> LoadEmbeddedJDBG(const TPeImage& image);
std::unique_ptr<TMemoryStream> LoadEmbeddedJDBG(const std::string& fileName);
bool HasEmbeddedJDBG(const std::string& fileName);

// Compiles the MAP file into JDBG data and appends it to the executable (PE32 or PE32+) as its
// "JCLDEBUG" section (readable, initialized data). An executable that already has that
// section counts as done and stays unchanged. The executable is rewritten only as a whole
// and never loses data (see AppendPeSection); on failure, false with the reason in *reason
// when given.
bool InsertJdbgSection(const std::string& exeFileName, const std::string& mapFileName,
                       std::string* reason = nullptr);

// RW1 block streams: the compressed body of saved value streams.
#pragma once

#include "foundation/Exceptions.h"
#include "foundation/Streams.h"

// Damaged or unusable compressed data, with the message shown to the user.
TARVIX_EXCEPTION_CLASS(ECompressionError, EFilerException);

// Compresses the whole of source, read from its start, into an RW1 block stream written at
// dest's position. A null stream raises "CompressStream got nil TStream".
void CompressStream(TStream* source, TStream* dest);
// Reads an RW1 block stream at source's position and writes the bytes at dest's position.
// Damaged data raises "DeCompressStream : data corrupt, failed total size test !",
// "... failed size test !" or "... failed CRC test !"; dest may then hold some blocks.
void DeCompressStream(TStream* source, TStream* dest);

/*
 * Packs a buffer in one deflate call, with no output loop, because the output is sized for the
 * worst case beforehand.
 */
#include "codecs/Gzip.h"

#include <zlib.h>

#include "foundation/Exceptions.h"

std::string GzipCompress(std::string_view data) {
  z_stream z{};
  // 15 window bits plus 16: gzip framing.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Exception("gzip: deflateInit2 failed");
  // deflateBound must follow deflateInit2, since the bound depends on the chosen settings.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  size_t written = z.total_out;
  // Frees zlib's state before the result is tested, so the throw leaks nothing.
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw Exception("gzip: deflate failed");
  out.resize(written);
  return out;
}

// LZRW1/KH (RW1 block streams) against zlib level 1 on the same data, and the cost our
// ZJDBG container adds to UCL. Throughput counts uncompressed bytes; "ratio" is the
// compressed size over the original.
#include <benchmark/benchmark.h>
#include <ucl/ucl.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "codecs/Compressor.h"
#include "foundation/FileSystem.h"
#include "foundation/Streams.h"
#include "foundation/StrUtils.h"

namespace {

using TBytes = std::vector<uint8_t>;

// The pointer leads into the vector, so it holds until a later call loads another file and the
// growing vector moves its elements. Each benchmark here takes one input and finishes with it
// first. A missing file gives null and is looked for again next time.
const TBytes* RealFile(const char* name) {
  static std::vector<std::pair<std::string, TBytes>> cache;
  for (auto& [n, bytes] : cache)
    if (n == name) return &bytes;
  std::string path = std::string(TARVIX_FIXTURES_DIR) + "/" + name;
  if (!FileExists(path)) return nullptr;
  cache.emplace_back(name, ReadFileBytes(path));
  return &cache.back().second;
}

// 16 MB shaped like the value stream of a large results set: per location a version, a
// list of its address key, unit, procedure and source names, line and counts.
const TBytes* ValueStream() {
  // Built on the first call and then kept. The benchmarks fetch their input before the timed loop,
  // so the building is not measured.
  static const TBytes stream = [] {
    static const char* const kUnits[] = {"System", "System.SysUtils", "System.Classes", "Vcl.Forms",
                                         "Vcl.Controls", "Winapi.Windows", "MainUnit", "Engine.Core"};
    static const char* const kProcs[] = {"TList.Add", "TStringList.IndexOf", "TForm1.Button1Click",
                                         "TApplication.Idle", "Move", "FillChar", "TObject.Free",
                                         "@LStrAsg", "TWinControl.WndProc", "TEngine.Step"};
    std::mt19937 random(11);
    TBytes out;
    // The length takes one byte, so a string may have at most 255 characters; the longest written
    // here has 19, such as "System.SysUtils.pas".
    auto putString = [&](const std::string& s) {
      out.push_back(6);
      out.push_back(static_cast<uint8_t>(s.size()));
      out.insert(out.end(), s.begin(), s.end());
    };
    // Picks the shortest of three forms and writes the value low byte first, after a byte that
    // tells the form. So 127 becomes 2, 7F; 128 becomes 3, 80, 00; and 65536 becomes 4, 00, 00,
    // 01, 00.
    auto putInteger = [&](int32_t v) {
      if (v >= -128 && v <= 127) {
        out.insert(out.end(), {2, static_cast<uint8_t>(v)});
      } else if (v >= -32768 && v <= 32767) {
        out.insert(out.end(), {3, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
      } else {
        out.insert(out.end(), {4, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                               static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
      }
    };
    uint32_t address = 0x00401000;
    // The size is tested between records, so the stream ends with a whole record, a little past 16
    // MB.
    while (out.size() < (16u << 20)) {
      address += 1 + random() % 64;
      const char* unit = kUnits[random() % std::size(kUnits)];
      putInteger(0);
      out.push_back(1);
      putString(IntToHex(address, 8));
      putString(unit);
      putString(kProcs[random() % std::size(kProcs)]);
      putString(std::string(unit) + ".pas");
      putInteger(static_cast<int32_t>(random() % 5000));
      // The power of two spreads the counts over magnitudes from 1 to 524288, so all three integer
      // forms occur: 8 + 50 = 58 takes one byte, 512 + 20 = 532 two, 65536 + 7 = 65543 four.
      putInteger(static_cast<int32_t>(1u << (random() % 20)) + static_cast<int32_t>(random() % 100));
      putInteger(static_cast<int32_t>(random() % 300));
      out.push_back(0);
    }
    return out;
  }();
  return &stream;
}

// Input 0 is null when its fixture is missing; any other number selects the generated stream,
// which needs no file.
const TBytes* Input(int which) {
  return which == 0 ? RealFile("delphi7-vcl-app/Project1.map") : ValueStream();
}

void Label(benchmark::State& state, int which) {
  state.SetLabel(which == 0 ? "real MAP (Project1.map)" : "value stream, 16 MB");
}

TBytes Rw1Pack(const TBytes& plain) {
  TReadOnlyMemoryStream source(plain);
  TMemoryStream packed;
  CompressStream(&source, &packed);
  return std::move(packed.Buffer());
}

TBytes ZlibPack(const TBytes& plain) {
  // compressBound gives the worst-case size, so the output fits even when the data does not
  // shrink. length goes in as the room available and comes back as the bytes written, to which the
  // buffer is then cut.
  uLongf length = compressBound(plain.size());
  TBytes packed(length);
  compress2(packed.data(), &length, plain.data(), plain.size(), 1);
  packed.resize(length);
  return packed;
}

// Call it after the timed loop, when the iteration count is final. plain must not be empty, as the
// ratio divides by its size: 4 MB packed from 16 MB shows as 0.25.
void Finish(benchmark::State& state, const TBytes& plain, size_t packedSize, int which) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
  state.counters["ratio"] = static_cast<double>(packedSize) / static_cast<double>(plain.size());
  Label(state, which);
}

void BM_Rw1Compress(benchmark::State& state) {
  const TBytes* plain = Input(static_cast<int>(state.range(0)));
  if (!plain) return state.SkipWithError("real fixtures not found");
  size_t packedSize = 0;
  for (auto _ : state) packedSize = Rw1Pack(*plain).size();
  Finish(state, *plain, packedSize, static_cast<int>(state.range(0)));
}

void BM_Rw1Decompress(benchmark::State& state) {
  const TBytes* plain = Input(static_cast<int>(state.range(0)));
  if (!plain) return state.SkipWithError("real fixtures not found");
  const TBytes packed = Rw1Pack(*plain);
  for (auto _ : state) {
    // Reading uses the source up, so each pass needs a new one. The output stream starts empty
    // too, and its growth is part of the time.
    TReadOnlyMemoryStream source(packed);
    TMemoryStream out;
    DeCompressStream(&source, &out);
    benchmark::DoNotOptimize(out.Memory());
  }
  Finish(state, *plain, packed.size(), static_cast<int>(state.range(0)));
}

void BM_ZlibLevel1Compress(benchmark::State& state) {
  const TBytes* plain = Input(static_cast<int>(state.range(0)));
  if (!plain) return state.SkipWithError("real fixtures not found");
  size_t packedSize = 0;
  for (auto _ : state) packedSize = ZlibPack(*plain).size();
  Finish(state, *plain, packedSize, static_cast<int>(state.range(0)));
}

void BM_ZlibDecompress(benchmark::State& state) {
  const TBytes* plain = Input(static_cast<int>(state.range(0)));
  if (!plain) return state.SkipWithError("real fixtures not found");
  const TBytes packed = ZlibPack(*plain);
  for (auto _ : state) {
    // Zlib data does not carry its original size, so the buffer takes it from plain. Its
    // allocation and zero fill are timed with the decompression.
    TBytes out(plain->size());
    uLongf length = out.size();
    uncompress(out.data(), &length, packed.data(), packed.size());
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, *plain, packed.size(), static_cast<int>(state.range(0)));
}

// Registration order is run order, so the two codecs appear next to each other, first packing,
// then unpacking.
BENCHMARK(BM_Rw1Compress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibLevel1Compress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rw1Decompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDecompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The ZJDBG round trip of a large JDBG file: ours (tag, length field, scramble, checks)
// against the bare library calls with the same buffers.
const char* const kJdbg = "large-jdbg/dbxoodbc.jdbg";

void BM_UclRoundTripLibrary(benchmark::State& state) {
  const TBytes* plain = RealFile(kJdbg);
  if (!plain) return state.SkipWithError("real fixtures not found");
  ucl_init();
  for (auto _ : state) {
    // Leaves room for data that grows when packed: 8000 bytes of input get 8000 + 1000 + 256 =
    // 9256. The buffers are allocated inside the loop because the container's calls also produce
    // new results in each pass.
    TBytes packed(plain->size() + plain->size() / 8 + 256);
    ucl_uint packedLength = static_cast<ucl_uint>(packed.size());
    ucl_nrv2e_99_compress(const_cast<uint8_t*>(plain->data()), static_cast<ucl_uint>(plain->size()),
                          packed.data(), &packedLength, nullptr, 3, nullptr, nullptr);
    std::string out(plain->size(), '\0');
    ucl_uint outLength = static_cast<ucl_uint>(out.size());
    ucl_nrv2e_decompress_safe_8(packed.data(), packedLength, reinterpret_cast<uint8_t*>(out.data()),
                                &outLength, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain->size()));
}

void BM_UclRoundTripZjdbg(benchmark::State& state) {
  const TBytes* plain = RealFile(kJdbg);
  if (!plain) return state.SkipWithError("real fixtures not found");
  std::string_view data(reinterpret_cast<const char*>(plain->data()), plain->size());
  for (auto _ : state) {
    std::string out = DeCompressString(CompressString(data, kZjdbgScrambleStart), kZjdbgScrambleStart);
    benchmark::DoNotOptimize(out.data());
  }
  // A round trip counts the plain bytes once, though they are processed both ways; the library
  // benchmark counts alike, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain->size()));
}

BENCHMARK(BM_UclRoundTripLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UclRoundTripZjdbg)->Unit(benchmark::kMillisecond);

}  // namespace

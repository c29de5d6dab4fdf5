// PNG image data (the IDAT stream): filtered rows compressed on several cores.
#ifndef CORVEL_TOOL_PNG_DEFLATE_H
#define CORVEL_TOOL_PNG_DEFLATE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvel::tool {

// libdeflate's level a PNG is written at unless asked otherwise, chosen by
// measurement: bench/tool/levels.sh times every level on a mosaic of the
// sample photos Debian's python3-skimage ships and on any PNG files given,
// against the zlib encoder used before. Levels 1 to 9 parse greedily or
// lazily, as zlib's same levels do; 10 to 12 parse near-optimally. Level 10
// gave files slightly smaller than zlib's 7 in about its time, while the
// lower levels, without a dictionary across the cuts, do not reach zlib's
// sizes. Level 10's matcher takes up to 9 MB a thread (0.7 MB at 2 to 9),
// which is why one piece per thread is in flight (see below).
inline constexpr int kPngDefaultLevel = 10;
inline constexpr int kPngMaxLevel = 12;

// Bytes of the filtered stream that one piece holds.
inline constexpr std::size_t kPngPieceBytes = std::size_t{1} << 20;

// The memory the encoder may hold at once unless told otherwise, whatever
// the threads: with the rest of the tool (its bands of rows and the
// decoder, about 31 MiB) a run stays under 128 MiB, since slots rarely
// fill all their bytes. At level 10 it makes room for 12 pieces in flight
// (see PngDeflater).
inline constexpr std::size_t kPngEncoderBytes = std::size_t{100} << 20;

// The rows of a non-interlaced PNG image.
struct PngRowFormat {
  std::uint32_t width = 0;   // pixels, at least 1
  std::uint32_t height = 0;  // rows, at least 1
  int depth = 8;             // bits per sample: 1, 2, 4, 8 or 16
  int channels = 3;          // samples per pixel, 1..4 (a palette index is 1)
  bool palette = false;      // palette indices

  // Bytes of one packed row, as in the file (16-bit samples big-endian).
  std::size_t RowBytes() const;
};

struct PngDeflateOptions {
  int level = kPngDefaultLevel;  // libdeflate's 0 (stored) to 12 (smallest)
  unsigned threads = 0;          // 0: one per core; 1: everything on the calling thread
  // Where the filtered stream is cut, in bytes from its start: a multiple of
  // this, whatever the threads. Smaller pieces cost size; tests use them to
  // have many pieces in a small image. At least 1, at most 1 GiB.
  std::size_t pieceBytes = kPngPieceBytes;
  // What the pieces in flight and their compressors may take together; it
  // bounds the threads that compress (see PngDeflater). At least 1.
  std::size_t memoryBytes = kPngEncoderBytes;
};

// Receives the compressed stream in order, one piece at a time; returns
// false to stop the encoder. It must return to its caller: it may not
// longjmp (see below for libpng).
using PngDeflateSink = std::function<bool(const std::uint8_t *data, std::size_t size)>;

// Filters the rows of one image and compresses them into one standard zlib
// stream, the concatenated contents of its IDAT chunks.
//
// Each row gets the PNG filter (none, sub, up, average, Paeth) whose bytes,
// read as signed, have the smallest sum of magnitudes, the choice libpng
// makes, and libpng's exceptions too: palette indices and samples below 8
// bits stay unfiltered, a single row is not filtered against the row above
// nor a single column against the pixel to its left.
//
// The filtered stream is cut into pieces of options.pieceBytes, each
// compressed on its own by libdeflate, which ends it with a final block
// padded to a byte. Every piece but the last then has that block's BFINAL
// bit cleared and an empty stored block appended, as a sync flush would end
// it, so that the next one starts on a byte boundary; matches do not reach
// back across a cut. The pieces, the zlib header and the combined Adler-32
// form one zlib stream that any inflater reads. Since the cuts are at fixed
// positions, the bytes are the same for every number of threads.
//
// The calling thread copies the rows, and calls the sink, always itself;
// workers filter, compress and join. Memory is bounded by slots, whatever
// the threads asked for and the image's height: a slot is one piece in
// flight (its rows, filtered in place, and its compressed bytes, held until
// the pieces before it are out) and the compressor of the thread working on
// it, which keeps it from one piece to the next. options.memoryBytes
// divided by a slot's bytes (PngDeflater::SlotBytes) gives the slots, and
// no more threads start than there are slots, since more would only wait;
// besides them, the calling thread fills the one or two pieces taking rows.
// At level 10 a slot is 8 MiB (1 MiB pieces and libdeflate's matcher, 6 MiB
// of its 8.6 MiB allocation at most on the data measured: 4 MiB on noise
// and on flat rows, 1 MiB on photos), so the default 100 MiB makes 12
// slots; 36 at levels 2 to 9 (a 0.7 MiB matcher), 44 at 1, 48 at 0 (for
// rows of 8192 RGB pixels). The tool then peaks at 110 MiB on 8192 x 8192
// RGB noise, 122 MiB on text-like repeats, 70 MiB on a 16384 x 16384 photo.
//
// A PNG writer on libpng uses it this way: png_set_IHDR and the ancillary
// chunks, then png_write_info (the signature, IHDR and the chunks before
// IDAT); Start with a sink that calls png_write_chunk(png, "IDAT", data,
// size) for each piece; AddRows as rows come (any count per call, in
// order); Finish; then png_write_chunk(png, "IEND", nullptr, 0), after any
// chunks meant for after IDAT, each written the same way. Not png_write_end:
// it refuses an image whose IDAT it did not write ("No IDATs written into
// file"); chunks in the info structure go out before IDAT with
// png_write_info. A libpng error longjmps, so the sink sets its own
// setjmp(png_jmpbuf(png)) around png_write_chunk and returns false when it
// fires (the writer sets its own again before its next libpng call). A writer that frames the
// chunks itself writes length, "IDAT", data and CRC-32 in the sink.
//
// Not for interlaced images (whose passes are filtered as separate images).
// An object encodes one image; it is not for use from several threads.
class PngDeflater {
 public:
  PngDeflater();
  ~PngDeflater();  // stops and joins the workers, also after a failure
  PngDeflater(const PngDeflater &) = delete;
  PngDeflater &operator=(const PngDeflater &) = delete;

  // Checks the format and options and starts the workers. Returns false
  // with a message in Error() for a format or option out of range.
  bool Start(const PngRowFormat &format, const PngDeflateOptions &options, PngDeflateSink sink);

  // Takes `count` rows of format.RowBytes() bytes, back to back, the next
  // ones of the image; the caller may reuse `rows` when it returns. Pieces
  // are handed to the sink as they are done. Returns false when the sink
  // refused a piece (Error() then stays empty), or with a message in
  // Error() for more rows than the height, or when memory runs out; every
  // later call then returns false too.
  bool AddRows(const std::uint8_t *rows, std::uint32_t count);

  // After the last row: waits for the remaining pieces and hands them to
  // the sink, the last one with the stream's end. Returns false as AddRows
  // does, and for fewer rows than the height.
  bool Finish();

  const std::string &Error() const { return error_; }

  // After Start: the threads that compress, one a piece up to
  // options.threads and the slots (1: the calling thread alone, without
  // workers).
  unsigned Threads() const { return static_cast<unsigned>(threads_); }

  // The bytes of one slot: a piece's rows and compressed bytes, and the
  // memory libdeflate's matcher at `level` takes on the data measured.
  static std::size_t SlotBytes(const PngRowFormat &format, int level, std::size_t pieceBytes);

 private:
  struct Job;
  struct Compressor;
  struct Workers;

  std::uint64_t PieceCount() const;
  void OpenJobs(std::uint32_t row);
  bool Dispatch(std::unique_ptr<Job> job);
  bool EmitDone(std::size_t keep);
  bool Emit(Job *job);
  bool Fail(const std::string &message);

  PngRowFormat format_;
  PngDeflateOptions options_;
  PngDeflateSink sink_;
  std::uint64_t rowStride_ = 0;  // filter byte and row
  std::uint64_t totalBytes_ = 0;
  std::uint32_t rowsTaken_ = 0;
  std::uint64_t nextPiece_ = 0;  // the first piece not opened yet
  std::uint32_t adler_ = 1;
  bool started_ = false;
  bool failed_ = false;
  std::string error_;
  std::deque<std::unique_ptr<Job>> open_;      // taking rows, in piece order
  std::deque<std::unique_ptr<Job>> inFlight_;  // being compressed or done, in piece order
  std::vector<std::unique_ptr<Job>> spare_;    // emitted, buffers kept for reuse
  std::unique_ptr<Compressor> compressor_;     // without workers: the calling thread's
  std::unique_ptr<Workers> workers_;
  std::size_t maxInFlight_ = 0;
  std::size_t threads_ = 0;
};

}  // namespace corvel::tool

#endif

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
// workers filter, compress and join. One piece per thread is in flight, so
// memory stays near 3 MiB per thread whatever the image height (a piece's
// rows, its compressed bytes and its filtered rows), plus libdeflate's
// matcher: the tool peaks at 95 to 107 MiB at level 10 on a 16384 x 16384
// RGB photo on 15 threads.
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
  // options.threads (1: the calling thread alone, without workers).
  unsigned Threads() const { return static_cast<unsigned>(threads_); }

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

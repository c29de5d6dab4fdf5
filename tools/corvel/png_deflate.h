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

// The zlib level a PNG is written at unless asked otherwise, chosen by
// measurement (bench/tool/levels.sh) on a 6000 x 4000 8-bit RGB mosaic of
// the sample photos Debian's python3-skimage ships, 72 MB of filtered rows,
// one thread (15 threads take 0.09 to 0.12 of its time at every level):
//
//   level            seconds   size ÷ level 6's
//   1                2.68      1.115
//   4                4.69      1.010
//   5                5.42      1.007
//   6                8.70      1.000  (34.0 MB)
//   7                11.07     0.995
//   9                23.76     0.985
//   libdeflate 6     3.56      1.037  (whole stream; filtering included)
//   libdeflate 12    13.91     0.981
//
// Level 7 is ImageMagick's default and gives the size of its files for the
// same pixels (0.03 % smaller), where level 6 gives 0.4 % larger ones, for
// 1.27 times the time of 6, about a second on 15 cores for this image.
// Below 6 the files grow by 1 % and more; above 7 they shrink by at most
// 1 % for 1.7 times the time and more. On 16-bit samples (the mosaic
// resampled) levels 4 to 9 give the same size within 0.02 %. libdeflate
// takes no dictionary, so pieces on several cores could not reach back
// across their cuts; on one core it is faster but 3.7 % larger at level 6.
inline constexpr int kPngDefaultLevel = 7;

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
  int level = kPngDefaultLevel;  // zlib's 0 (stored) to 9 (smallest)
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
// The filtered stream is cut into pieces of options.pieceBytes; each piece
// is compressed on its own, primed with the 32 KiB before it
// (deflateSetDictionary), so that matches still reach back across the cut,
// and ends on a byte boundary with a sync flush, the last with Z_FINISH.
// The pieces, the zlib header and the combined Adler-32 form one zlib
// stream that any inflater reads. Since the cuts are at fixed positions,
// the bytes are the same for every number of threads.
//
// The calling thread copies the rows, and calls the sink, always itself;
// workers filter and compress. At most two pieces per thread are in flight,
// so memory stays near 4.5 MiB per thread whatever the image height (each
// piece's rows and compressed bytes, each thread's filtered rows and zlib
// state): 66 MiB on 15 threads.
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
};

}  // namespace corvel::tool

#endif

// PNG image data (the IDAT stream): filtered rows compressed on several cores.
#include "png_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "threads.h"

namespace corvel::tool {

namespace {

constexpr std::size_t kMaxPieceBytes = std::size_t{1} << 30;
// With a second piece a thread, level 10 took the tool past 128 MiB on a
// 16384 x 16384 photo for no gain in time.
constexpr unsigned kPiecesPerThread = 1;
constexpr std::size_t kMib = std::size_t{1} << 20;
// What joining a piece to the next may add: an empty stored block's header
// (3 bits, which may need a byte of their own), the padding to a byte and
// its lengths 00 00 FF FF.
constexpr std::size_t kJoinBytes = 5;

enum Filter : std::uint8_t { kNone, kSub, kUp, kAverage, kPaeth, kFilterCount };

int Paeth(int left, int up, int upLeft) {
  const int estimate = left + up - upLeft;
  const int toLeft = std::abs(estimate - left);
  const int toUp = std::abs(estimate - up);
  const int toUpLeft = std::abs(estimate - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return left;
  return toUp <= toUpLeft ? up : upLeft;
}

// The bytes read as signed: libpng's measure of how well a filter did.
std::uint64_t SignedMagnitudes(const std::uint8_t *bytes, std::size_t count) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
  return sum;
}

// Filters `row` by `filter` into `out`; `prev` is the row above (zeros for
// the first row of the image, as the format defines).
void ApplyFilter(Filter filter, const std::uint8_t *prev, const std::uint8_t *row,
                 std::size_t count, std::size_t bpp, std::uint8_t *out) {
  const std::size_t head = std::min(bpp, count);  // bytes without a left neighbour
  switch (filter) {
    case kNone:
      std::memcpy(out, row, count);
      break;
    case kSub:
      std::memcpy(out, row, head);
      for (std::size_t i = head; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
      }
      break;
    case kUp:
      for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
      break;
    case kAverage:
      for (std::size_t i = 0; i < head; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - (prev[i] >> 1));
      }
      for (std::size_t i = head; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + prev[i]) >> 1));
      }
      break;
    case kPaeth:
      // With nothing to the left, the predictor is the byte above.
      for (std::size_t i = 0; i < head; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
      for (std::size_t i = head; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - Paeth(row[i - bpp], prev[i], prev[i - bpp]));
      }
      break;
    case kFilterCount:
      break;
  }
}

std::uint8_t HeaderLevelBits(int level) {
  // The zlib header's FLEVEL, informative only: what libdeflate writes.
  if (level < 2) return 0;
  if (level < 6) return 1;
  return level == 6 ? 2 : 3;
}

// Compressed bytes: room reserved for libdeflate's bound, but left untouched
// (unlike a vector's), so that memory holds what pieces really take.
class ByteBuffer {
 public:
  std::uint8_t *Data() { return data_.get(); }
  std::size_t Size() const { return size_; }
  std::size_t Capacity() const { return capacity_; }
  void Resize(std::size_t size) {
    if (size > capacity_) {
      std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[size]);
      if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
      data_ = std::move(grown);
      capacity_ = size;
    }
    size_ = size;
  }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace

std::size_t PngRowFormat::RowBytes() const {
  return (static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) *
              static_cast<std::size_t>(depth) +
          7) /
         8;
}

// One piece of the filtered stream: the raw rows it is made from, and its
// compressed bytes once done.
struct PngDeflater::Job {
  std::uint64_t index = 0;
  std::uint64_t pieceStart = 0;  // offsets in the filtered stream
  std::uint64_t pieceEnd = 0;
  std::uint32_t firstRow = 0;       // the first raw row held
  std::uint32_t firstFiltered = 0;  // the first row filtered: firstRow or the one after
  std::uint32_t lastRow = 0;
  bool last = false;
  // Rows firstRow..lastRow, each after a byte for its filter type: filtered
  // in place, they are the piece's filtered stream.
  std::vector<std::uint8_t> rows;
  ByteBuffer out;
  std::uint32_t adler = 1;  // of the piece alone
  bool ok = false;
  bool done = false;  // under Workers::mutex when there are workers
};

// What each thread that compresses keeps from one piece to the next.
struct PngDeflater::Compressor {
  libdeflate_compressor *deflater = nullptr;
  z_stream inflater = {};  // finds the piece's last block, to join it to the next
  bool inflaterReady = false;
  std::vector<std::uint8_t> trials;   // two rows: the best filter so far and the next one
  std::vector<std::uint8_t> zeros;    // what the first row of the image has above it
  std::vector<std::uint8_t> scratch;  // the inflater's output, thrown away

  ~Compressor() {
    if (deflater != nullptr) libdeflate_free_compressor(deflater);
    if (inflaterReady) inflateEnd(&inflater);
  }

  // Filters the job's rows and compresses its piece; false when memory ran out.
  bool Run(const PngRowFormat &format, int level, Job *job);
  void FilterRow(const bool *filters, const std::uint8_t *prev, const std::uint8_t *row,
                 std::size_t rowBytes, std::size_t bpp, std::uint8_t *out);
  bool Join(std::uint8_t *data, std::size_t *size);
};

void PngDeflater::Compressor::FilterRow(const bool *filters, const std::uint8_t *prev,
                                        const std::uint8_t *row, std::size_t rowBytes,
                                        std::size_t bpp, std::uint8_t *out) {
  std::uint8_t *best = trials.data();
  std::uint8_t *trial = best + rowBytes;
  Filter bestFilter = kNone;
  std::uint64_t bestSum = SignedMagnitudes(row, rowBytes);
  std::memcpy(best, row, rowBytes);
  for (int f = kSub; f < kFilterCount; ++f) {
    if (!filters[f]) continue;
    ApplyFilter(static_cast<Filter>(f), prev, row, rowBytes, bpp, trial);
    const std::uint64_t sum = SignedMagnitudes(trial, rowBytes);
    if (sum < bestSum) {  // ties keep the lower filter, as libpng does
      bestSum = sum;
      bestFilter = static_cast<Filter>(f);
      std::swap(best, trial);
    }
  }
  out[0] = bestFilter;
  std::memcpy(out + 1, best, rowBytes);
}

// libdeflate ends every stream with a final block padded to a byte. For
// the next piece to follow, this clears the final block's BFINAL bit and
// appends an empty stored block (as a sync flush ends), which pads to a byte.
// Only an inflater finds where that block starts: it stops at each block's
// end (Z_BLOCK) and tells how many bits of the last byte it took are unused.
bool PngDeflater::Compressor::Join(std::uint8_t *data, std::size_t *size) {
  if (!inflaterReady) {
    if (inflateInit2(&inflater, -15) != Z_OK) return false;
    inflaterReady = true;
  } else if (inflateReset(&inflater) != Z_OK) {
    return false;
  }
  scratch.resize(std::size_t{1} << 16);
  inflater.next_in = data;
  inflater.avail_in = static_cast<uInt>(*size);
  std::uint64_t finalHeader = 0;  // the bit where the last block begun so far begins
  std::uint64_t end = 0;          // the bit after the final block's end code
  for (;;) {
    inflater.next_out = scratch.data();
    inflater.avail_out = static_cast<uInt>(scratch.size());
    const int result = inflate(&inflater, Z_BLOCK);
    if (result == Z_STREAM_END) break;
    if (result != Z_OK && result != Z_BUF_ERROR) return false;
    if (result == Z_BUF_ERROR && inflater.avail_in == 0) return false;  // cut short
    // At a block's end (and only there) fewer than 8 bits of the last byte
    // taken are unused; the final block's end is reported too, before the
    // stream's end skips the padding.
    if ((inflater.data_type & 128) != 0) {
      const std::uint64_t bit =
          8 * static_cast<std::uint64_t>(inflater.next_in - data) - (inflater.data_type & 7);
      if ((inflater.data_type & 64) != 0) {
        end = bit;
      } else {
        finalHeader = bit;
      }
    }
  }
  if (inflater.avail_in != 0 || end == 0) return false;
  // The stored block's header (three zero bits) follows the end code, then
  // zeros to the byte's end.
  if (end % 8 != 0) data[end / 8] &= static_cast<std::uint8_t>((1u << (end % 8)) - 1);
  data[finalHeader / 8] &= static_cast<std::uint8_t>(~(1u << (finalHeader % 8)));
  const auto lengthsAt = static_cast<std::size_t>((end + 3 + 7) / 8);
  if (lengthsAt > *size) std::memset(data + *size, 0, lengthsAt - *size);
  const std::uint8_t lengths[4] = {0x00, 0x00, 0xff, 0xff};
  std::memcpy(data + lengthsAt, lengths, sizeof lengths);
  *size = lengthsAt + sizeof lengths;
  return true;
}

bool PngDeflater::Compressor::Run(const PngRowFormat &format, int level, Job *job) {
  try {
    if (deflater == nullptr) {
      deflater = libdeflate_alloc_compressor(level);
      if (deflater == nullptr) return false;
    }
    const std::size_t rowBytes = format.RowBytes();
    const std::size_t stride = rowBytes + 1;
    const std::size_t bpp = std::max<std::size_t>(
        1, static_cast<std::size_t>(format.channels) * static_cast<std::size_t>(format.depth) / 8);
    trials.resize(2 * rowBytes);
    if (job->firstFiltered == 0) zeros.assign(rowBytes, 0);
    // The filters libpng tries by default (none is always tried).
    const bool packed = format.palette || format.depth < 8;
    const bool above = format.height > 1;
    const bool left = format.width > 1;
    const bool filters[kFilterCount] = {true, !packed && left, !packed && above,
                                        !packed && above && left, !packed && above && left};
    // From the last row up, so that each row is filtered against the row
    // above before that one is overwritten by its own filtered bytes.
    std::uint8_t *slots = job->rows.data();
    for (std::uint32_t r = job->lastRow + 1; r-- > job->firstFiltered;) {
      std::uint8_t *slot = slots + static_cast<std::size_t>(r - job->firstRow) * stride;
      FilterRow(filters, r == 0 ? zeros.data() : slot + 1 - stride, slot + 1, rowBytes, bpp, slot);
    }
    const std::uint64_t base = static_cast<std::uint64_t>(job->firstRow) * stride;
    const std::uint8_t *piece = slots + (job->pieceStart - base);
    const auto pieceBytes = static_cast<std::size_t>(job->pieceEnd - job->pieceStart);
    job->adler = libdeflate_adler32(1, piece, pieceBytes);

    // Raw deflate: the zlib header and trailer are the whole stream's, not the piece's.
    const std::size_t header = job->index == 0 ? 2 : 0;
    const std::size_t bound = libdeflate_deflate_compress_bound(deflater, pieceBytes);
    ByteBuffer &out = job->out;
    out.Resize(0);
    out.Resize(header + bound + kJoinBytes + 4);  // and the trailer
    if (header != 0) {
      unsigned bits = 0x7800u | static_cast<unsigned>(HeaderLevelBits(level)) << 6;
      bits += 31 - bits % 31;
      out.Data()[0] = static_cast<std::uint8_t>(bits >> 8);
      out.Data()[1] = static_cast<std::uint8_t>(bits);
    }
    std::size_t size =
        libdeflate_deflate_compress(deflater, piece, pieceBytes, out.Data() + header, bound);
    if (size == 0) return false;  // within libdeflate's own bound: not expected
    if (!job->last && !Join(out.Data() + header, &size)) return false;
    out.Resize(header + size);
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

struct PngDeflater::Workers {
  std::mutex mutex;
  std::condition_variable work;  // a job queued, or stopping
  std::condition_variable done;  // a job done
  std::deque<Job *> queue;
  bool stopping = false;
  WorkerThreads threads;  // each serves the queue until stopping

  void Serve(const PngRowFormat &format, int level) {
    Compressor compressor;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      work.wait(lock, [this] { return stopping || !queue.empty(); });
      if (stopping) return;
      Job *job = queue.front();
      queue.pop_front();
      lock.unlock();
      const bool ok = compressor.Run(format, level, job);
      lock.lock();
      job->ok = ok;
      job->done = true;
      done.notify_all();
    }
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
      queue.clear();
    }
    work.notify_all();
    threads.Join();
  }
};

PngDeflater::PngDeflater() = default;

PngDeflater::~PngDeflater() {
  if (workers_) workers_->Stop();
}

std::size_t PngDeflater::SlotBytes(const PngRowFormat &format, int level, std::size_t pieceBytes) {
  // What libdeflate 1.14 touches of its compressor at most, measured on a
  // piece of noise, of flat rows, of a photo and of text-like repeats (the
  // most). It allocates 8.6 MiB at levels 10 to 12, 653 KiB at 2 to 9,
  // 198 KiB at 1; untouched pages cost nothing.
  std::size_t matcher = 6 * kMib;
  if (level < 10) matcher = 653 << 10;
  if (level < 2) matcher = 198 << 10;
  if (level < 1) matcher = 6 << 10;
  // The rows, one more above the piece and one cut at its end; the
  // compressed bytes within libdeflate's bound (5 bytes for each block of
  // at least 5000), the stream's header, trailer and join.
  const std::size_t stride = format.RowBytes() + 1;
  const std::size_t rows = pieceBytes + 2 * stride;
  const std::size_t compressed = pieceBytes + pieceBytes / 1000 + 64;
  return matcher + rows + compressed;
}

std::uint64_t PngDeflater::PieceCount() const {
  return std::max<std::uint64_t>(1, (totalBytes_ + options_.pieceBytes - 1) / options_.pieceBytes);
}

bool PngDeflater::Fail(const std::string &message) {
  failed_ = true;
  if (error_.empty()) error_ = message;
  return false;
}

bool PngDeflater::Start(const PngRowFormat &format, const PngDeflateOptions &options,
                        PngDeflateSink sink) {
  if (started_) return Fail("the encoder was started already");
  started_ = true;
  const int depth = format.depth;
  if (format.width == 0 || format.height == 0) return Fail("an image without pixels");
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) {
    return Fail("a bit depth other than 1, 2, 4, 8 or 16");
  }
  if (format.channels < 1 || format.channels > 4) return Fail("not 1 to 4 samples per pixel");
  if (options.level < 0 || options.level > kPngMaxLevel) {
    return Fail("a compression level outside 0..12");
  }
  if (options.pieceBytes < 1 || options.pieceBytes > kMaxPieceBytes) {
    return Fail("a piece size outside 1 byte..1 GiB");
  }
  if (options.memoryBytes < 1) return Fail("no memory for the encoder");
  if (!sink) return Fail("no sink");
  format_ = format;
  options_ = options;
  sink_ = std::move(sink);
  rowStride_ = static_cast<std::uint64_t>(format.RowBytes()) + 1;
  totalBytes_ = rowStride_ * format.height;

  unsigned threads = options.threads != 0 ? options.threads : DefaultThreadCount();
  const std::size_t slots = std::max<std::size_t>(
      1, options.memoryBytes / SlotBytes(format, options.level, options.pieceBytes));
  threads = static_cast<unsigned>(std::min<std::uint64_t>({threads, PieceCount(), slots}));
  try {
    if (threads > 1) {
      workers_ = std::make_unique<Workers>();
      Workers *workers = workers_.get();
      const PngRowFormat rowFormat = format_;
      const int level = options_.level;
      if (workers->threads.Start(
              threads, [workers, rowFormat, level] { workers->Serve(rowFormat, level); }) == 0) {
        workers_.reset();
      }
    }
    if (!workers_) compressor_ = std::make_unique<Compressor>();
  } catch (const std::bad_alloc &) {
    return Fail("out of memory");
  }
  threads_ = workers_ ? workers_->threads.Count() : 1;
  maxInFlight_ = kPiecesPerThread * threads_;
  return true;
}

void PngDeflater::OpenJobs(std::uint32_t row) {
  const std::uint64_t pieces = PieceCount();
  while (nextPiece_ < pieces) {
    const std::uint64_t start = nextPiece_ * options_.pieceBytes;
    const auto firstFiltered = static_cast<std::uint32_t>(start / rowStride_);
    // Filtering a row needs the one above it.
    const std::uint32_t firstRow = firstFiltered > 0 ? firstFiltered - 1 : 0;
    if (firstRow > row) return;
    std::unique_ptr<Job> job;
    if (!spare_.empty()) {
      job = std::move(spare_.back());
      spare_.pop_back();
    } else {
      job = std::make_unique<Job>();
    }
    job->index = nextPiece_;
    job->pieceStart = start;
    job->pieceEnd = std::min(start + options_.pieceBytes, totalBytes_);
    job->firstRow = firstRow;
    job->firstFiltered = firstFiltered;
    job->lastRow = static_cast<std::uint32_t>((job->pieceEnd - 1) / rowStride_);
    job->last = nextPiece_ + 1 == pieces;
    job->rows.resize(static_cast<std::size_t>(job->lastRow - firstRow + 1) * rowStride_);
    job->ok = false;
    job->done = false;
    open_.push_back(std::move(job));
    ++nextPiece_;
  }
}

bool PngDeflater::AddRows(const std::uint8_t *rows, std::uint32_t count) {
  if (failed_) return false;
  if (!started_) return Fail("the encoder was not started");
  if (count > format_.height - rowsTaken_) return Fail("more rows than the image's height");
  const std::size_t rowBytes = format_.RowBytes();
  try {
    for (std::uint32_t i = 0; i < count; ++i, ++rowsTaken_) {
      const std::uint32_t r = rowsTaken_;
      const std::uint8_t *row = rows + rowBytes * i;
      OpenJobs(r);
      // Rows at a cut go to both pieces: the second filters the row the cut
      // falls in, against the row above it.
      for (const std::unique_ptr<Job> &job : open_) {
        std::memcpy(job->rows.data() + (r - job->firstRow) * rowStride_ + 1, row, rowBytes);
      }
      while (!open_.empty() && open_.front()->lastRow == r) {
        std::unique_ptr<Job> job = std::move(open_.front());
        open_.pop_front();
        if (!Dispatch(std::move(job))) return false;
      }
    }
  } catch (const std::bad_alloc &) {
    return Fail("out of memory");
  }
  return true;
}

bool PngDeflater::Dispatch(std::unique_ptr<Job> job) {
  if (!workers_) {
    job->ok = compressor_->Run(format_, options_.level, job.get());
    const bool emitted = Emit(job.get());
    spare_.push_back(std::move(job));
    return emitted;
  }
  if (!EmitDone(maxInFlight_ - 1)) return false;
  Job *queued = job.get();
  inFlight_.push_back(std::move(job));
  {
    std::lock_guard<std::mutex> lock(workers_->mutex);
    workers_->queue.push_back(queued);
  }
  workers_->work.notify_one();
  return EmitDone(maxInFlight_);
}

// Hands out the pieces done at the head of the queue, waiting for as many
// as needed to leave at most `keep` in flight.
bool PngDeflater::EmitDone(std::size_t keep) {
  while (!inFlight_.empty()) {
    Job *job = inFlight_.front().get();
    {
      std::unique_lock<std::mutex> lock(workers_->mutex);
      if (!job->done) {
        if (inFlight_.size() <= keep) return true;
        workers_->done.wait(lock, [job] { return job->done; });
      }
    }
    if (!Emit(job)) return false;
    spare_.push_back(std::move(inFlight_.front()));
    inFlight_.pop_front();
  }
  return true;
}

bool PngDeflater::Emit(Job *job) {
  if (!job->ok) return Fail("out of memory");
  adler_ = static_cast<std::uint32_t>(
      adler32_combine(adler_, job->adler, static_cast<z_off_t>(job->pieceEnd - job->pieceStart)));
  ByteBuffer &out = job->out;
  if (job->last) {
    const std::size_t end = out.Size();
    out.Resize(end + 4);  // within the room the bound left
    for (int i = 0; i < 4; ++i) {
      out.Data()[end + i] = static_cast<std::uint8_t>(adler_ >> (24 - 8 * i));
    }
  }
  if (!sink_(out.Data(), out.Size())) {
    failed_ = true;
    return false;
  }
  return true;
}

bool PngDeflater::Finish() {
  if (failed_) return false;
  if (!started_) return Fail("the encoder was not started");
  if (rowsTaken_ != format_.height) return Fail("fewer rows than the image's height");
  try {
    if (workers_ && !EmitDone(0)) return false;
  } catch (const std::bad_alloc &) {
    return Fail("out of memory");
  }
  if (workers_) workers_->Stop();
  return true;
}

}  // namespace corvel::tool

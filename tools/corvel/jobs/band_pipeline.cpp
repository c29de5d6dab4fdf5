// One image from its input to its output, band by band.
#include "band_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "alpha_kind.h"

namespace corvel::tool {

namespace {

// Bands of about 4 MiB: large next to the cost of a hand-over, small next
// to the image. Three of them in flight let decoding run ahead of encoding.
constexpr std::size_t kBandBytes = std::size_t{4} << 20;
constexpr std::size_t kBandsInFlight = 3;

struct Band {
  std::vector<std::uint8_t> in;
  std::vector<std::uint8_t> out;
  std::uint32_t rows = 0;
};

// Bands handed from the reader thread to the writer, and back when written.
class BandQueue {
 public:
  // Blocks until a band is there or the queue is closed (then null).
  Band *Take(std::deque<Band *> *from) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !from->empty(); });
    if (closed_) return nullptr;
    Band *band = from->front();
    from->pop_front();
    return band;
  }
  void Give(std::deque<Band *> *to, Band *band) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      to->push_back(band);
    }
    changed_.notify_all();
  }
  void Close() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

  std::deque<Band *> empty;
  std::deque<Band *> full;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
};

bool SequentialBands(ImageReader *reader, ImageWriter *writer, const BandFunction &apply,
                     Band *band, std::uint32_t bandRows, const PipelineOptions &options,
                     bool *readFailed, std::string *readError, std::string *writeError) {
  const std::uint32_t height = reader->Header().height;
  for (std::uint32_t row = 0; row < height; row += band->rows) {
    band->rows = std::min(bandRows, height - row);
    if (!reader->ReadRows(band->in.data(), band->rows, readError) ||
        !apply(band->in.data(), band->out.data(), band->rows, readError)) {
      *readFailed = true;
      return true;
    }
    if (!writer->WriteRows(band->out.data(), band->rows, writeError)) return false;
    if (options.advanced) options.advanced(band->rows);
  }
  return true;
}

std::uint32_t BandRows(const ImageHeader &in, const ImageHeader &out) {
  const std::size_t widest = std::max<std::size_t>({in.RowBytes(), out.RowBytes(), 1});
  return static_cast<std::uint32_t>(std::clamp<std::size_t>(kBandBytes / widest, 1, in.height));
}

// The bands in flight, input and output rows.
std::uint64_t BandBytes(const ImageHeader &in, const ImageHeader &out) {
  return std::uint64_t{kBandsInFlight} * BandRows(in, out) * (in.RowBytes() + out.RowBytes());
}

// The rows of the reader's current page through apply into the writer;
// after the last page's rows the reader finishes.
bool ProcessPage(ImageReader *reader, ImageWriter *writer, const ImageHeader &in,
                 const ImageHeader &out, const BandFunction &apply, bool lastPage,
                 const PipelineOptions &options, std::string *error) {
  const std::uint32_t bandRows = BandRows(in, out);
  std::vector<Band> bands(kBandsInFlight);
  try {
    for (Band &band : bands) {
      band.in.resize(in.RowBytes() * bandRows);
      band.out.resize(out.RowBytes() * bandRows);
    }
  } catch (const std::bad_alloc &) {
    *error = InputName(in.source) + ": out of memory";
    return false;
  }
  if (options.started) options.started(in.height);

  bool written = true;
  BandQueue queue;
  for (Band &band : bands) queue.empty.push_back(&band);
  std::string readError;
  bool readFailed = false;
  const auto finish = [&] { return !lastPage || reader->Finish(&readError); };
  // The reader side: decode a band, adjust it, hand it over; an empty band
  // marks the end.
  const auto readBands = [&] {
    for (std::uint32_t row = 0;;) {
      Band *band = queue.Take(&queue.empty);
      if (band == nullptr) return;
      band->rows = std::min(bandRows, in.height - row);
      if (band->rows > 0 && (!reader->ReadRows(band->in.data(), band->rows, &readError) ||
                             !apply(band->in.data(), band->out.data(), band->rows, &readError))) {
        readFailed = true;
        band->rows = 0;
      }
      if (band->rows == 0 && !readFailed && !finish()) readFailed = true;
      row += band->rows;
      const bool last = band->rows == 0;
      queue.Give(&queue.full, band);
      if (last) return;
    }
  };
  std::thread readerThread;
  try {
    readerThread = std::thread(readBands);
  } catch (const std::system_error &) {
    // No second thread to be had: this one reads, adjusts and writes in turn.
    queue.Close();
    written = SequentialBands(reader, writer, apply, &bands[0], bandRows, options, &readFailed,
                              &readError, error);
    if (written && !readFailed && !finish()) readFailed = true;
  }
  while (readerThread.joinable()) {
    Band *band = queue.Take(&queue.full);
    if (band == nullptr || band->rows == 0) break;
    if (!writer->WriteRows(band->out.data(), band->rows, error)) {
      written = false;
      break;
    }
    if (options.advanced) options.advanced(band->rows);
    queue.Give(&queue.empty, band);
  }
  queue.Close();
  if (readerThread.joinable()) readerThread.join();
  if (!written) return false;
  if (readFailed) {
    *error = readError;
    return false;
  }
  return true;
}

}  // namespace

bool ProcessImage(const std::string &input, const std::string &output,
                  const PipelineOptions &options, const BandSetup &setup, std::string *error) {
  std::unique_ptr<ImageReader> reader = OpenImage(input, options.read, error);
  if (reader == nullptr) return false;
  const std::uint32_t pages = reader->Header().pages;
  OutputOptions write = options.write;
  if (options.formatFromInput) write.format = reader->Header().format;
  if (pages > 1 && !FormatHoldsPages(write.format)) {
    *error = InputName(input) + ": has " + std::to_string(pages) + " pages, and " +
             FormatName(write.format) + " holds one image (write TIFF to keep them all)";
    return false;
  }
  std::unique_ptr<ImageWriter> writer;
  MemoryReservation reservation;
  for (std::uint32_t page = 0; page < pages; ++page) {
    if (page > 0 && !reader->NextPage(error)) return false;
    const ImageHeader &in = reader->Header();
    ImageHeader out;
    BandFunction apply;
    if (!setup(in, &out, &apply, error)) {
      *error = InputName(input) + ": " + *error;
      return false;
    }
    if (!write.strip) DropUnfitProfile(output, write.format, &out, write.warn);
    if (out.associatedAlpha && !FormatHoldsAssociatedAlpha(write.format)) {
      out.associatedAlpha = false;
      apply = UnassociatingBand(std::move(apply), out);
    }
    // The page's memory is taken at once, before any of it is allocated, so
    // that files in parallel never hold more than the budget together. What
    // streams (bands, the encoder's pieces) is taken too, up to the whole
    // budget, but only what a format takes whole is a reason to refuse.
    const std::uint64_t need = in.workingBytes + WriterWorkingBytes(out, write);
    const std::uint64_t streaming = BandBytes(in, out) + WriterStreamingBytes(out, write);
    const std::uint64_t total = options.memory != nullptr ? options.memory->Total() : 0;
    if (options.memory != nullptr && need > total) {
      *error = InputName(input) + ": needs " + MemorySizeText(need) +
               " of memory at once (a whole image, a strip or a row of tiles), more than " +
               "--max-memory allows (" + MemorySizeText(total) + ")";
      return false;
    }
    // Within the whole budget, so this waits its turn and cannot fail.
    reservation.Take(options.memory, std::min(need + streaming, total));
    if (page == 0) {
      writer = CreateImageWriter(output, out, write, error);
      if (writer == nullptr) return false;
    } else {
      std::string reason;
      if (!FormatCanHold(write.format, out, &reason)) {
        *error = "cannot write " + OutputName(output) + ": " + reason;
        return false;
      }
      if (!writer->NextPage(out, error)) return false;
    }
    if (!ProcessPage(reader.get(), writer.get(), in, out, apply, page + 1 == pages, options,
                     error)) {
      return false;
    }
  }
  return writer->Finish(error);
}

}  // namespace corvel::tool

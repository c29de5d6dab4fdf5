// The table lookup over the samples of a strided array.
#include "apply_table.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "jobs/tone_job.h"

namespace corvel::python {
namespace {

struct Axis {
  std::ptrdiff_t size;
  std::ptrdiff_t srcStride;
  std::ptrdiff_t dstStride;
};

// The axes of a pair of same-shaped arrays with length-1 axes dropped and
// neighbours merged where both arrays step evenly across them, so that a
// contiguous array is a single run however many axes it has.
std::vector<Axis> MergedAxes(const Strided &src, const Strided &dst) {
  std::vector<Axis> axes;
  for (std::size_t i = 0; i < src.shape.size(); ++i) {
    if (src.shape[i] == 0) return {{0, 0, 0}};
    if (src.shape[i] == 1) continue;
    const Axis axis{src.shape[i], src.strides[i], dst.strides[i]};
    if (!axes.empty()) {
      Axis &outer = axes.back();
      if (outer.srcStride == axis.size * axis.srcStride &&
          outer.dstStride == axis.size * axis.dstStride) {
        outer = {outer.size * axis.size, axis.srcStride, axis.dstStride};
        continue;
      }
    }
    axes.push_back(axis);
  }
  if (axes.empty()) axes.push_back({1, 0, 0});
  return axes;
}

// Calls run(srcRow, dstRow, count, srcStride, dstStride) for every run of
// the innermost axis, in C order.
template <class Run>
void ForEachRun(const Strided &src, const Strided &dst, Run run) {
  const std::vector<Axis> axes = MergedAxes(src, dst);
  const Axis inner = axes.back();
  if (inner.size == 0) return;
  const std::size_t outerCount = axes.size() - 1;
  std::vector<std::ptrdiff_t> index(outerCount, 0);
  const unsigned char *s = src.data;
  unsigned char *d = dst.data;
  for (;;) {
    run(s, d, inner.size, inner.srcStride, inner.dstStride);
    // Odometer over the outer axes, last axis fastest.
    std::size_t k = outerCount;
    for (;;) {
      if (k == 0) return;
      --k;
      s += axes[k].srcStride;
      d += axes[k].dstStride;
      if (++index[k] < axes[k].size) break;
      s -= axes[k].size * axes[k].srcStride;
      d -= axes[k].size * axes[k].dstStride;
      index[k] = 0;
    }
  }
}

// Samples are read and written through memcpy: a uint16 view may stand at an
// odd address.
template <class T>
T Load(const unsigned char *p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <class T>
void Store(unsigned char *p, T value) {
  std::memcpy(p, &value, sizeof value);
}

template <class In, class Out>
void LookupRun(const unsigned char *s, unsigned char *d, std::ptrdiff_t count,
               std::ptrdiff_t srcStride, std::ptrdiff_t dstStride, const Out *table) {
  if (srcStride == sizeof(In) && dstStride == sizeof(Out)) {
    // The contiguous case, unrolled: the loads of one group do not wait on
    // the stores of the previous one.
    std::ptrdiff_t i = 0;
    for (; i + 8 <= count; i += 8) {
      Out v[8];
      for (int k = 0; k < 8; ++k) v[k] = table[Load<In>(s + (i + k) * sizeof(In))];
      std::memcpy(d + i * sizeof(Out), v, sizeof v);
    }
    for (; i < count; ++i) Store<Out>(d + i * sizeof(Out), table[Load<In>(s + i * sizeof(In))]);
    return;
  }
  for (std::ptrdiff_t i = 0; i < count; ++i) {
    Store<Out>(d + i * dstStride, table[Load<In>(s + i * srcStride)]);
  }
}

// Alpha changes depth as the tone job changes it.
template <class In, class Out>
void AlphaRun(const unsigned char *s, unsigned char *d, std::ptrdiff_t count,
              std::ptrdiff_t srcStride, std::ptrdiff_t dstStride) {
  constexpr int kInDepth = 8 * sizeof(In), kOutDepth = 8 * sizeof(Out);
  for (std::ptrdiff_t i = 0; i < count; ++i) {
    const std::uint32_t alpha = Load<In>(s + i * srcStride);
    Store<Out>(d + i * dstStride,
               static_cast<Out>(corvel::tool::ConvertAlpha(alpha, kInDepth, kOutDepth)));
  }
}

template <class In, class Out>
void Apply(const Strided &src, const Strided &dst, const std::uint16_t *table,
           std::size_t tableSize, Alpha alpha) {
  // One entry for every value of In; the caller has checked that samples
  // beyond tableSize do not occur and that every entry fits Out.
  std::vector<Out> full(std::size_t{1} << (8 * sizeof(In)), 0);
  const std::size_t used = std::min(tableSize, full.size());
  for (std::size_t i = 0; i < used; ++i) full[i] = static_cast<Out>(table[i]);

  Strided colour = src, colourOut = dst;
  if (alpha == Alpha::Kept) {
    // The colour channels, then the last channel on its own.
    colour.shape.back() -= 1;
    colourOut.shape.back() -= 1;
    Strided kept = src, keptOut = dst;
    const std::ptrdiff_t last = src.shape.back() - 1;
    kept.data += last * src.strides.back();
    keptOut.data += last * dst.strides.back();
    kept.shape.pop_back();
    kept.strides.pop_back();
    keptOut.shape.pop_back();
    keptOut.strides.pop_back();
    ForEachRun(kept, keptOut, AlphaRun<In, Out>);
  }
  const Out *lookup = full.data();
  ForEachRun(
      colour, colourOut,
      [lookup](const unsigned char *s, unsigned char *d, std::ptrdiff_t count, std::ptrdiff_t ss,
               std::ptrdiff_t ds) { LookupRun<In, Out>(s, d, count, ss, ds, lookup); });
}

}  // namespace

void ApplyTable(const Strided &src, int srcBytes, const Strided &dst, int dstBytes,
                const std::uint16_t *table, std::size_t tableSize, Alpha alpha) {
  if (srcBytes == 1 && dstBytes == 1)
    Apply<std::uint8_t, std::uint8_t>(src, dst, table, tableSize, alpha);
  if (srcBytes == 1 && dstBytes == 2)
    Apply<std::uint8_t, std::uint16_t>(src, dst, table, tableSize, alpha);
  if (srcBytes == 2 && dstBytes == 1)
    Apply<std::uint16_t, std::uint8_t>(src, dst, table, tableSize, alpha);
  if (srcBytes == 2 && dstBytes == 2)
    Apply<std::uint16_t, std::uint16_t>(src, dst, table, tableSize, alpha);
}

std::uint32_t LargestSample(const Strided &src, int srcBytes) {
  std::uint32_t largest = 0;
  ForEachRun(src, src,
             [&largest, srcBytes](const unsigned char *s, unsigned char *, std::ptrdiff_t count,
                                  std::ptrdiff_t stride, std::ptrdiff_t) {
               for (std::ptrdiff_t i = 0; i < count; ++i) {
                 const std::uint32_t v = srcBytes == 1 ? Load<std::uint8_t>(s + i * stride)
                                                       : Load<std::uint16_t>(s + i * stride);
                 largest = std::max(largest, v);
               }
             });
  return largest;
}

}  // namespace corvel::python

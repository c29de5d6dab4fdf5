// Two vectors in every operation of power_batch_template.h: V and I made of
// two native registers each (the primitives of namespace native, which the
// including file defines), so that the instruction stream carries two
// independent chains side by side. The first phase is one long chain of
// dependent operations; one chain alone leaves the arithmetic units idle.
// Included inside the kernel file's anonymous namespace. Not a header of
// its own: no include guard.

struct V {
  native::V part[2];
};
struct I {
  native::I part[2];
};
constexpr int kLanes = 2 * native::kLanes;

template <native::V (*Operation)(native::V, native::V)>
inline V Each(V a, V b) {
  return {{Operation(a.part[0], b.part[0]), Operation(a.part[1], b.part[1])}};
}
template <native::I (*Operation)(native::I, native::I)>
inline I Each(I a, I b) {
  return {{Operation(a.part[0], b.part[0]), Operation(a.part[1], b.part[1])}};
}

inline V Load(const double *p) { return {{native::Load(p), native::Load(p + native::kLanes)}}; }
inline void Store(double *p, V a) {
  native::Store(p, a.part[0]);
  native::Store(p + native::kLanes, a.part[1]);
}
inline V Broadcast(double a) {
  const native::V b = native::Broadcast(a);
  return {{b, b}};
}
inline V Add(V a, V b) { return Each<native::Add>(a, b); }
inline V Sub(V a, V b) { return Each<native::Sub>(a, b); }
inline V Mul(V a, V b) { return Each<native::Mul>(a, b); }
inline V And(V a, V b) { return Each<native::And>(a, b); }
inline V Abs(V a) { return {{native::Abs(a.part[0]), native::Abs(a.part[1])}}; }
inline V CmpGe(V a, V b) { return Each<native::CmpGe>(a, b); }
inline V CmpLe(V a, V b) { return Each<native::CmpLe>(a, b); }
inline V CmpEq(V a, V b) { return Each<native::CmpEq>(a, b); }
inline V CmpNeq(V a, V b) { return Each<native::CmpNeq>(a, b); }
inline V Blend(V mask, V a, V b) {
  return {{native::Blend(mask.part[0], a.part[0], b.part[0]),
           native::Blend(mask.part[1], a.part[1], b.part[1])}};
}
inline int MoveMask(V mask) {
  return native::MoveMask(mask.part[0]) | native::MoveMask(mask.part[1]) << native::kLanes;
}
#ifdef CORVEL_POWER_BATCH_FMA
inline V MulSubFused(V a, V b, V c) {
  return {{native::MulSubFused(a.part[0], b.part[0], c.part[0]),
           native::MulSubFused(a.part[1], b.part[1], c.part[1])}};
}
#endif

inline I AsBits(V a) { return {{native::AsBits(a.part[0]), native::AsBits(a.part[1])}}; }
inline V AsDouble(I a) { return {{native::AsDouble(a.part[0]), native::AsDouble(a.part[1])}}; }
inline I Broadcast64(std::uint64_t a) {
  const native::I b = native::Broadcast64(a);
  return {{b, b}};
}
inline I And64(I a, I b) { return Each<native::And64>(a, b); }
inline I AndNot64(I a, I b) { return Each<native::AndNot64>(a, b); }
inline I Or64(I a, I b) { return Each<native::Or64>(a, b); }
inline I Add64(I a, I b) { return Each<native::Add64>(a, b); }
inline I Sub64(I a, I b) { return Each<native::Sub64>(a, b); }
template <int N>
inline I ShiftRight64(I a) {
  return {{native::ShiftRight64<N>(a.part[0]), native::ShiftRight64<N>(a.part[1])}};
}
template <int N>
inline I ShiftLeft64(I a) {
  return {{native::ShiftLeft64<N>(a.part[0]), native::ShiftLeft64<N>(a.part[1])}};
}

inline void GatherLogPoints(I index, V *inverse, V *logHigh, V *logLow) {
  for (int part = 0; part < 2; ++part) {
    native::GatherLogPoints(index.part[part], &inverse->part[part], &logHigh->part[part],
                            &logLow->part[part]);
  }
}
inline void GatherExp2Points(I index, V *high, V *low) {
  for (int part = 0; part < 2; ++part) {
    native::GatherExp2Points(index.part[part], &high->part[part], &low->part[part]);
  }
}

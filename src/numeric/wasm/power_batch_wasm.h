// The wasm SIMD128 kernel of the power batch: PowerBatch's contract and
// Power's bits, several bases at a time.
#ifndef CORVEL_NUMERIC_WASM_POWER_BATCH_WASM_H
#define CORVEL_NUMERIC_WASM_POWER_BATCH_WASM_H

#include <cstddef>

namespace corvel {

// Four bases at a time (two vectors of two). Needs an engine with wasm
// SIMD128: a module built with it does not load elsewhere, so the build for
// engines without SIMD leaves this kernel out.
void PowerBatchSimd128(const double *bases, std::size_t count, double exponent, double *results);

}  // namespace corvel

#endif

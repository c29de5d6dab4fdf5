// The x86 kernels of the power batch: PowerBatch's contract and Power's bits,
// several bases at a time.
#ifndef CORVEL_NUMERIC_X86_POWER_BATCH_X86_H
#define CORVEL_NUMERIC_X86_POWER_BATCH_X86_H

#include <cstddef>

namespace corvel {

// Four bases at a time (two registers of two); needs SSE2.
void PowerBatchSse2(const double *bases, std::size_t count, double exponent, double *results);

// Eight bases at a time (two registers of four); needs AVX2 and an OS that
// saves its registers.
void PowerBatchAvx2(const double *bases, std::size_t count, double exponent, double *results);

// As PowerBatchAvx2, its exact products by fused multiply-adds; needs FMA too.
void PowerBatchAvx2Fma(const double *bases, std::size_t count, double exponent, double *results);

}  // namespace corvel

#endif

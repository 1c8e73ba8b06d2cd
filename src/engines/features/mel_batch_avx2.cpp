// The wide feature loops for AVX2 and FMA (compiled with -mavx2 -mfma).
#include "engines/features/mel_batch.h"

#if MURMEX_MEL_BATCH_X86
#define MURMEX_MEL_LANES 8
#define MURMEX_MEL_ENTRY rows_avx2
#include "engines/features/mel_batch_kernel.h"
#endif

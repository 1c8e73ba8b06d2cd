// The wide feature loops for AVX-512F (compiled with -mavx512f).
#include "engines/features/mel_batch.h"

#if MURMEX_MEL_BATCH_X86
#define MURMEX_MEL_LANES 16
#define MURMEX_MEL_ENTRY rows_avx512
#include "engines/features/mel_batch_kernel.h"
#endif

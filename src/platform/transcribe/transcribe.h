/* The C interface of the imported speech library that runs GGUF models
 * (transcribe.dll on Windows, libtranscribe.so here), as this program calls it.
 *
 * The library is loaded at run time by path and never linked against: the
 * program resolves these functions by name. Records that cross the boundary
 * are wire formats: every size and offset below is fixed and checked.
 *
 * Record convention: the caller reserves the record at its full size, zero-fills
 * it and hands it to the matching *_init function, which owns the leading bytes
 * (8 bytes; 16 for extension records) and fills in the library's defaults. The
 * caller then sets the fields it fills, or passes the record to a getter and
 * copies the fields out at once. A record whose leading bytes do not match the
 * library's layout is refused with TRANSCRIBE_STATUS_ABI_MISMATCH.
 *
 * Texts are NUL-terminated UTF-8 (not trusted to be valid). Texts handed out by
 * the library stay owned by it and live until the next call on the same object.
 * Integers are little-endian, pointers 64-bit, floats 32-bit IEEE.
 */
#ifndef MURMEX_PLATFORM_TRANSCRIBE_TRANSCRIBE_H
#define MURMEX_PLATFORM_TRANSCRIBE_TRANSCRIBE_H

#include <stddef.h>
#include <stdint.h>

#if defined(TRANSCRIBE_BUILDING_LIBRARY)
#if defined(_WIN32)
#define TRANSCRIBE_API __declspec(dllexport)
#else
#define TRANSCRIBE_API __attribute__((visibility("default")))
#endif
#else
#define TRANSCRIBE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- status codes ------------------------------------------------------- */

/* A status is a signed 32-bit integer; 0 is success. Values above 18 may come
 * from newer libraries and must be handled as unknown failures. */
typedef int32_t transcribe_status;

enum {
  TRANSCRIBE_STATUS_OK = 0,
  TRANSCRIBE_STATUS_INVALID_ARGUMENT = 1,
  TRANSCRIBE_STATUS_NOT_IMPLEMENTED = 2,
  TRANSCRIBE_STATUS_FILE_NOT_FOUND = 3,
  TRANSCRIBE_STATUS_LOAD_FAILED = 4,
  TRANSCRIBE_STATUS_UNSUPPORTED_ARCHITECTURE = 5,
  TRANSCRIBE_STATUS_CORRUPT_MODEL = 6,
  TRANSCRIBE_STATUS_OUT_OF_MEMORY = 7,
  TRANSCRIBE_STATUS_BACKEND = 8,
  TRANSCRIBE_STATUS_INVALID_STATE = 9,
  TRANSCRIBE_STATUS_UNSUPPORTED_LANGUAGE = 10,
  TRANSCRIBE_STATUS_UNSUPPORTED_TASK = 11,
  TRANSCRIBE_STATUS_UNSUPPORTED_GEOMETRY = 12,
  TRANSCRIBE_STATUS_ABORTED = 13,
  TRANSCRIBE_STATUS_ABI_MISMATCH = 14,
  TRANSCRIBE_STATUS_UNSUPPORTED_EXTENSION = 15,
  TRANSCRIBE_STATUS_UNSUPPORTED_STREAMING = 16,
  TRANSCRIBE_STATUS_INPUT_TOO_LONG = 17,
  TRANSCRIBE_STATUS_TRUNCATED = 18,
  TRANSCRIBE_STATUS_LAST_KNOWN = 18
};

/* ---- back ends ---------------------------------------------------------- */

enum {
  TRANSCRIBE_BACKEND_AUTO = 0, /* the library chooses */
  TRANSCRIBE_BACKEND_CPU = 1,
  TRANSCRIBE_BACKEND_METAL = 2,
  TRANSCRIBE_BACKEND_VULKAN = 3,
  TRANSCRIBE_BACKEND_ANY_GPU = 4,
  TRANSCRIBE_BACKEND_CUDA = 5
};

/* transcribe_model_supports: the model accepts an initial prompt. */
enum { TRANSCRIBE_FEATURE_INITIAL_PROMPT = 0 };

/* transcribe_model_accepts_ext_kind: version of the extension-kind query and
 * the four-character code of the buffered Parakeet stream extension ("PKBS",
 * packed little-endian). */
enum { TRANSCRIBE_EXT_QUERY_VERSION = 1 };
#define TRANSCRIBE_EXT_PARAKEET_BUFFERED UINT32_C(1396853584)

/* run parameters: task */
enum { TRANSCRIBE_TASK_TRANSCRIBE = 0, TRANSCRIBE_TASK_TRANSLATE = 1 };

/* ---- opaque handles ----------------------------------------------------- */

typedef struct transcribe_model transcribe_model;
typedef struct transcribe_session transcribe_session;

/* ---- records ------------------------------------------------------------ */

/* One compute device (64 bytes). */
typedef struct transcribe_backend_device {
  uint8_t init_owned[8];
  const char* name;        /* NULL reads as empty */
  const char* description; /* NULL reads as empty */
  const char* kind;        /* back end in lower case: "cpu", "cuda", "metal", "vulkan", "accel", ... */
  const char* identifier;  /* NULL or empty: none */
  uint64_t total_memory;   /* bytes */
  uint64_t other_memory;   /* bytes */
  uint32_t device_type;    /* 0 to 3; larger values mean "other" */
  uint32_t reserved;
} transcribe_backend_device;

/* What a loaded model can do (56 bytes). */
typedef struct transcribe_capabilities {
  uint8_t init_owned[8];
  uint32_t value_8;
  int32_t n_languages;
  const char* const* languages; /* n_languages entries; an entry may be NULL */
  uint32_t value_24;
  uint8_t supports_language_detect;
  uint8_t supports_translate;
  uint8_t supports_streaming;
  uint8_t value_31;
  uint64_t value_32;
  int32_t n_second_list;
  uint8_t padding_44[4];
  const char* const* second_list;
} transcribe_capabilities;

/* Parameters of a model load (16 bytes). */
typedef struct transcribe_model_load_params {
  uint8_t init_owned[8];
  uint32_t backend;          /* TRANSCRIBE_BACKEND_* */
  uint32_t gpu_device_index; /* index of a compute device; 0 when none was chosen */
} transcribe_model_load_params;

/* Parameters of a session (24 bytes); the program sets both fields to zero. */
typedef struct transcribe_session_params {
  uint8_t init_owned[8];
  uint64_t value_8;
  uint32_t value_16;
  uint8_t init_20[4];
} transcribe_session_params;

/* Whisper extension of the run parameters (80 bytes). Everything but the
 * initial prompt keeps the values the init call set. */
typedef struct transcribe_whisper_run_ext {
  uint8_t init_owned[16];
  const char* initial_prompt; /* NULL: none */
  uint8_t init_24[20];
  uint8_t flag_44;
  uint8_t init_45[3];
  int32_t int_48;
  float float_52;
  float float_56;
  float float_60;
  float float_64;
  float float_68;
  int32_t int_72;
  float float_76;
} transcribe_whisper_run_ext;

/* Parameters of one run or stream (64 bytes). */
typedef struct transcribe_run_params {
  uint8_t init_owned[8];
  uint32_t task;                     /* TRANSCRIBE_TASK_* */
  uint32_t value_12;                 /* the program writes 1 */
  uint32_t value_16;                 /* the program writes 0 */
  uint32_t value_20;                 /* the program writes 0 */
  const char* language;              /* NULL: detect */
  const char* target_language;       /* NULL: none */
  uint8_t byte_40;                   /* the program writes 0 */
  uint8_t init_41[7];
  const transcribe_whisper_run_ext* whisper; /* NULL: no extension */
  uint32_t value_56;                 /* the program writes 0xFFFFFFFF */
  uint8_t init_60[4];
} transcribe_run_params;

/* Result records: numeric blocks whose meaning is the library's, copied as they are. */
typedef struct transcribe_segment { /* 48 bytes */
  uint8_t init_owned[8];
  uint8_t numbers[32];
  const char* text;
} transcribe_segment;

typedef struct transcribe_word { /* 48 bytes */
  uint8_t init_owned[8];
  uint8_t numbers_a[16];
  uint8_t numbers_b[8];
  uint32_t value;
  uint8_t padding_36[4];
  const char* text;
} transcribe_word;

typedef struct transcribe_token { /* 48 bytes */
  uint8_t init_owned[8];
  uint32_t id;
  float value;
  uint8_t numbers_a[16];
  uint8_t numbers_b[8];
  const char* text;
} transcribe_token;

typedef struct transcribe_timings { /* 24 bytes */
  uint8_t init_owned[8];
  uint8_t numbers[16];
} transcribe_timings;

/* Stream extensions: leading 16 bytes owned by their init calls. An optional
 * field the caller does not set keeps the init call's value. */
typedef struct transcribe_parakeet_stream_ext { /* 24 bytes */
  uint8_t init_owned[16];
  uint32_t value_16;
  uint8_t init_20[4];
} transcribe_parakeet_stream_ext;

typedef struct transcribe_parakeet_buffered_stream_ext { /* 32 bytes */
  uint8_t init_owned[16];
  uint32_t value_16;
  uint32_t chunk;
  uint32_t lookahead;
  uint8_t init_28[4];
} transcribe_parakeet_buffered_stream_ext;

typedef struct transcribe_moonshine_streaming_stream_ext { /* 24 bytes */
  uint8_t init_owned[16];
  uint32_t value_16;
  uint8_t init_20[4];
} transcribe_moonshine_streaming_stream_ext;

typedef struct transcribe_voxtral_realtime_stream_ext { /* 24 bytes */
  uint8_t init_owned[16];
  uint32_t value_16;
  uint32_t value_20;
} transcribe_voxtral_realtime_stream_ext;

/* Parameters of a stream (24 bytes). */
typedef struct transcribe_stream_params {
  uint8_t init_owned[8];
  const void* extension; /* one of the extension records, or NULL */
  uint32_t value_16;
  uint32_t value_20;
} transcribe_stream_params;

/* What a feed or a finalize reports (48 bytes). */
typedef struct transcribe_stream_update {
  uint8_t init_owned[8];
  uint8_t bytes_8[2];
  uint8_t padding_10[2];
  uint32_t revision;
  uint64_t input_received_ms;
  uint64_t committed_audio_ms;
  uint64_t buffered_ms;
  uint8_t first_changed;
  uint8_t second_changed;
  uint8_t padding_42[6];
} transcribe_stream_update;

/* The texts of a stream's current state (64 bytes). */
typedef struct transcribe_stream_text {
  uint8_t init_owned[8];
  const char* first;
  uint64_t slot_16;
  const char* committed;
  uint64_t slot_32;
  const char* tentative;
  uint64_t slot_48;
  uint64_t slot_56;
} transcribe_stream_text;

/* ---- functions ---------------------------------------------------------- */

typedef void (*transcribe_log_callback)(uint32_t level, const char* text, void* user_data);

TRANSCRIBE_API const char* transcribe_status_string(transcribe_status status);
TRANSCRIBE_API const char* transcribe_version(void);
/* The callback gets a level (1 to 5) and the line; it may be called from any thread. */
TRANSCRIBE_API void transcribe_log_set(transcribe_log_callback callback, void* user_data);
TRANSCRIBE_API transcribe_status transcribe_init_backends_default(void);
TRANSCRIBE_API int32_t transcribe_backend_device_count(void);
TRANSCRIBE_API void transcribe_backend_device_init(transcribe_backend_device* device);
TRANSCRIBE_API transcribe_status transcribe_get_backend_device(uint32_t index, transcribe_backend_device* device);
TRANSCRIBE_API uint8_t transcribe_backend_available(uint32_t backend);

TRANSCRIBE_API void transcribe_model_load_params_init(transcribe_model_load_params* params);
TRANSCRIBE_API transcribe_status transcribe_model_load_file(const char* path,
                                                            const transcribe_model_load_params* params,
                                                            transcribe_model** model);
TRANSCRIBE_API void transcribe_model_free(transcribe_model* model);
TRANSCRIBE_API const char* transcribe_model_backend(const transcribe_model* model);
TRANSCRIBE_API const char* transcribe_model_arch_string(const transcribe_model* model);
TRANSCRIBE_API const char* transcribe_model_variant_string(const transcribe_model* model);
TRANSCRIBE_API uint8_t transcribe_model_supports(const transcribe_model* model, uint32_t feature);
TRANSCRIBE_API uint8_t transcribe_model_accepts_ext_kind(const transcribe_model* model, uint32_t version,
                                                         uint32_t code);
TRANSCRIBE_API void transcribe_capabilities_init(transcribe_capabilities* capabilities);
TRANSCRIBE_API transcribe_status transcribe_model_get_capabilities(const transcribe_model* model,
                                                                   transcribe_capabilities* capabilities);

TRANSCRIBE_API void transcribe_session_params_init(transcribe_session_params* params);
TRANSCRIBE_API transcribe_status transcribe_session_init(transcribe_model* model,
                                                         const transcribe_session_params* params,
                                                         transcribe_session** session);
TRANSCRIBE_API void transcribe_session_free(transcribe_session* session);

TRANSCRIBE_API void transcribe_run_params_init(transcribe_run_params* params);
TRANSCRIBE_API void transcribe_whisper_run_ext_init(transcribe_whisper_run_ext* ext);
TRANSCRIBE_API transcribe_status transcribe_run(transcribe_session* session, const float* samples, int32_t n_samples,
                                                const transcribe_run_params* params);
TRANSCRIBE_API int32_t transcribe_n_segments(const transcribe_session* session);
TRANSCRIBE_API int32_t transcribe_n_words(const transcribe_session* session);
TRANSCRIBE_API int32_t transcribe_n_tokens(const transcribe_session* session);
TRANSCRIBE_API const char* transcribe_full_text(const transcribe_session* session);
TRANSCRIBE_API const char* transcribe_detected_language(const transcribe_session* session);
TRANSCRIBE_API uint32_t transcribe_returned_timestamp_kind(const transcribe_session* session);
TRANSCRIBE_API void transcribe_segment_init(transcribe_segment* segment);
TRANSCRIBE_API transcribe_status transcribe_get_segment(const transcribe_session* session, uint32_t index,
                                                        transcribe_segment* segment);
TRANSCRIBE_API void transcribe_word_init(transcribe_word* word);
TRANSCRIBE_API transcribe_status transcribe_get_word(const transcribe_session* session, uint32_t index,
                                                     transcribe_word* word);
TRANSCRIBE_API void transcribe_token_init(transcribe_token* token);
TRANSCRIBE_API transcribe_status transcribe_get_token(const transcribe_session* session, uint32_t index,
                                                      transcribe_token* token);
TRANSCRIBE_API void transcribe_timings_init(transcribe_timings* timings);
TRANSCRIBE_API transcribe_status transcribe_get_timings(const transcribe_session* session, transcribe_timings* timings);

TRANSCRIBE_API void transcribe_stream_params_init(transcribe_stream_params* params);
TRANSCRIBE_API void transcribe_parakeet_stream_ext_init(transcribe_parakeet_stream_ext* ext);
TRANSCRIBE_API void transcribe_parakeet_buffered_stream_ext_init(transcribe_parakeet_buffered_stream_ext* ext);
TRANSCRIBE_API void transcribe_moonshine_streaming_stream_ext_init(transcribe_moonshine_streaming_stream_ext* ext);
TRANSCRIBE_API void transcribe_voxtral_realtime_stream_ext_init(transcribe_voxtral_realtime_stream_ext* ext);
TRANSCRIBE_API transcribe_status transcribe_stream_begin(transcribe_session* session, const transcribe_run_params* run,
                                                         const transcribe_stream_params* params);
TRANSCRIBE_API void transcribe_stream_update_init(transcribe_stream_update* update);
TRANSCRIBE_API transcribe_status transcribe_stream_feed(transcribe_session* session, const float* samples,
                                                        int32_t n_samples, transcribe_stream_update* update);
TRANSCRIBE_API void transcribe_stream_text_init(transcribe_stream_text* text);
TRANSCRIBE_API transcribe_status transcribe_stream_get_text(transcribe_session* session, transcribe_stream_text* text);
TRANSCRIBE_API transcribe_status transcribe_stream_finalize(transcribe_session* session,
                                                            transcribe_stream_update* update);
TRANSCRIBE_API void transcribe_stream_reset(transcribe_session* session);

#ifdef __cplusplus
}  /* extern "C" */
#endif

/* ---- layout checks ------------------------------------------------------ */

#ifdef __cplusplus
#define TRANSCRIBE_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define TRANSCRIBE_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif
#define TRANSCRIBE_CHECK_SIZE(type, size) TRANSCRIBE_STATIC_ASSERT(sizeof(type) == (size), #type " size")
#define TRANSCRIBE_CHECK_FIELD(type, field, offset, size)                                                  \
  TRANSCRIBE_STATIC_ASSERT(offsetof(type, field) == (offset) && sizeof(((type*)0)->field) == (size), \
                           #type "." #field " layout")

TRANSCRIBE_STATIC_ASSERT(sizeof(void*) == 8, "64-bit pointers");
TRANSCRIBE_STATIC_ASSERT(sizeof(float) == 4, "32-bit floats");

TRANSCRIBE_CHECK_SIZE(transcribe_backend_device, 64);
TRANSCRIBE_CHECK_FIELD(transcribe_backend_device, init_owned, 0, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_backend_device, name, 8, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_backend_device, description, 16, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_backend_device, kind, 24, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_backend_device, identifier, 32, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_backend_device, total_memory, 40, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_backend_device, other_memory, 48, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_backend_device, device_type, 56, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_backend_device, reserved, 60, 4);

TRANSCRIBE_CHECK_SIZE(transcribe_capabilities, 56);
TRANSCRIBE_CHECK_FIELD(transcribe_capabilities, init_owned, 0, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_capabilities, value_8, 8, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_capabilities, n_languages, 12, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_capabilities, languages, 16, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_capabilities, value_24, 24, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_capabilities, supports_language_detect, 28, 1);
TRANSCRIBE_CHECK_FIELD(transcribe_capabilities, supports_translate, 29, 1);
TRANSCRIBE_CHECK_FIELD(transcribe_capabilities, supports_streaming, 30, 1);
TRANSCRIBE_CHECK_FIELD(transcribe_capabilities, value_31, 31, 1);
TRANSCRIBE_CHECK_FIELD(transcribe_capabilities, value_32, 32, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_capabilities, n_second_list, 40, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_capabilities, second_list, 48, 8);

TRANSCRIBE_CHECK_SIZE(transcribe_model_load_params, 16);
TRANSCRIBE_CHECK_FIELD(transcribe_model_load_params, init_owned, 0, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_model_load_params, backend, 8, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_model_load_params, gpu_device_index, 12, 4);

TRANSCRIBE_CHECK_SIZE(transcribe_session_params, 24);
TRANSCRIBE_CHECK_FIELD(transcribe_session_params, init_owned, 0, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_session_params, value_8, 8, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_session_params, value_16, 16, 4);

TRANSCRIBE_CHECK_SIZE(transcribe_whisper_run_ext, 80);
TRANSCRIBE_CHECK_FIELD(transcribe_whisper_run_ext, init_owned, 0, 16);
TRANSCRIBE_CHECK_FIELD(transcribe_whisper_run_ext, initial_prompt, 16, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_whisper_run_ext, flag_44, 44, 1);
TRANSCRIBE_CHECK_FIELD(transcribe_whisper_run_ext, int_48, 48, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_whisper_run_ext, float_52, 52, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_whisper_run_ext, float_56, 56, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_whisper_run_ext, float_60, 60, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_whisper_run_ext, float_64, 64, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_whisper_run_ext, float_68, 68, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_whisper_run_ext, int_72, 72, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_whisper_run_ext, float_76, 76, 4);

TRANSCRIBE_CHECK_SIZE(transcribe_run_params, 64);
TRANSCRIBE_CHECK_FIELD(transcribe_run_params, init_owned, 0, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_run_params, task, 8, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_run_params, value_12, 12, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_run_params, value_16, 16, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_run_params, value_20, 20, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_run_params, language, 24, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_run_params, target_language, 32, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_run_params, byte_40, 40, 1);
TRANSCRIBE_CHECK_FIELD(transcribe_run_params, init_41, 41, 7);
TRANSCRIBE_CHECK_FIELD(transcribe_run_params, whisper, 48, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_run_params, value_56, 56, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_run_params, init_60, 60, 4);

TRANSCRIBE_CHECK_SIZE(transcribe_segment, 48);
TRANSCRIBE_CHECK_FIELD(transcribe_segment, numbers, 8, 32);
TRANSCRIBE_CHECK_FIELD(transcribe_segment, text, 40, 8);

TRANSCRIBE_CHECK_SIZE(transcribe_word, 48);
TRANSCRIBE_CHECK_FIELD(transcribe_word, numbers_a, 8, 16);
TRANSCRIBE_CHECK_FIELD(transcribe_word, numbers_b, 24, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_word, value, 32, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_word, text, 40, 8);

TRANSCRIBE_CHECK_SIZE(transcribe_token, 48);
TRANSCRIBE_CHECK_FIELD(transcribe_token, id, 8, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_token, value, 12, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_token, numbers_a, 16, 16);
TRANSCRIBE_CHECK_FIELD(transcribe_token, numbers_b, 32, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_token, text, 40, 8);

TRANSCRIBE_CHECK_SIZE(transcribe_timings, 24);
TRANSCRIBE_CHECK_FIELD(transcribe_timings, numbers, 8, 16);

TRANSCRIBE_CHECK_SIZE(transcribe_parakeet_stream_ext, 24);
TRANSCRIBE_CHECK_FIELD(transcribe_parakeet_stream_ext, init_owned, 0, 16);
TRANSCRIBE_CHECK_FIELD(transcribe_parakeet_stream_ext, value_16, 16, 4);

TRANSCRIBE_CHECK_SIZE(transcribe_parakeet_buffered_stream_ext, 32);
TRANSCRIBE_CHECK_FIELD(transcribe_parakeet_buffered_stream_ext, init_owned, 0, 16);
TRANSCRIBE_CHECK_FIELD(transcribe_parakeet_buffered_stream_ext, value_16, 16, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_parakeet_buffered_stream_ext, chunk, 20, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_parakeet_buffered_stream_ext, lookahead, 24, 4);

TRANSCRIBE_CHECK_SIZE(transcribe_moonshine_streaming_stream_ext, 24);
TRANSCRIBE_CHECK_FIELD(transcribe_moonshine_streaming_stream_ext, init_owned, 0, 16);
TRANSCRIBE_CHECK_FIELD(transcribe_moonshine_streaming_stream_ext, value_16, 16, 4);

TRANSCRIBE_CHECK_SIZE(transcribe_voxtral_realtime_stream_ext, 24);
TRANSCRIBE_CHECK_FIELD(transcribe_voxtral_realtime_stream_ext, init_owned, 0, 16);
TRANSCRIBE_CHECK_FIELD(transcribe_voxtral_realtime_stream_ext, value_16, 16, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_voxtral_realtime_stream_ext, value_20, 20, 4);

TRANSCRIBE_CHECK_SIZE(transcribe_stream_params, 24);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_params, init_owned, 0, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_params, extension, 8, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_params, value_16, 16, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_params, value_20, 20, 4);

TRANSCRIBE_CHECK_SIZE(transcribe_stream_update, 48);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_update, init_owned, 0, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_update, bytes_8, 8, 2);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_update, revision, 12, 4);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_update, input_received_ms, 16, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_update, committed_audio_ms, 24, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_update, buffered_ms, 32, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_update, first_changed, 40, 1);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_update, second_changed, 41, 1);

TRANSCRIBE_CHECK_SIZE(transcribe_stream_text, 64);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_text, init_owned, 0, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_text, first, 8, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_text, slot_16, 16, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_text, committed, 24, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_text, slot_32, 32, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_text, tentative, 40, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_text, slot_48, 48, 8);
TRANSCRIBE_CHECK_FIELD(transcribe_stream_text, slot_56, 56, 8);

#endif /* MURMEX_PLATFORM_TRANSCRIBE_TRANSCRIBE_H */

/* yomel: conversion of Japanese text (Shift_JIS, EUC-JP, ISO-2022-JP, UTF-8, UTF-16)
 * as a library. A converter takes the input in pieces of any size and gives the
 * output into buffers of any size (at least YOMEL_MIN_OUTPUT bytes); the bytes are the
 * same however the input and the output are split. See docs/library.md. */
#ifndef YOMEL_H
#define YOMEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(YOMEL_SHARED_BUILD)
#define YOMEL_API __declspec(dllexport)
#elif defined(__GNUC__)
#define YOMEL_API __attribute__((visibility("default")))
#else
#define YOMEL_API
#endif

/* The smallest output buffer yomel_convert takes: any size from one byte up. */
#define YOMEL_MIN_OUTPUT 1

typedef struct yomel_converter yomel_converter;
typedef struct yomel_options yomel_options;

typedef enum yomel_status {
  YOMEL_INPUT_USED = 0,  /* every byte of the piece was taken (a cut character is held) */
  YOMEL_OUTPUT_FULL = 1, /* the output buffer is full: call again with more room */
  YOMEL_STOPPED = 2,     /* strict policy: stopped before a character that the output
                            encoding lacks; call again from there to write it replaced */
  YOMEL_FAILED = 3       /* a fatal error: yomel_error_code and yomel_message tell it */
} yomel_status;

typedef enum yomel_error {
  YOMEL_ERROR_NONE = 0,
  YOMEL_ERROR_NAME = 1,       /* an unknown or refused encoding name */
  YOMEL_ERROR_DEFINITION = 2, /* a definition file that cannot be used as written */
  YOMEL_ERROR_UNREADABLE = 3, /* a definition file that cannot be opened or read */
  YOMEL_ERROR_INPUT = 4,      /* input that cannot be converted at all */
  YOMEL_ERROR_MEMORY = 5,     /* out of memory */
  YOMEL_ERROR_ARGUMENT = 6,   /* a bad argument (a null buffer with a size, input after
                                 the last piece) */
  YOMEL_ERROR_INTERNAL = 7
} yomel_error;

typedef enum yomel_event_kind {
  /* A character that the output encoding cannot hold; "?" is written instead. */
  YOMEL_EVENT_INVALID_CHARACTER = 1,
  /* ISO-2022-JP input switches to the JIS X 0208-1978 set (ESC $ @). */
  YOMEL_EVENT_JIS_X0208_1978 = 2,
  /* A warning of an input mode in words, as the program writes it (in message). */
  YOMEL_EVENT_MESSAGE = 3
} yomel_event_kind;

typedef struct yomel_event {
  yomel_event_kind kind;
  uint32_t character; /* the UTF-16 unit that the output lacks (a character beyond U+FFFF
                         for a surrogate pair it lacks); 0 for other kinds */
  uint64_t offset;    /* byte offset in the whole input of the character concerned (in
                         ISO-2022-JP input, the one after the escape sequences before
                         it; for YOMEL_EVENT_JIS_X0208_1978, the first in that set; with
                         an input mode, the next byte its driver reads) */
  const char* message; /* YOMEL_EVENT_MESSAGE: the warning without its line feed, valid
                          during the callback; NULL for other kinds */
} yomel_event;

typedef void (*yomel_event_callback)(const yomel_event* event, void* user);

typedef struct yomel_progress {
  size_t read;     /* input bytes taken by the call */
  size_t written;  /* output bytes written by the call */
  size_t replaced; /* characters the call wrote replaced ("?") */
} yomel_progress;

/* The version of the library, "MAJOR.MINOR". */
YOMEL_API const char* yomel_version(void);

/* Options for yomel_open; NULL from yomel_options_new only when memory is out. */
YOMEL_API yomel_options* yomel_options_new(void);
YOMEL_API void yomel_options_free(yomel_options* options);
/* The folder where definition files (NAME.txt) are found; by default the folder where
 * the package installs them (PREFIX/lib/yomel/). Returns 0, or -1 when memory is out. */
YOMEL_API int yomel_options_set_folder(yomel_options* options, const char* folder);
/* A definition file's text given in memory under NAME, found before any file of the
 * same name; an ISO-2022-JP text may name another text as its base. */
YOMEL_API int yomel_options_add_definition(yomel_options* options, const char* name,
                                           const char* text, size_t length);
/* Warnings go to callback(event, user), called during yomel_convert; none by default. */
YOMEL_API void yomel_options_set_events(yomel_options* options, yomel_event_callback callback,
                                        void* user);
/* Nonzero: stop with YOMEL_STOPPED before a character that the output lacks. */
YOMEL_API void yomel_options_set_strict(yomel_options* options, int strict);

/* A converter from the encoding FROM to the encoding TO (the names the program takes:
 * Shift_JIS, EUC-JP, ISO-2022-JP, UTF-8, UTF-16, UTF-16BE, UTF-16LE, UTF-8-BOM, their
 * aliases and every definition file; as FROM also the input modes "-" or DEFAULT, XML,
 * AUTO, E-Mail and MIME, which take no strict policy and call the event callback on a
 * thread of the converter's own while yomel_convert waits for it; as TO, "-" and
 * DEFAULT are Windows-31J). OPTIONS may be NULL and may be freed once the call
 * returns. Returns NULL only when memory is out; a converter that failed to open
 * reports it through yomel_error_code and yomel_message and converts nothing. */
YOMEL_API yomel_converter* yomel_open(const char* from, const char* to,
                                      const yomel_options* options);
YOMEL_API void yomel_close(yomel_converter* converter);

/* Converts from INPUT (INPUT_SIZE bytes) into OUTPUT (OUTPUT_SIZE bytes). LAST nonzero
 * marks the last piece: what the output owes at its end (the final ESC ( B, a held
 * surrogate) is written then, and a cut character at the end is converted as the
 * program converts it. Call with LAST until the status is not YOMEL_OUTPUT_FULL.
 * PROGRESS, unless NULL, receives the bytes read and written and the replaced count. */
YOMEL_API yomel_status yomel_convert(yomel_converter* converter, const void* input,
                                     size_t input_size, void* output, size_t output_size, int last,
                                     yomel_progress* progress);

/* The error of the converter, YOMEL_ERROR_NONE while it works. */
YOMEL_API yomel_error yomel_error_code(const yomel_converter* converter);
/* Its message in English, "" while it works; valid until the converter is closed. */
YOMEL_API const char* yomel_message(const yomel_converter* converter);

/* ---- Detection ------------------------------------------------------------------- */

/* The encoding that the AUTO detector (the program's --guess) reads SIZE bytes at DATA
 * in: "ASCII" (every byte ASCII: nothing decided), "UTF-8", "UTF-16BE", "UTF-16LE",
 * "Shift_JIS", "EUC-JP", "ISO-2022-JP", or "unknown" when no encoding fits the bytes.
 * COMPLETE nonzero says DATA is the whole text; zero that its end may cut a character
 * (which then counts against no encoding). The detector looks at no more than 64 KiB
 * from the first byte that is not ASCII. A static string; NULL only for a null DATA
 * with a nonzero SIZE. */
YOMEL_API const char* yomel_guess(const void* data, size_t size, int complete);

/* ---- End of detection -------------------------------------------------------------- */

/* ---- The iconv(3) interface ----------------------------------------------------
 * yomel_iconv_open, yomel_iconv and yomel_iconv_close keep iconv(3)'s contract over
 * the same converters (see "The iconv interface" in docs/library.md); yomel_iconv.h
 * with YOMEL_ICONV_COMPAT defined maps iconv_open, iconv and iconv_close to them.
 * TOCODE may end in "//IGNORE" (drop invalid input and characters the target lacks,
 * and fail with EILSEQ at the end) or "//REPLACE" (write them as the program does:
 * "?", or U+FFFE for invalid input to a Unicode form). */
typedef struct yomel_iconv_state* yomel_iconv_t;

/* A descriptor from FROMCODE to TOCODE, or (yomel_iconv_t)-1 with errno EINVAL for a
 * name the library does not convert (ENOMEM when memory is out). */
YOMEL_API yomel_iconv_t yomel_iconv_open(const char* tocode, const char* fromcode);
/* Converts as iconv(3): advances *INBUF and *OUTBUF, lowers *INLEFT and *OUTLEFT; gives
 * the number of characters written replaced, or (size_t)-1 with errno E2BIG (the
 * output is full), EILSEQ (invalid input or a character the target lacks, the input
 * pointer at it) or EINVAL (a character cut by the end of the input, left unread).
 * INBUF NULL (or *INBUF NULL) writes what the output owes at its end (the final
 * ESC ( B) and resets the descriptor; OUTBUF NULL too resets it only. */
YOMEL_API size_t yomel_iconv(yomel_iconv_t cd, char** inbuf, size_t* inleft, char** outbuf,
                             size_t* outleft);
/* Frees the descriptor: 0, or -1 with errno EBADF for an invalid one. */
YOMEL_API int yomel_iconv_close(yomel_iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif

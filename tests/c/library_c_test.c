/* A C program that uses only include/yomel.h: converts the samples piece by piece
 * into small buffers and compares the result with the sample of the output encoding,
 * checks an error and an event, and an edited copy of a shipped definition file in
 * FOLDER, a folder it may write. Run as: library_c_test DEFINITIONS SAMPLES FOLDER */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <yomel.h>

/* Converts each Japanese sample to UTF-8 and back through the C interface and compares the result
   with the whole sample file, then tries an unknown name, a table from memory and the event
   callback. A failed check is printed and counted here without stopping the run, and the count
   decides the exit status. */
static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

/* Returns a buffer of up to 65536 bytes that the caller frees, or NULL when the file cannot be
   opened. The data has no terminating zero, so its length is only in size. */
static char* readFile(const char* folder, const char* name, size_t* size) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", folder, name);
  FILE* file = fopen(path, "rb");
  if (file == NULL) return NULL;
  char* data = malloc(1 << 16);
  *size = fread(data, 1, 1 << 16, file);
  fclose(file);
  return data;
}

/* Converts in pieces of step bytes into buffers of room bytes. */
static size_t convert(const char* definitions, const char* from, const char* to, const char* input,
                      size_t size, size_t step, size_t room, char* result) {
  yomel_options* options = yomel_options_new();
  yomel_options_set_folder(options, definitions);
  yomel_converter* converter = yomel_open(from, to, options);
  /* The converter goes on working after its options are freed, so they can go as soon as it is
     open. */
  yomel_options_free(options);
  check(yomel_error_code(converter) == YOMEL_ERROR_NONE, yomel_message(converter));
  size_t at = 0, length = 0;
  /* Bounds room: a caller may ask for at most 64 bytes. */
  unsigned char buffer[64];
  for (;;) {
    /* The rest may be shorter than a step: 10 bytes in steps of 4 go as 4, 4 and 2. */
    const size_t piece = size - at < step ? size - at : step;
    /* Stays true on later calls with an empty piece, while the remaining output is drained. */
    const int last = at + piece == size;
    yomel_progress progress;
    const yomel_status status =
        yomel_convert(converter, input + at, piece, buffer, room, last, &progress);
    memcpy(result + length, buffer, progress.written);
    length += progress.written;
    /* Advances by what was read, not by what was offered, so bytes left over when the buffer
       filled up are offered again. */
    at += progress.read;
    if (status == YOMEL_FAILED) {
      check(0, yomel_message(converter));
      break;
    }
    /* Used-up input ends the loop only with the last piece; otherwise the next round brings more
       input or an emptied buffer. */
    if (status == YOMEL_INPUT_USED && last) break;
  }
  yomel_close(converter);
  return length;
}

/* x-sjis-cp932 copied into folder with 0x82A0 mapped to U+3044 instead of U+3042: the
 * copy is read as written (the shared library's image of the shipped file is not used
 * for it), whichever way it converts. */
static void checkEditedCopy(const char* definitions, const char* folder) {
  char path[4096];
  snprintf(path, sizeof path, "%s/x-sjis-cp932.txt", definitions);
  FILE* file = fopen(path, "rb");
  check(file != NULL, path);
  if (file == NULL) return;
  static char text[1 << 20];
  const size_t size = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[size] = '\0';
  char* line = strstr(text, "\n0x82A0 0x3042\n");
  check(line != NULL, "the mapping of 0x82A0 in x-sjis-cp932.txt");
  if (line == NULL) return;
  line[13] = '4';
  snprintf(path, sizeof path, "%s/x-sjis-cp932.txt", folder);
  file = fopen(path, "wb");
  check(file != NULL, path);
  if (file == NULL) return;
  check(fwrite(text, 1, size, file) == size && fclose(file) == 0, path);
  char result[64];
  size_t length = convert(folder, "x-sjis-cp932", "UTF-8", "\x82\xA0\x82\xA2", 4, 4, 64, result);
  check(length == 6 && memcmp(result, "\xE3\x81\x84\xE3\x81\x84", 6) == 0,
        "an edited copy of x-sjis-cp932, read");
  length = convert(folder, "UTF-8", "x-sjis-cp932", "\xE3\x81\x84", 3, 3, 64, result);
  check(length == 2 && memcmp(result, "\x82\xA0", 2) == 0,
        "an edited copy of x-sjis-cp932, written");
}

/* Counts only the event the test expects, U+00E9 at byte offset 1; user points to the caller's
   int. */
static void countEvent(const yomel_event* event, void* user) {
  if (event->kind == YOMEL_EVENT_INVALID_CHARACTER && event->character == 0x00E9 &&
      event->offset == 1)
    ++*(int*)user;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: library_c_test DEFINITIONS SAMPLES FOLDER\n");
    return 2;
  }
  static const char* const samples[][2] = {{"japanese.sjis.txt", "Shift_JIS"},
                                           {"japanese.eucjp.txt", "EUC-JP"},
                                           {"japanese.iso2022jp.txt", "ISO-2022-JP"}};
  size_t utf8Size = 0;
  char* utf8 = readFile(argv[2], "japanese.utf8.txt", &utf8Size);
  check(utf8 != NULL, "japanese.utf8.txt");
  if (utf8 == NULL) return 1;
  char* result = malloc(1 << 17);
  for (size_t i = 0; i < sizeof samples / sizeof samples[0]; ++i) {
    size_t size = 0;
    char* text = readFile(argv[2], samples[i][0], &size);
    check(text != NULL, samples[i][0]);
    if (text == NULL) continue;
    for (size_t step = 1; step <= 7; step += 3) {
      size_t length = convert(argv[1], samples[i][1], "UTF-8", text, size, step, step, result);
      check(length == utf8Size && memcmp(result, utf8, utf8Size) == 0, samples[i][0]);
      length = convert(argv[1], "UTF-8", samples[i][1], utf8, utf8Size, step, 1, result);
      check(length == size && memcmp(result, text, size) == 0, samples[i][1]);
      /* The AUTO mode reads each sample as its own encoding. */
      length = convert(argv[1], "AUTO", "UTF-8", text, size, step, step, result);
      check(length == utf8Size && memcmp(result, utf8, utf8Size) == 0, "AUTO");
    }
    free(text);
  }

  checkEditedCopy(argv[1], argv[3]);

  yomel_converter* unknown = yomel_open("no-such-encoding", "UTF-8", NULL);
  check(unknown != NULL && yomel_error_code(unknown) == YOMEL_ERROR_NAME, "unknown name");
  check(strstr(yomel_message(unknown), "no-such-encoding") != NULL, yomel_message(unknown));
  yomel_close(unknown);

  /* A table in memory and an event through the callback. */
  yomel_options* options = yomel_options_new();
  static const char table[] = "Shift_JIS\n0x61 0x0061\n0x62 0x0062\n";
  yomel_options_add_definition(options, "ab", table, sizeof table - 1);
  int heard = 0;
  yomel_options_set_events(options, countEvent, &heard);
  yomel_converter* ab = yomel_open("UTF-8", "ab", options);
  yomel_options_free(options);
  char out[16];
  yomel_progress progress;
  const yomel_status status = yomel_convert(ab,
                                            "a\xC3\xA9"
                                            "b",
                                            4, out, sizeof out, 1, &progress);
  check(status == YOMEL_INPUT_USED && progress.written == 3 && memcmp(out, "a?b", 3) == 0,
        "a table in memory");
  check(progress.replaced == 1 && heard == 1, "the event of the replaced character");
  yomel_close(ab);
  free(result);
  free(utf8);
  if (failures == 0) printf("library_c_test: %s, all passed\n", yomel_version());
  return failures == 0 ? 0 : 1;
}

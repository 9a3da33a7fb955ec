/* An example client of the installed library: converts a file with yomel_convert and
 * then again through the iconv interface, and checks that both give the same bytes.
 *
 *   cc convert.c $(pkg-config --cflags --libs yomel) -o convert
 *   ./convert FROM TO INPUT [DEFINITIONS]     (the converted text on standard output)
 *
 * DEFINITIONS, the folder of the definition files, is needed only when the package is
 * not where it was configured to be installed (a temporary prefix in CI). */
#define _POSIX_C_SOURCE 200112L /* setenv */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <yomel.h>
#include <yomel_iconv.h>

static char* readFile(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return NULL;
  fseek(f, 0, SEEK_END);
  long length = ftell(f);
  fseek(f, 0, SEEK_SET);
  char* data = malloc(length > 0 ? (size_t)length : 1);
  *size = fread(data, 1, (size_t)length, f);
  fclose(f);
  return data;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: convert FROM TO INPUT [DEFINITIONS]\n");
    return 2;
  }
  size_t size = 0;
  char* input = readFile(argv[3], &size);
  if (input == NULL) {
    perror(argv[3]);
    return 1;
  }
  yomel_options* options = yomel_options_new();
  if (argc > 4) yomel_options_set_folder(options, argv[4]);
  yomel_converter* converter = yomel_open(argv[1], argv[2], options);
  yomel_options_free(options);
  if (yomel_error_code(converter) != YOMEL_ERROR_NONE) {
    fprintf(stderr, "%s\n", yomel_message(converter));
    return 1;
  }
  /* The converter, in one call with the last piece, into a buffer it may fill. */
  size_t capacity = 4 * size + 16, length = 0;
  char* converted = malloc(capacity);
  yomel_status status;
  const char* rest = input;
  size_t left = size;
  do {
    yomel_progress progress;
    if (capacity - length < 64) converted = realloc(converted, capacity *= 2);
    status =
        yomel_convert(converter, rest, left, converted + length, capacity - length, 1, &progress);
    rest += progress.read;
    left -= progress.read;
    length += progress.written;
  } while (status == YOMEL_OUTPUT_FULL);
  if (status == YOMEL_FAILED) {
    fprintf(stderr, "%s\n", yomel_message(converter));
    return 1;
  }
  yomel_close(converter);

  /* The same through the iconv interface, 100 bytes of output at a time. */
  if (argc > 4) setenv("YOMEL_DEFINITION_FOLDER", argv[4], 1);
  yomel_iconv_t cd = yomel_iconv_open(argv[2], argv[1]);
  if (cd == (yomel_iconv_t)-1) {
    perror("yomel_iconv_open");
    return 1;
  }
  char* again = malloc(length + 100);
  char* in = input;
  char* out = again;
  size_t outleft = length + 100;
  while (left = (size_t)(input + size - in), left > 0) {
    size_t room = outleft < 100 ? outleft : 100;
    size_t before = room;
    size_t r = yomel_iconv(cd, &in, &left, &out, &room);
    outleft -= before - room;
    if (r == (size_t)-1 && errno != E2BIG) {
      fprintf(stderr, "yomel_iconv: %s at byte %zu\n", strerror(errno), (size_t)(in - input));
      return 1;
    }
  }
  yomel_iconv(cd, NULL, NULL, &out, &outleft); /* the end: the final ESC ( B */
  yomel_iconv_close(cd);
  const size_t againLength = (size_t)(out - again);
  /* yomel_convert starts UTF-16 with its mark as the iconv interface does: the same. */
  if (againLength != length || memcmp(again, converted, length) != 0) {
    fprintf(stderr, "the iconv interface gave %zu bytes, yomel_convert %zu\n", againLength, length);
    return 1;
  }
  fwrite(converted, 1, length, stdout);
  free(again);
  free(converted);
  free(input);
  return 0;
}

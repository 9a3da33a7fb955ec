/* One program written against iconv(3), built twice: against the C library's iconv
 * and, with YOMEL_ICONV_COMPAT, against yomel's (compare.py runs both and compares).
 *
 *   iconv_compat FROM TO MODE SIZE INPUT OUTPUT
 *
 * converts the file INPUT into the file OUTPUT and prints on standard output what the
 * calls reported, with the offsets in the input: every EILSEQ (the byte is then
 * skipped, as programs commonly do) and EINVAL, the sum of the successful returns and
 * how the flush ended. MODE: "whole" (one call), "pieces" (the input in pieces of
 * SIZE bytes, a cut character carried to the next piece), "small" (an output buffer
 * of SIZE bytes, drained on E2BIG), "stop" (one call, and no more after an EILSEQ). */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef YOMEL_ICONV_COMPAT
#include <yomel_iconv.h>
#else
#include <iconv.h>
#endif

static unsigned char* readAll(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return NULL;
  size_t cap = 1 << 16, n = 0;
  unsigned char* data = malloc(cap);
  for (;;) {
    if (n == cap) data = realloc(data, cap *= 2);
    size_t got = fread(data + n, 1, cap - n, f);
    if (got == 0) break;
    n += got;
  }
  fclose(f);
  *size = n;
  return data;
}

static FILE* output;
static size_t total; /* the sum of the successful returns */

/* Converts data[*at, end) with an output buffer of room bytes, writing what comes out;
 * returns the errno of the call that ended it (0 for the end of the data). */
static int convert(iconv_t cd, const unsigned char* data, size_t* at, size_t end, size_t room) {
  char* buffer = malloc(room);
  int error = 0;
  for (;;) {
    char* in = (char*)data + *at;
    size_t inleft = end - *at;
    char* out = buffer;
    size_t outleft = room;
    size_t r = iconv(cd, &in, &inleft, &out, &outleft);
    error = r == (size_t)-1 ? errno : 0;
    if (r != (size_t)-1) total += r;
    fwrite(buffer, 1, (size_t)(out - buffer), output);
    *at = (size_t)(in - (char*)data);
    if (error != E2BIG) break;
  }
  free(buffer);
  return error;
}

static void flush(iconv_t cd, size_t room) {
  char* buffer = malloc(room);
  for (;;) {
    char* out = buffer;
    size_t outleft = room;
    size_t r = iconv(cd, NULL, NULL, &out, &outleft);
    int error = r == (size_t)-1 ? errno : 0;
    fwrite(buffer, 1, (size_t)(out - buffer), output);
    if (error == E2BIG) continue;
    printf("flush %s\n", error == 0 ? "ok" : strerror(error));
    break;
  }
  free(buffer);
}

int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: iconv_compat FROM TO whole|pieces|small|stop SIZE INPUT OUTPUT\n");
    return 2;
  }
  const char* mode = argv[3];
  const size_t size = (size_t)strtoul(argv[4], NULL, 10);
  size_t length = 0;
  unsigned char* data = readAll(argv[5], &length);
  if (data == NULL) {
    perror(argv[5]);
    return 2;
  }
  iconv_t cd = iconv_open(argv[2], argv[1]);
  if (cd == (iconv_t)-1) {
    printf("iconv_open: %s\n", errno == EINVAL ? "EINVAL" : strerror(errno));
    return 0;
  }
  output = fopen(argv[6], "wb");
  if (output == NULL) {
    perror(argv[6]);
    return 2;
  }
  const int pieces = strcmp(mode, "pieces") == 0;
  const size_t room = strcmp(mode, "small") == 0 ? size : 1 << 16;
  size_t at = 0;
  size_t fed = pieces ? 0 : length; /* the input given so far */
  for (;;) {
    if (pieces) fed = fed + size < length ? fed + size : length;
    const int error = convert(cd, data, &at, fed, room);
    if (error == EILSEQ) {
      printf("EILSEQ at %zu\n", at);
      if (strcmp(mode, "stop") == 0) break;
      if (at < length) ++at;
      continue;
    }
    if (error == EINVAL && fed == length) printf("EINVAL at %zu\n", at);
    if (error != 0 && error != EINVAL) printf("error %s at %zu\n", strerror(error), at);
    if (fed == length) break;
  }
  printf("returned %zu\n", total);
  flush(cd, room);
  iconv_close(cd);
  fclose(output);
  free(data);
  return 0;
}

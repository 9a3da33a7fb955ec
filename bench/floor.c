/* The floor of any converter: read the input in 64 KiB blocks (the blocks yomel
   reads), copy each block into an output buffer and write it. Only what every
   conversion must do, with no conversion. */
#include <string.h>
#include <unistd.h>

enum { kBlock = 1 << 16 };
static char in[kBlock], out[kBlock];

int main(void) {
  for (;;) {
    ssize_t n = read(0, in, sizeof in);
    if (n < 0) return 1;
    if (n == 0) return 0;
    memcpy(out, in, (size_t)n);
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(1, out + done, (size_t)(n - done));
      if (w < 0) return 1;
      done += w;
    }
  }
}

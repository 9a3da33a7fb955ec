/* iconv(3) through yomel. A program written against iconv(3) switches to yomel by
 * defining YOMEL_ICONV_COMPAT and including this header instead of <iconv.h>:
 *
 *   #define YOMEL_ICONV_COMPAT
 *   #include <yomel_iconv.h>
 *
 * iconv_t, iconv_open, iconv and iconv_close then name yomel's. Without the macro the
 * header declares only the yomel_iconv functions of yomel.h. See docs/library.md. */
#ifndef YOMEL_ICONV_H
#define YOMEL_ICONV_H

#include <errno.h>

#include "yomel.h"

#ifdef YOMEL_ICONV_COMPAT
#define iconv_t yomel_iconv_t
#define iconv_open yomel_iconv_open
#define iconv yomel_iconv
#define iconv_close yomel_iconv_close
#endif

#endif

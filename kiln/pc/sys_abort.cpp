// Default error callback: show the message and end the process with a
// failure code.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kiln/cmn/error.h"

int32_t SYS_abort(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  fprintf(stderr, "%s", text);
  if (text[0] && text[std::char_traits<char>::length(text) - 1] != '\n') fputc('\n', stderr);
  fflush(stderr);
  std::exit(3);
}

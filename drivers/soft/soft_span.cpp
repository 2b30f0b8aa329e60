// Instantiates one part of the fast span loops: the build compiles this
// file once per part, each with SOFT_SPAN_PIXEL (the page's pixel type),
// SOFT_SPAN_EXTRA (0 or Raster::kExtra) and SOFT_SPAN_KINDS (a half of the
// kind list in soft_raster.h) defined, so the parts build in parallel.
#include "drivers/soft/soft_span.h"

#if !defined(SOFT_SPAN_PIXEL) || !defined(SOFT_SPAN_EXTRA) || !defined(SOFT_SPAN_KINDS)
#error "soft_span.cpp is compiled once per part, with SOFT_SPAN_PIXEL, SOFT_SPAN_EXTRA and SOFT_SPAN_KINDS set"
#endif

namespace soft {

#define SOFT_FAST_KIND(k) \
  template void Raster::FastSpans<SOFT_SPAN_PIXEL, (k) | (SOFT_SPAN_EXTRA)>(const DrawSetup&, const TriSetup&, int64_t, int64_t);
SOFT_SPAN_KINDS(SOFT_FAST_KIND)
#undef SOFT_FAST_KIND

}  // namespace soft

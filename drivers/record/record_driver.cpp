// The "record" rendering driver: answers every entry point, draws nothing,
// and appends one line per call with its arguments to the file named by
// "QUARRY_RECORD_LOG" (when set).  Tests configure it through the
// environment, read when the driver is first asked for anything:
//
//   QUARRY_RECORD_MODES    "WxHxD[:usable:pages_nodepth:pages_depth],..."
//                          (default 640x480x16,640x480x32,800x600x16,1024x768x32)
//   QUARRY_RECORD_REFUSE   state numbers setstate refuses (default "37,38")
//   QUARRY_RECORD_BADMODES mode indices setvideomode refuses
//   QUARRY_RECORD_ID       driver identifier (number)
//   QUARRY_RECORD_CAPS     capability flags (number)
//   QUARRY_RECORD_DX7      non-empty: describe as the "DX7" kind
//   QUARRY_RECORD_CARD     card description text
//   QUARRY_RECORD_INIT     the init result (default 1)
//   QUARRY_RECORD_SURFACE  "WxH": state 63 fills and accepts the record
//   QUARRY_RECORD_FORMATS  "n=word,..." texture-format flag words (n 1..17);
//                          default 565 preferred without alpha, 4444 and
//                          8888 offered; the count is the highest n given
//   QUARRY_RECORD_CLUTS    "n=word,..." CLUT-type flag words (n 1..8);
//                          default none
//
// Built in variants from this source: RECORD_NO_OPTIONAL leaves out the four
// optional entry points, RECORD_NO_IS leaves out the required "is".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "drivers/include/quarry_driver.h"

// Each exported entry point first calls Log, directly or after Configure, and then gives a fixed
// or very simple answer. All state lives in one Record reached through R(), which Configure fills
// from the environment on first use, so whichever entry point is called first finds it ready. A
// few calls depend on that state: setstate and getstate share a table of values, setvideomode
// checks the mode list and calls the stored notify function, and talloc hands out rising handles.
// Nothing guards the record, so calls must come from one thread at a time.
#define RECORD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The description holds raw pointers into modes, formats and cluts, so the record must not be
// copied or moved once configured, and modes must not grow after that.
struct Record {
  bool configured = false;
  QuarryDescription desc{};
  // Entry 0 is a blank placeholder, so a mode's number is its index here and numbering starts at
  // 1.
  std::vector<QuarryMode> modes;
  // One slot more than the highest number allowed (17 here, 8 for cluts), since entries are
  // indexed from 1 and slot 0 stays zero.
  uint32_t formats[18]{};
  uint32_t cluts[9]{};
  std::set<uint32_t> refuse;
  std::set<int32_t> badModes;
  int32_t initResult = 1;
  // A width of 0 means no surface size was given, and setstate then refuses QS_SURFACESIZE.
  float surfaceW = 0, surfaceH = 0;
  std::unordered_map<uint32_t, quarry_value> states;
  uint32_t nextHandle = QUARRY_SMALL_HANDLES + 1;
  QuarryNotifyFunc notify = nullptr;
  QuarryLock lock{};
  uint16_t pixels[16 * 16]{};
};

// The static is built on the first call, so it does not depend on the initialisation order of
// other globals.
Record& R() {
  static Record r;
  return r;
}

// An empty variable counts as unset and brings the default back. To refuse no state at all, set
// QUARRY_RECORD_REFUSE to ",": it is not empty, yet Split finds no piece in it.
const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// Empty pieces are dropped, so "a,,b," gives "a" and "b"; null gives an empty list. Spaces are
// kept.
std::vector<std::string> Split(const char* text) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = text; p && *p; ++p) {
    if (*p == ',') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Reads "n=word,..." into words[1..max]; answers the highest n given.
int32_t ParseWords(const char* text, uint32_t* words, int32_t max) {
  int32_t count = 0;
  for (const std::string& s : Split(text)) {
    const size_t eq = s.find('=');
    if (eq == std::string::npos) continue;
    // Base 0 also accepts hexadecimal with 0x and octal with a leading 0. Text that is no number
    // reads as 0 and is dropped by the range test, which also keeps the write inside the array.
    const long n = std::strtol(s.substr(0, eq).c_str(), nullptr, 0);
    if (n < 1 || n > max) continue;
    words[n] = static_cast<uint32_t>(std::strtoul(s.c_str() + eq + 1, nullptr, 0));
    // The highest index counts, not the number of entries: "2=1,5=3" answers 5 and leaves words 1,
    // 3 and 4 as they were.
    if (n > count) count = static_cast<int32_t>(n);
  }
  return count;
}

void Configure() {
  Record& r = R();
  if (r.configured) return;
  // Later changes to the environment have no effect on the record; only the log path is read again
  // on each call.
  r.configured = true;
  r.modes.push_back(QuarryMode{});
  const char* modes = Env("QUARRY_RECORD_MODES");
  if (!modes) modes = "640x480x16,640x480x32,800x600x16,1024x768x32";
  for (const std::string& m : Split(modes)) {
    QuarryMode q{};
    int usable = 1, pnd = 2, pd = 2;
    // sscanf stops at the first field it cannot read and leaves the rest at their defaults:
    // "640x480x16:0" reads four fields, giving an unusable mode with 2 pages of either kind. With
    // fewer than three the entry is skipped, and the modes after it get lower numbers.
    int n = std::sscanf(m.c_str(), "%dx%dx%d:%d:%d:%d", &q.width, &q.height, &q.bits, &usable, &pnd, &pd);
    if (n < 3) continue;
    q.usable = usable;
    q.pages_nodepth = pnd;
    q.pages_depth = pd;
    r.modes.push_back(q);
  }
  const char* refuse = Env("QUARRY_RECORD_REFUSE");
  for (const std::string& s : Split(refuse ? refuse : "37,38"))
    r.refuse.insert(static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 0)));
  for (const std::string& s : Split(Env("QUARRY_RECORD_BADMODES")))
    r.badModes.insert(static_cast<int32_t>(std::strtol(s.c_str(), nullptr, 0)));
  if (const char* v = Env("QUARRY_RECORD_INIT")) r.initResult = static_cast<int32_t>(std::strtol(v, nullptr, 0));
  if (const char* v = Env("QUARRY_RECORD_SURFACE")) {
    int w = 0, h = 0;
    if (std::sscanf(v, "%dx%d", &w, &h) == 2) {
      r.surfaceW = static_cast<float>(w);
      r.surfaceH = static_cast<float>(h);
    }
  }
  int32_t format_count = 7, clut_count = 0;
  if (const char* v = Env("QUARRY_RECORD_FORMATS")) {
    // The count becomes 0 when no entry is valid; the default formats are not mixed in.
    format_count = ParseWords(v, r.formats, 17);
  } else {
    r.formats[QUARRY_TEX_RGB_565] = QUARRY_FORMAT_OFFERED | QUARRY_FORMAT_PREFERRED | QUARRY_FORMAT_NOALPHA;
    r.formats[QUARRY_TEX_ARGB_4444] = QUARRY_FORMAT_OFFERED;
    r.formats[QUARRY_TEX_ARGB_8888] = QUARRY_FORMAT_OFFERED;
  }
  if (const char* v = Env("QUARRY_RECORD_CLUTS")) clut_count = ParseWords(v, r.cluts, 8);
  QuarryDescription& d = r.desc;
  d.id = QUARRY_ID_RECORD;
  if (const char* v = Env("QUARRY_RECORD_ID")) d.id = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
  d.version = 1;
  if (const char* v = Env("QUARRY_RECORD_CAPS")) d.caps = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
  d.texture_format_count = format_count;
  d.texture_formats = r.formats;
  d.clut_type_count = clut_count;
  d.clut_types = r.cluts;
  // The placeholder is not counted: the four default modes make five entries and a count of 4, so
  // valid numbers are 1 to 4.
  d.mode_count = static_cast<int32_t>(r.modes.size()) - 1;
  // Taken only after the last push_back, because growth could move the array and leave this
  // pointer dangling.
  d.modes = r.modes.data();
  d.driver_value = 42;
  // Four bytes, so the terminating zero is copied too.
  if (Env("QUARRY_RECORD_DX7")) std::memcpy(d.kind_tag, "DX7", 4);
  d.texture_memory = 16ll * 1024 * 1024;
  d.driver_kind = QUARRY_KIND_RECORD;
  std::snprintf(d.card, sizeof d.card, "%s", Env("QUARRY_RECORD_CARD") ? Env("QUARRY_RECORD_CARD") : "Recording driver");
}

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// arguments against the format string.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  // Runs even when no log is wanted, since entry points rely on Log to have the record filled
  // before they read it.
  Configure();
  const char* path = Env("QUARRY_RECORD_LOG");
  if (!path) return;
  // Appended to a file of its own only: a link at the name is not followed
  // and a file with other names (a hard link) is not written.
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  // A log that cannot be opened is skipped silently; the entry point still gives its normal
  // answer.
  if (fd < 0) return;
  struct stat st {};
  // The checks look at the open descriptor, not the path, so they apply to the very file that is
  // written. On success the stream owns the descriptor and fclose closes both; otherwise it is
  // closed by hand below.
  FILE* f = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 ? ::fdopen(fd, "a") : nullptr;
  if (!f) {
    ::close(fd);
    return;
  }
  va_list ap;
  va_start(ap, format);
  std::vfprintf(f, format, ap);
  va_end(ap);
  std::fputc('\n', f);
  // Closing after each line hands it to the system before the entry point returns, so the log
  // survives a later crash of the program.
  std::fclose(f);
}

// States whose values are addresses are logged as "ptr" (or 0).
bool IsAddressState(uint32_t s) {
  // Addresses differ from run to run; leaving them out keeps logs comparable.
  return s == QS_SERVICES || s == QS_WINDOW || s == QS_OVERLAY || s == QS_NOTIFY ||
         s == QS_SURFACESIZE || s == QS_MESH;
}

}  // namespace

RECORD_EXPORT const QuarryDescription* quarry_about(void) {
  Log("about");
  // The pointer refers to the single static record, so the caller must not free it, and every call
  // returns the same one.
  return &R().desc;
}
RECORD_EXPORT int32_t quarry_clearwindow(void) {
  Log("clearwindow");
  return 1;
}
RECORD_EXPORT int32_t quarry_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Log("clip %d %d %d %d", x0, y0, x1, y1);
  return 1;
}
RECORD_EXPORT int32_t quarry_drawline(const void*, const void*) {
  Log("drawline");
  return 1;
}
// Only the count is logged; the vertex and index arrays are never read, here and in the other mesh
// calls, so they may be null.
RECORD_EXPORT int32_t quarry_drawlinemesh(int32_t n, const void*, const uint32_t*) {
  Log("drawlinemesh %d", n);
  return 1;
}
RECORD_EXPORT int32_t quarry_drawlinestrip(int32_t n, const void*, const uint32_t*) {
  Log("drawlinestrip %d", n);
  return 1;
}
RECORD_EXPORT int32_t quarry_drawpoint(const void*) {
  Log("drawpoint");
  return 1;
}
RECORD_EXPORT int32_t quarry_drawpointmesh(int32_t n, const void*, const uint32_t*) {
  Log("drawpointmesh %d", n);
  return 1;
}
RECORD_EXPORT int32_t quarry_drawquad(const void*, const void*, const void*, const void*) {
  Log("drawquad");
  return 1;
}
RECORD_EXPORT int32_t quarry_drawquadmesh(int32_t n, const void*, const uint32_t*) {
  Log("drawquadmesh %d", n);
  return 1;
}
RECORD_EXPORT int32_t quarry_drawtri(const void*, const void*, const void*) {
  Log("drawtri");
  return 1;
}
RECORD_EXPORT int32_t quarry_drawtrifan(int32_t n, const void*, const uint32_t*) {
  Log("drawtrifan %d", n);
  return 1;
}
RECORD_EXPORT int32_t quarry_drawtrimesh(int32_t n, const void*, const uint32_t*) {
  Log("drawtrimesh %d", n);
  return 1;
}
RECORD_EXPORT int32_t quarry_drawtristrip(int32_t n, const void*, const uint32_t*) {
  Log("drawtristrip %d", n);
  return 1;
}
#ifndef RECORD_NO_OPTIONAL
RECORD_EXPORT int32_t quarry_drawsprite(const void*, quarry_value) {
  Log("drawsprite");
  return 1;
}
RECORD_EXPORT int32_t quarry_drawspritemesh(int32_t n, const void*, const uint32_t*) {
  Log("drawspritemesh %d", n);
  return 1;
}
#endif
RECORD_EXPORT int32_t quarry_flushwindow(void) {
  Log("flushwindow");
  return 1;
}
RECORD_EXPORT int32_t quarry_init(void) {
  Log("init");
  return R().initResult;
}
#ifndef RECORD_NO_IS
RECORD_EXPORT int32_t quarry_is(void) {
  Log("is");
  return 1;
}
#endif
RECORD_EXPORT QuarryLock* quarry_lockwindow(void) {
  Log("lockwindow");
  Record& r = R();
  // The page is 16 by 16 pixels of two bytes, so a row takes 32 bytes. The lock record is rebuilt
  // on each call at the same address, while pixels written earlier stay.
  r.lock = QuarryLock{r.pixels, 32, 16, 16, 16, 4, 2};
  return &r.lock;
}
RECORD_EXPORT int32_t quarry_pageflip(void) {
  Log("pageflip");
  return 1;
}
RECORD_EXPORT int32_t quarry_readrect(int32_t x, int32_t y, int32_t w, int32_t h, void* out) {
  Log("readrect %d %d %d %d", x, y, w, h);
  // Treats a pixel as two bytes whatever the mode, so out must hold w * h * 2 bytes: 640 by 480
  // clears 614400. The cast comes first so that the product is computed as size_t.
  if (out && w > 0 && h > 0) std::memset(out, 0, static_cast<size_t>(w) * h * 2);
  return 1;
}
RECORD_EXPORT int32_t quarry_restore(void) {
  Log("restore");
  return 1;
}
RECORD_EXPORT int32_t quarry_selectdisplay(int32_t index) {
  Log("selectdisplay %d", index);
  return 1;
}
RECORD_EXPORT int32_t quarry_setstate(uint32_t state, quarry_value value) {
  Configure();
  Record& r = R();
  if (IsAddressState(state))
    Log("setstate %u %s", state, value ? "ptr" : "0");
  else
    Log("setstate %u %lld", state, static_cast<long long>(value));
  // Checked after logging, so a refused call still shows in the log but changes nothing, not even
  // the notify function.
  if (r.refuse.count(state)) return 0;
  // There is no return here: the value also goes into states, so getstate can give it back. A
  // value of 0 removes the callback.
  if (state == QS_NOTIFY) r.notify = reinterpret_cast<QuarryNotifyFunc>(value);
  if (state == QS_SURFACESIZE) {
    auto* rec = reinterpret_cast<QuarrySurfaceSize*>(value);
    // This state is a question answered through the caller's record, so it returns before the
    // table and the address is not kept.
    if (!rec || r.surfaceW <= 0) return 0;
    rec->width = r.surfaceW;
    rec->height = r.surfaceH;
    return 1;
  }
  r.states[state] = value;
  return 1;
}
#ifndef RECORD_NO_OPTIONAL
RECORD_EXPORT quarry_value quarry_getstate(uint32_t state) {
  Log("getstate %u", state);
  // find adds no entry for an unknown state; one never set answers 0, the same as one set to 0.
  auto it = R().states.find(state);
  return it == R().states.end() ? 0 : it->second;
}
#endif
RECORD_EXPORT int32_t quarry_settexture(uint32_t handle) {
  Log("settexture %u", handle);
  return 1;
}
RECORD_EXPORT int32_t quarry_setvideomode(int32_t mode, int32_t pages, int32_t depth_kind) {
  Log("setvideomode %d %d %d", mode, pages, depth_kind);
  Record& r = R();
  // Only the number decides; pages, depth kind and the mode's usable flag are not consulted.
  if (mode < 1 || mode > r.desc.mode_count || r.badModes.count(mode)) return 0;
  // The callback runs before this call returns, and only for an accepted mode.
  if (r.notify) r.notify(QS_MODESWITCH, mode);
  return 1;
}
RECORD_EXPORT int32_t quarry_sync(int32_t v) {
  Log("sync %d", v);
  return 1;
}
RECORD_EXPORT uint32_t quarry_talloc(int32_t w, int32_t h, int32_t format, int32_t clut, int32_t mip) {
  Log("talloc %d %d %d %d %d", w, h, format, clut, mip);
  // Handles start just above QUARRY_SMALL_HANDLES and rise by one per call; tfree and treset do
  // not give any back.
  return R().nextHandle++;
}
#ifndef RECORD_NO_OPTIONAL
RECORD_EXPORT int32_t quarry_tfree(uint32_t handle) {
  Log("tfree %u", handle);
  return 1;
}
#endif
RECORD_EXPORT int32_t quarry_treset(void) {
  Log("treset");
  return 1;
}
RECORD_EXPORT int32_t quarry_tupdate(uint32_t handle, const void*, const void* clut) {
  Log("tupdate %u %s", handle, clut ? "clut" : "0");
  return 1;
}
RECORD_EXPORT int32_t quarry_unlockwindow(QuarryLock*) {
  Log("unlockwindow");
  return 1;
}
RECORD_EXPORT int32_t quarry_window(int32_t n) {
  Log("window %d", n);
  return n >= 1 && n <= 3 ? 1 : 0;
}
RECORD_EXPORT int32_t quarry_writerect(int32_t x, int32_t y, int32_t w, int32_t h, const void*) {
  Log("writerect %d %d %d %d", x, y, w, h);
  return 1;
}

/*
 * Passes formatted text through two fixed tables: a channel's flag decides whether the text is
 * wanted, and each device that is on receives it. Except for PRINT_init and PRINT_reset, the
 * public calls begin with ensure(), which fills both tables on first use. The calls that change a
 * channel or device finish by matching the environment's tokens against the current names, so
 * names have to be in place before that step.
 */
#include "kiln/cmn/print.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kiln/cmn/mono.h"
#include "kiln/cmn/debug_output.h"

namespace {
constexpr uint32_t kOn = 1;
// Marks the channels that PRINT_KILN addresses as a group; switching a channel changes kOn alone,
// so membership lasts until the next PRINT_init.
constexpr uint32_t kLibrary = 2;
constexpr size_t kName = 32;

struct Channel {
  std::atomic<uint32_t> flags{0};
  char name[kName] = {};
};

struct Device {
  std::atomic<uint32_t> flags{0};
  std::atomic<PrintDeviceFunction> function{nullptr};
  char name[kName] = {};
};

const char* const kLibraryNames[16] = {"all",     "kiln",   "alert",    "general",
                                       "memory",  "connection", "graphics", "file",
                                       "input",   "system", "3d",       "font",
                                       "codec",   "math",   "bmgl",     "capture"};

Channel g_channels[PRINT_CHANNELS];
Device g_devices[PRINT_DEVICES];
std::atomic<bool> g_ready{false};

int32_t mono_device(int32_t, const char* text) {
  MONO_print(text);
  return 0;
}
int32_t console_device(int32_t, const char* text) {
  fputs(text, stdout);
  fflush(stdout);
  return 0;
}
int32_t debugger_device(int32_t, const char* text) {
  SYS_debugoutput(text);
  return 0;
}

// A null name leaves the entry empty, which hides it from the environment matching; longer names
// are cut to fit kName with the terminator.
void copy_name(char* out, const char* name) {
  out[0] = 0;
  if (name) snprintf(out, kName, "%s", name);
}

void ensure() {
  if (!g_ready.load()) PRINT_init();
}

void set_channel(int32_t channel, bool on) {
  auto apply = [on](Channel& c) {
    if (on) c.flags.fetch_or(kOn);
    else c.flags.fetch_and(~kOn);
  };
  if (channel == PRINT_ALL) {
    for (Channel& c : g_channels) apply(c);
  } else if (channel == PRINT_KILN) {
    // The group includes channel 0, whose own flag is what PRINT_channelon(PRINT_ALL) reports.
    for (Channel& c : g_channels)
      if (c.flags.load() & kLibrary) apply(c);
  } else if (channel >= 0 && channel < PRINT_CHANNELS) {
    apply(g_channels[channel]);
  }
}

// Length of the common beginning, case ignored.
size_t shared(const char* a, const char* b) {
  size_t n = 0;
  while (a[n] && b[n] && std::tolower(static_cast<unsigned char>(a[n])) ==
                             std::tolower(static_cast<unsigned char>(b[n])))
    ++n;
  return n;
}

// Splits the variable's value and calls apply(index, on) for each token
// that selects a named entry.
template <typename Name, typename Apply>
void apply_env(const char* var, const char* separators, const char* offmarks, int32_t count,
               Name name_of, Apply apply) {
  const char* value = getenv(var);
  if (!value) return;
  // strtok_r writes into its input, so the value is copied first; anything past 255 characters is
  // ignored.
  char buf[256];
  size_t n = 0;
  for (; value[n] && n < sizeof buf - 1; ++n)
    buf[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(value[n])));
  buf[n] = 0;
  char* save = nullptr;
  for (char* tok = strtok_r(buf, separators, &save); tok; tok = strtok_r(nullptr, separators, &save)) {
    bool on = true;
    if (*tok && strchr(offmarks, *tok)) {
      on = false;
      ++tok;
    }
    // A bare off mark leaves nothing to match.
    if (!*tok) continue;
    int32_t best = -1;
    size_t best_len = 0;
    for (int32_t i = 0; i < count; ++i) {
      const char* nm = name_of(i);
      if (!nm || !*nm) continue;
      size_t len = shared(tok, nm);
      // Strictly greater keeps the lowest index on a tie and rejects entries sharing no letter.
      // With the library names, "al" shares two letters with both "all" and "alert", so it picks
      // index 0 and switches every channel.
      if (len > best_len) {
        best_len = len;
        best = i;
      }
    }
    if (best >= 0) apply(best, on);
  }
}

void apply_channel_env() {
  apply_env("PRINT_CHANNEL", " ,;", "-!", PRINT_CHANNELS,
            [](int32_t i) { return static_cast<const char*>(g_channels[i].name); },
            [](int32_t i, bool on) { set_channel(i, on); });
}

void apply_device_env() {
  apply_env("PRINT_DEVICE", " ,", "-", PRINT_DEVICES,
            [](int32_t i) { return static_cast<const char*>(g_devices[i].name); },
            [](int32_t i, bool on) {
              if (on) g_devices[i].flags.fetch_or(kOn);
              else g_devices[i].flags.fetch_and(~kOn);
            });
}
}  // namespace

void PRINT_init() {
  // Set before anything else because the enable calls at the end run ensure() themselves and would
  // otherwise start this function again without end.
  g_ready.store(true);
  for (int32_t i = 0; i < PRINT_CHANNELS; ++i) {
    Channel& c = g_channels[i];
    if (i < 16) {
      copy_name(c.name, kLibraryNames[i]);
      c.flags.store(kLibrary);
    } else {
      c.name[0] = 0;
      c.flags.store(0);
    }
  }
  for (int32_t i = 0; i < PRINT_DEVICES; ++i) {
    Device& d = g_devices[i];
    d.flags.store(0);
    if (i >= 3) {
      d.function.store(nullptr);
      d.name[0] = 0;
    }
  }
  copy_name(g_devices[0].name, "mono");
  g_devices[0].function.store(&mono_device);
  copy_name(g_devices[1].name, "console");
  g_devices[1].function.store(&console_device);
  copy_name(g_devices[2].name, "debugger");
  g_devices[2].function.store(&debugger_device);
  // Both tables are named by now, which matters because these two calls also apply the
  // environment; "-alert" there turns the channel straight off again.
  PRINT_enablechannel(PRINT_ALERT, 1);
  PRINT_enabledevice(PRINT_DEVICE_CONSOLE, 1);
}

// Tables keep their contents until the next call runs ensure(); devices set in slots 3 to 7 are
// lost then.
void PRINT_reset() { g_ready.store(false); }

int32_t PRINT_printf(int32_t channel, const char* format, ...) {
  ensure();
  if (!PRINT_channelon(channel) || !format) return 0;
  char text[2048];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  int32_t result = 0;
  for (Device& d : g_devices) {
    PrintDeviceFunction f = d.function.load();
    // The function is tested as well as the flag, since the environment can switch on a named slot
    // that has none.
    if (f && (d.flags.load() & kOn)) result = f(channel, text);
  }
  return result;
}

void PRINT_enablechannel(int32_t channel, int32_t on) {
  ensure();
  set_channel(channel, on != 0);
  apply_channel_env();
}

// Renaming can change which entry a token selects, hence the new pass. With "sound" in the
// variable, "system" is switched on at first through one shared letter; naming channel 20 "sound"
// then switches 20 on too, but does not undo "system".
void PRINT_namechannel(int32_t channel, const char* name) {
  ensure();
  if (channel < 0 || channel >= PRINT_CHANNELS) return;
  copy_name(g_channels[channel].name, name);
  apply_channel_env();
}

int32_t PRINT_channelon(int32_t channel) {
  ensure();
  if (channel < 0 || channel >= PRINT_CHANNELS) return 0;
  return (g_channels[channel].flags.load() & kOn) ? 1 : 0;
}

// The pointer leads into the table itself, so a later PRINT_namechannel changes the text the
// caller holds.
const char* PRINT_channelname(int32_t channel) {
  ensure();
  if (channel < 0 || channel >= PRINT_CHANNELS || !g_channels[channel].name[0]) return nullptr;
  return g_channels[channel].name;
}

void PRINT_enabledevice(int32_t device, int32_t on) {
  ensure();
  if (device < 0 || device >= PRINT_DEVICES) return;
  Device& d = g_devices[device];
  if (d.function.load()) {
    if (on) d.flags.fetch_or(kOn);
    else d.flags.fetch_and(~kOn);
  }
  apply_device_env();
}

// The on flag is not touched here, so a replaced function on an active device receives text at
// once. A new device has to be set before PRINT_enabledevice, which skips slots without a
// function.
void PRINT_setdevice(int32_t device, const char* name, PrintDeviceFunction function) {
  ensure();
  if (device < 0 || device >= PRINT_DEVICES) return;
  copy_name(g_devices[device].name, name);
  g_devices[device].function.store(function);
  apply_device_env();
}

int32_t PRINT_deviceon(int32_t device) {
  ensure();
  if (device < 0 || device >= PRINT_DEVICES) return 0;
  return (g_devices[device].flags.load() & kOn) ? 1 : 0;
}

int32_t PRINT_calldevice(int32_t device, int32_t channel, const char* text) {
  ensure();
  if (device < 0 || device >= PRINT_DEVICES) return 0;
  PrintDeviceFunction f = g_devices[device].function.load();
  return f ? f(channel, text ? text : "") : 0;
}

/*
 * Connects two programs through a pseudo-terminal pair and runs the result as a serial port. An
 * open either answers, making the pair and publishing the slave's path in a file named after the
 * number, or dials, opening the slave found in that file and then removing the file, which tells
 * the answering side that the call was taken. The descriptor goes to SERIAL_attach, and the line
 * operations then use the port kept in the device's peer words. The loopback backend must be
 * selected first, or opens fail.
 */
#include "kiln/net/modem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "kiln/cmn/error.h"
#include "kiln/net/packet.h"
#include "kiln/net/serial.h"
#include "kiln/pc/save_file.h"

namespace {

// Guards the folder, the answer number and the script; the backend and the status are atomics,
// read without it.
std::mutex g_lock;
std::atomic<int32_t> g_backend{TAPI_UNAVAILABLE};
std::string g_folder;
std::string g_answernumber = "1";
std::map<std::string, int32_t> g_script;
std::atomic<int32_t> g_status{TAPISTATUS_NONE};
TapiModem g_loopmodem{0, 1, "Loopback modem"};

// A number becomes a file name, so digits alone keep '/' and '.' out of the path. Null, empty and
// anything over 31 characters are refused.
bool digits_only(const char* s) {
  if (!s || !*s || std::strlen(s) > 31) return false;
  for (const char* p = s; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

bool private_folder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat does not follow a link, so a symbolic link under this name is refused. Any group or
  // other permission bit fails too: 0750 & 0077 leaves 050.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == geteuid() && (st.st_mode & 0077) == 0;
}

// Per device: peer words 0 (line up) and 1 (serial port) as the line keeps them.
int32_t& word(NetDevice* d, int i) { return *reinterpret_cast<int32_t*>(d->peer.bytes + 4 * i); }
int32_t port_of(NetDevice* d) {
  int32_t v;
  std::memcpy(&v, d->peer.bytes + 4, 4);
  return v;
}

// Also the pause of the two waiting loops: each call lets a tick pass before asking the device,
// and a negative tick result ends the wait without asking.
bool aborted(NetDevice* d) { return NET_waittick() < 0 || d->waitabort(d) != 0; }

int answer_call(NetDevice* d) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    if (master >= 0) close(master);
    return -1;
  }
  char slave[128];
  if (ptsname_r(master, slave, sizeof slave) != 0) {
    close(master);
    return -1;
  }
  std::string folder, number;
  {
    // Copied so that the long wait below runs without the lock.
    std::lock_guard<std::mutex> h(g_lock);
    folder = g_folder;
    number = g_answernumber;
  }
  const std::string path = folder + "/" + number;
  std::string temp;
  // Made new and private: nothing planted at the temporary name is written.
  FILE* f = SAVEFILE_opentemporary(path, &temp, 0600);
  if (!f) {
    close(master);
    return -1;
  }
  const bool written = std::fputs(slave, f) >= 0;
  // fclose comes first in the condition, so the file is closed even after a failed write, and a
  // failed flush stops the publishing.
  if (!SAVEFILE_puttemporary(temp, path, std::fclose(f) == 0 && written)) {
    close(master);
    return -1;
  }
  g_status = TAPISTATUS_OPEN;
  // The caller takes the call by removing the published number once it has
  // the slave open.
  for (;;) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) break;
    if (aborted(d)) {
      // Withdraws the number, so that no later dial finds the path of a closed pair.
      unlink(path.c_str());
      close(master);
      return -1;
    }
  }
  unlink(path.c_str());
  return master;
}

int dial_call(NetDevice* d, const char* number) {
  if (!digits_only(number)) {
    g_status = TAPISTATUS_REQUESTFAILED;
    return -1;
  }
  std::string folder;
  int32_t scripted = 0;
  {
    std::lock_guard<std::mutex> h(g_lock);
    folder = g_folder;
    auto it = g_script.find(number);
    if (it != g_script.end()) scripted = it->second;
  }
  g_status = TAPISTATUS_OPEN;
  // A scripted outcome ends the call before the folder is looked at.
  if (scripted) {
    g_status = scripted;
    return -1;
  }
  const std::string path = folder + "/" + number;
  // A missing file or an unusable path is not a failure: the dialler tries again each tick, so it
  // may start before the answering side.
  for (;;) {
    char slave[128] = {};
    if (FILE* f = std::fopen(path.c_str(), "r")) {
      const size_t n = std::fread(slave, 1, sizeof slave - 1, f);
      std::fclose(f);
      slave[n] = 0;
      if (std::strncmp(slave, "/dev/pts/", 9) == 0 && !std::strstr(slave, "..")) {
        const int fd = open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
          // Only after the open succeeded: the file's disappearance makes answer_call return its
          // master as connected.
          unlink(path.c_str());
          return fd;
        }
      }
    }
    if (aborted(d)) {
      g_status = TAPISTATUS_NOANSWER;
      return -1;
    }
  }
}

int32_t tapi_open(NetDevice* d, void (*arrived)(NetDevice*)) {
  d->lineword[0] = reinterpret_cast<uintptr_t>(arrived);
  // Reset before anything can fail, so that a close after a failed open finds port -1 and leaves
  // the serial layer alone. Word 2, the modem index, is the caller's input and stays.
  word(d, 0) = 0;
  word(d, 1) = -1;
  g_status = TAPISTATUS_NONE;
  if (g_backend.load() != TAPI_LOOPBACK) {
    g_status = TAPISTATUS_SETUPFAILED;
    return 0;
  }
  if (TapiSelectModem(word(d, 2)) == 0) {
    g_status = TAPISTATUS_BADMODEM;
    return 0;
  }
  const int fd = d->tapi.number ? dial_call(d, d->tapi.number) : answer_call(d);
  if (fd < 0) return 0;
  const int32_t port = SERIAL_attach(-1, fd);
  if (port < 0) {
    close(fd);
    g_status = TAPISTATUS_SETUPFAILED;
    return 0;
  }
  g_status = TAPISTATUS_CONNECTED;
  word(d, 1) = port;
  word(d, 0) = 1;
  return 1;
}

void tapi_close(NetDevice* d) {
  const int32_t port = port_of(d);
  if (port >= 0) SERIAL_close(port);
  word(d, 1) = -1;
  word(d, 0) = 0;
}
// Also the line's pump: input waiting runs the data-arrived callback.
int32_t tapi_isopen(NetDevice* d) {
  if (port_of(d) < 0 || !SERIAL_isopen(port_of(d))) return 0;
  auto arrived = reinterpret_cast<void (*)(NetDevice*)>(d->lineword[0]);
  if (arrived && SERIAL_rxavail(port_of(d)) > 0) arrived(d);
  // Read after the callback, so a line closed from inside it reports 0.
  return word(d, 0);
}
int32_t tapi_txroom(NetDevice* d) { return SERIAL_txfree(port_of(d)); }
int32_t tapi_rxavail(NetDevice* d) { return SERIAL_rxavail(port_of(d)); }
int32_t tapi_read(NetDevice* d, void* buffer, int32_t size) {
  const int32_t n = SERIAL_read(port_of(d), size, buffer);
  // A negative count is returned as its size: -12 becomes 12.
  return n < 0 ? -n : n;
}
int32_t tapi_write(NetDevice* d, const void* data, int32_t length) {
  return SERIAL_writeall(port_of(d), length, data);
}

}  // namespace

const NetLineOps TAPI_lineops{tapi_open, tapi_close, tapi_isopen, tapi_txroom, tapi_rxavail, tapi_read, tapi_write,
                              0,         0,          0};

int32_t TAPI_setbackend(int32_t backend, const char* folder) {
  std::lock_guard<std::mutex> h(g_lock);
  if (backend != TAPI_LOOPBACK) {
    g_backend = TAPI_UNAVAILABLE;
    return 1;
  }
  std::string path;
  if (folder) {
    path = folder;
  } else {
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    path = std::string(run && *run ? run : "/tmp") + "/corvane-modem-" + std::to_string(geteuid());
  }
  // On refusal the earlier backend and folder stay in force.
  if (!private_folder(path)) return KILN_ERROR("TAPI_setbackend - MODEM FOLDER %s IS NOT PRIVATE.\n", path.c_str());
  g_folder = path;
  g_backend = TAPI_LOOPBACK;
  return 1;
}

int32_t TAPI_setanswernumber(const char* number) {
  if (!digits_only(number)) return 0;
  std::lock_guard<std::mutex> h(g_lock);
  // Applies to later answers; a call already waiting keeps the number it copied.
  g_answernumber = number;
  return 1;
}

void TAPI_script(const char* number, int32_t outcome) {
  if (!digits_only(number)) return;
  std::lock_guard<std::mutex> h(g_lock);
  if (outcome) g_script[number] = outcome;
  else g_script.erase(number);
}

int32_t TAPI_initialize() { return g_backend.load() == TAPI_LOOPBACK ? 0 : TAPI_OPERATIONUNAVAIL; }
int32_t TapiEnumModems() { return TAPI_initialize() == 0 ? 1 : 0; }
int32_t TapiSelectModem(int32_t index) {
  // The count is 1 with the loopback backend and 0 without, so index 0 is the sole valid one, and
  // then only with loopback.
  if (index < 0 || index >= TapiEnumModems()) return KILN_ERROR("TapiSelectModem - invalid modem selected\n");
  return 1;
}
const TapiModem* TapiGetModem(int32_t index) { return index == 0 && TapiEnumModems() ? &g_loopmodem : nullptr; }
int32_t TAPI_linestatus() { return g_status.load(); }

int32_t TapiDeviceOpen(NetDevice* device, int32_t maxpayload, uint32_t flags) {
  if (device) {
    const int32_t rate = NET_rate();
    // Zero intervals are filled here, before NETDEV_open would give them its own fixed defaults.
    // At 100 ticks a second they become 6, 25 and 25; at 10, 10 / 16 is 0 and is raised to 1.
    if (!device->ackinterval) device->ackinterval = static_cast<uint16_t>(std::max(1, rate / 16));
    if (!device->nakinterval) device->nakinterval = static_cast<uint16_t>(std::max(1, rate / 4));
    if (!device->rtxinterval) device->rtxinterval = static_cast<uint16_t>(std::max(1, rate / 4));
    device->kind = NETKIND_MODEM;
  }
  const NetDeviceOps* ops = (flags & 0xFF) ? &PACKET_ops : &UNRELY_ops;
  return NETDEV_open(device, ops, &TAPI_lineops, maxpayload, flags) ? 1 : 0;
}

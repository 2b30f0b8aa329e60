// The output device interface of the sound library.
//
// A device offers a looping ring of 16-bit frames with a play cursor and a
// write cursor (the first frame the mixer may still change), a lock on the
// ring, start and stop, and a looping capture buffer with a capture
// position.  Devices that offer hardware 3D buffers and an effect
// environment say so in their probe; none of the shipped devices does (the
// hardware voice driver runs against the test fake).
//
// Shipped devices, chosen by "SND_DEVICE" (SNDdevicefromenv):
//   sdl       SDL2 audio and capture: opened on the main thread; SDL's
//             callback only copies from the ring (and into the capture ring)
//             under the device's own mutex.
//   null      a silent ring that advances when its caller steps it.
//   wav:PATH  like null, and every frame the play cursor passes is written
//             to PATH as a 16-bit PCM WAV file (finished when closed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct SndDeviceCaps {
  int32_t hw3dbuffers = 0;   // hardware 3D buffers the device can make
  int32_t emulated = 0;      // 1: the lead is not adjusted
  int32_t hwfx = 0;          // 1: the effect environment is available
  int32_t minhwrate = 100, maxhwrate = 100000;
};

// Status bits of SndDevice::status.
constexpr int32_t SNDDEV_PLAYING = 1;
constexpr int32_t SNDDEV_LOST = 2;

// A hardware 3D buffer (mono 16-bit) of a device that has them.
class SndHwBuffer {
 public:
  virtual ~SndHwBuffer() = default;
  virtual int32_t frames() const = 0;
  virtual int32_t play(int32_t looping) = 0;  // 0 or -1
  virtual void stop() = 0;
  virtual int32_t playing() = 0;
  virtual int32_t setfrequency(int32_t hz) = 0;  // 0 or -1
  virtual void setvolume(int32_t centibels) = 0;
  virtual void setposition(float x, float y, float z) = 0;
  virtual int32_t setreverbmix(float mix) = 0;   // -1 without effects
  virtual int32_t playcursor() = 0;              // frames
  virtual int32_t writecursor() = 0;             // frames
  // Copies frames into the ring at a frame position (wrapping).
  virtual void write(int32_t frame, const int16_t* data, int32_t count) = 0;
  // A second buffer sharing this one's samples.
  virtual SndHwBuffer* duplicate() = 0;
};

class SndDevice {
 public:
  virtual ~SndDevice() = default;
  // 0, or SND_ERR_ALLOCATED / SND_ERR_NOTRUNNING / SND_ERR_DEVICE.
  virtual int32_t probe(SndDeviceCaps* caps) = 0;
  // Opens a ring of `frames` frames of `speakers` interleaved 16-bit
  // samples, cleared to silence and not playing.
  virtual int32_t open(int32_t rate, int32_t speakers, int32_t frames) = 0;
  virtual void close() = 0;
  virtual int32_t play() = 0;
  virtual int32_t status() = 0;
  virtual int32_t restore() = 0;
  // Frame positions inside the ring.
  virtual void cursors(int32_t* play, int32_t* write) = 0;
  // The ring's samples from `frame` on, for `count` frames that do not wrap;
  // unlock ends the access.
  virtual int16_t* lock(int32_t frame, int32_t count) = 0;
  virtual void unlock() = 0;

  // Capture: a looping mono 16-bit buffer of `frames` frames at `rate`.
  virtual int32_t capopen(int32_t rate, int32_t frames) = 0;  // 0 or -1
  virtual void capclose() = 0;
  virtual int32_t capposition() = 0;  // frames into the capture buffer
  virtual void capcopy(int32_t frame, int32_t count, int16_t* out) = 0;

  // Hardware 3D buffers and the effect environment (probe says whether).
  virtual SndHwBuffer* hwcreate(int32_t rate, int32_t frames) { (void)rate; (void)frames; return nullptr; }
  virtual int32_t fxenvironment(int32_t env, float volume, float decay, float damping) {
    (void)env; (void)volume; (void)decay; (void)damping;
    return -1;
  }
};

// A device whose cursors advance only when its caller steps it (null, wav).
class SndStepDevice : public SndDevice {
 public:
  // Moves the play and write cursors `frames` frames on (a WAV device writes
  // the frames passed); nothing happens while the ring is not playing.
  virtual void step(int32_t frames) = 0;
  // Appends samples to the capture buffer, moving the capture position.
  virtual void feed(const int16_t* samples, int32_t count) = 0;
};

// Makes the device that "SND_DEVICE" names (default sdl), or null for an
// unknown name (reported).
std::unique_ptr<SndDevice> SNDdevicefromenv();
std::unique_ptr<SndStepDevice> SNDdevicenull();
std::unique_ptr<SndStepDevice> SNDdevicewav(const std::string& path);
std::unique_ptr<SndDevice> SNDdevicesdl();

// Installs a device the library uses instead of the one "SND_DEVICE" names
// (not owned; null goes back to the environment's).  Takes effect at the
// next probe or SNDinit.
void SNDsetdevice(SndDevice* device);
// The device the running library uses (null when none).
SndDevice* SNDcurrentdevice();

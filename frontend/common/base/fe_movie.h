// Movies of the frontend: ".mad" files (chunks {tag, size} read through a
// KILN stream; video chunks "MADk" key, "MADm" predicted, "MADe" disposable
// predicted; chunks whose tag starts "SC" are the movie's sound) decoded by
// the KILN video decoder (kiln/cmn/video.h).
//
// FEMovie plays a movie frame by frame into a 256 x 256 page (or straight
// into a window the caller gives), for controls, rooms and screens.  The
// full-screen player is FEIntro (fe_intro.h); both read chunks, decode and
// keep time through the three seams below, which tests replace:
//   - FEMovieSource: the chunks of one movie file and its sound stream;
//   - FEMovieVideo: the decoder and the movie output;
//   - FEMovieHost: the clocks, the program's activity, the wait step and
//     the stop keys.
//
// A movie's frame size comes from its first video chunk and sizes every
// buffer, so it is checked first: multiples of 16, at most 640 x 480, at
// most 256 x 256 when drawn into a page; the frame duration lies in
// (0, 10000] ms.  A movie that fails a check, has no video chunk or whose
// file is missing is broken: it is reported as a warning and every
// operation on it does nothing.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct DrawWindow;
struct FEShape;

// ---- Seams --------------------------------------------------------------------------

// The chunks of one movie file in file order.
class FEMovieSource {
 public:
  virtual ~FEMovieSource() = default;
  // (Re)starts reading the file from its first chunk.  With sound, the
  // sound chunks go to the sound side; without, they come through Next
  // like any other chunk.  False when the file cannot be read.
  virtual bool Open(const std::string& path, bool withSound) = 0;
  // Stops reading and closes the sound stream.
  virtual void Close() = 0;
  // The next chunk (its 8-byte header included; *size its bytes, at least
  // 8), or null at the end of the file.  The chunk stays valid until it is
  // released; at most one is held at a time.
  virtual const uint8_t* Next(uint32_t* size) = 0;
  virtual void Release(const uint8_t* chunk) = 0;
  // Sound: attaching the sound stream to the sound side, whether sound data
  // waits there, throwing it away (so reading never stalls on it), starting
  // it (a play id, or negative), its state (3 finished) and played
  // milliseconds, its volume (0..127).
  virtual bool AttachSound() = 0;
  virtual bool SoundWaiting() = 0;
  virtual void DrainSound() = 0;
  virtual int32_t PlaySound() = 0;
  virtual bool SoundStatus(int32_t play, int32_t* state, int32_t* playedMs) = 0;
  virtual void SetSoundVolume(int32_t volume) = 0;
};

// Decoding and the movie output.
class FEMovieVideo {
 public:
  virtual ~FEMovieVideo() = default;
  virtual void SetQuant(const uint8_t* data, size_t bytes, bool predicted, int32_t scale) = 0;
  virtual void DecodeMacroblock(const uint32_t* reference, uint32_t* frame, int32_t width, int32_t height,
                                int32_t mbx, int32_t mby) = 0;
  virtual void OpenOutput(int32_t x, int32_t y, int32_t width, int32_t height, int32_t scaleMode) = 0;
  virtual void CloseOutput() = 0;
  // Shows a frame at the output's place (full-screen player).
  virtual void Present(const uint32_t* frame) = 0;
  // True when the output blits in software.
  virtual bool SoftwareOutput() = 0;
  // Converts a frame into the current window at (x, y), one pixel each.
  virtual void Blit(int32_t x, int32_t y, const uint32_t* frame, int32_t width, int32_t height) = 0;
};

// Time, activity and input as the players see them.
class FEMovieHost {
 public:
  virtual ~FEMovieHost() = default;
  // The KILN timer's ticks and their rate (0 while the timer is off).
  virtual int32_t Ticks() = 0;
  virtual int32_t TickRate() = 0;
  // Milliseconds of a monotonic clock.
  virtual int64_t NowMs() = 0;
  virtual bool Active() = 0;
  virtual void WaitWhileInactive() = 0;
  // One pass of a wait loop: the task list runs, the window is pumped.
  virtual void Pump() = 0;
  // True when Escape or a mouse button asks the full-screen player to stop.
  virtual bool StopPressed() = 0;
  // Milliseconds of movie sound still queued before the speakers.
  virtual int32_t SoundLatencyMs() = 0;
};

using FEMovieSourceMaker = std::function<std::unique_ptr<FEMovieSource>(size_t bufferBytes)>;

// Replace the seams (null or an empty maker: the KILN ones).  Set them
// while no movie plays.
void FEMovie_SetHost(FEMovieHost* host);
void FEMovie_SetVideo(FEMovieVideo* video);
void FEMovie_SetSourceMaker(FEMovieSourceMaker maker);
FEMovieHost& FEMovie_Host();
FEMovieVideo& FEMovie_Video();
std::unique_ptr<FEMovieSource> FEMovie_MakeSource(size_t bufferBytes);

// ---- Chunks -------------------------------------------------------------------------

enum class FEMadKind { Other, Key, Predicted, Disposable, Sound };

// A video chunk's header fields.
struct FEMadFrame {
  FEMadKind kind = FEMadKind::Other;
  uint32_t durationFixed = 0;  // ms, 16.16
  int32_t width = 0, height = 0;
  int32_t scale = 0;
  const uint8_t* data = nullptr;  // the coded macroblocks
  size_t bytes = 0;
};

constexpr int32_t kFEMovieMaxWidth = 640;
constexpr int32_t kFEMovieMaxHeight = 480;
constexpr int32_t kFEMoviePageSize = 256;
constexpr uint32_t kFEMovieMaxDurationMs = 10000;

// The kind of a chunk; for a video chunk of at least 24 bytes, its fields.
FEMadFrame FEMad_Parse(const uint8_t* chunk, uint32_t size);
// Empty when a first frame's size and duration may size a player with the
// given limits, else why not.
std::string FEMad_CheckFirst(const FEMadFrame& f, int32_t maxWidth, int32_t maxHeight);
// The next video chunk of the source: other chunks are released and
// skipped, and so are video chunks too short to hold their header
// (warned).  Null at the end of the file.
const uint8_t* FEMad_NextVideo(FEMovieSource& source, FEMadFrame* frame);
// Decodes a frame's macroblocks, rows top to bottom, into `out` against
// `reference`; `afterRow` (may be empty) runs after each row.
void FEMad_Decode(FEMovieVideo& video, const FEMadFrame& f, int32_t width, int32_t height,
                  const uint32_t* reference, uint32_t* out, const std::function<void()>& afterRow);

// ---- FEMovie ------------------------------------------------------------------------

class FEMovie {
 public:
  // Opens the movie (a leading "%s" in fileName is the art directory) to
  // be drawn at (x, y) into a width x height rectangle; drawDirect: no page
  // of its own, Update draws into the caller's window.
  FEMovie(const char* fileName, int32_t x, int32_t y, int32_t width, int32_t height, bool withAudio,
          bool drawDirect);
  virtual ~FEMovie();
  FEMovie(const FEMovie&) = delete;
  FEMovie& operator=(const FEMovie&) = delete;

  // Advances playback and converts the current frame into `window` at
  // (0, 0) (null: the movie's own page).
  virtual void Update(DrawWindow* window);
  // Updates the page, reloads the movie texture from it and queues the
  // movie shape at (x + offsetX, y + offsetY) on the draw list, scaled to
  // the display rectangle (or, when the rectangle is wider but lower than
  // the movie, at the display width and the movie's height, clipped to the
  // rectangle).  Nothing while "FEMOVIESENABLED" is 1, for a broken movie
  // or one drawn straight into a window.
  virtual void Draw(int32_t offsetX, int32_t offsetY, uint32_t colour);

  void Pause() { paused_ = true; }
  void Resume() { paused_ = false; }
  bool IsPlaying() const { return !paused_; }
  // Plays again from the first frame.
  void Restart();
  // Set for good once the movie reached its end (it then loops).
  bool HasEnded() const { return ended_; }
  bool IsBroken() const { return broken_; }

  int32_t MovieWidth() const { return movieWidth_; }
  int32_t MovieHeight() const { return movieHeight_; }
  int32_t FrameCount() const { return count_; }
  // The decoded frame shown now (packed pairs, width / 2 words a row).
  const std::vector<uint32_t>& CurrentFrame() const { return frames_[current_]; }
  // The movie's own page (null when drawing straight into a window) and
  // the shape drawn from its texture (null without a texture).
  DrawWindow* Page() const { return page_; }
  const FEShape* MovieShape() const { return shape_; }

  // Live movies (the movie output is open while this is above 0).
  static int32_t LiveCount();

 protected:
  int32_t displayWidth_, displayHeight_, x_, y_;

 private:
  bool Reopen();
  bool TakeFirstChunk();
  void DecodeCurrent();
  void Break(const char* why);
  void ReleaseChunk();

  std::string fileName_;
  bool broken_ = false;
  bool withAudio_ = false;
  bool drawDirect_ = false;
  bool live_ = false;
  std::unique_ptr<FEMovieSource> source_;
  const uint8_t* chunk_ = nullptr;
  FEMadFrame frame_;
  int32_t movieWidth_ = 0, movieHeight_ = 0;
  float durationMs_ = 0;
  std::vector<uint32_t> frames_[2];
  int32_t current_ = 0;
  bool currentIsReference_ = false;
  // Playback clock.
  int32_t lastTick_ = 0;
  float playMs_ = 0;
  int32_t count_ = 0;
  bool paused_ = false;
  bool ended_ = false;
  bool updatedLast_ = false;
  // Sound.
  bool soundAttached_ = false;
  int32_t playId_ = -1;
  bool audioStarted_ = false;
  int32_t lastVolume_ = -1;
  DrawWindow* page_ = nullptr;
  FEShape* shape_ = nullptr;
};

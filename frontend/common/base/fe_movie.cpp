// Frontend movies; see fe_movie.h.
#include "frontend/common/base/fe_movie.h"

#include <cstdlib>
#include <cstring>

#include "frontend/common/base/fe_draw.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "game/common/app/activation.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/render_startup.h"
#include "kiln/cmn/blit.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/driver_backend.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/keyboard.h"
#include "kiln/cmn/mouse.h"
#include "kiln/cmn/stream.h"
#include "kiln/cmn/synctask.h"
#include "kiln/cmn/thread.h"
#include "kiln/cmn/timer.h"
#include "kiln/cmn/video.h"
#include "kiln/cmn/window.h"
#include "kiln/pc/datapath.h"
#include "library/bmgl2/include/texture.h"
#include "sound/snd.h"

namespace {

// Streams a movie file chunk by chunk, decodes its video frames and copies the current one into a
// window or into a page that serves as a texture. The player reaches the stream, the decoder and
// the clocks only through replaceable objects, whose default versions wrap the KILN calls. Opening
// reads ahead to the first video chunk, whose header sizes the buffers. After that, each update
// turns elapsed ticks into a frame number, fetches and decodes what is due, and starts the file
// again at its end. At most one chunk is held, and it must be released before the source is
// closed.
constexpr int32_t kArtPath = 37;
constexpr uint16_t kSoundTag = 0x4353;  // "SC" read as a little-endian 16-bit word
constexpr int32_t kSoundRequests = 1, kSoundEntries = 30;
constexpr uint32_t kNeutralPair = 0x40404040u;  // grey: every sample 0
constexpr size_t kMovieBuffer = 128 * 1024;
constexpr int32_t kEscape = 27;
// A chunk the file threads have not delivered yet is waited for this many
// 1 ms sleeps at most, so a stalled stream ends the movie instead of
// hanging the program.
constexpr int32_t kChunkWaitSleeps = 5000;

// ---- The KILN seams -------------------------------------------------------------------

class KilnMovieSource final : public FEMovieSource {
 public:
  explicit KilnMovieSource(size_t bufferBytes) : ring_(bufferBytes) {}
  ~KilnMovieSource() override { Close(); }

  // A failure after Close can leave a tap or a partly set-up stream behind; the next Close, at the
  // latest the destructor's, cleans it up.
  bool Open(const std::string& path, bool withSound) override {
    Close();
    std::string full;
    if (DataPath_FileExists(path.c_str()) != 1 || !DataPath_ResolvePath(path.c_str(), &full)) return false;
    const int32_t taps = withSound ? 2 : 1;
    // One block holds both the stream's bookkeeping and its ring, and the stream works inside it,
    // so block_ may be reassigned only after Close has destroyed the old stream.
    block_.assign(STREAM_overhead(2, taps, taps) + ring_, 0);
    tap_ = STREAM_create(2, taps, taps, block_.data(), block_.size());
    if (!tap_) return false;
    if (withSound) {
      // With sound, chunks whose low 16 tag bits are "SC" are routed to the second tap and the
      // rest to the first, so Next does not meet them.
      STREAM_setfilter(tap_, 1, 0xFFFF, kSoundTag, 2);
      STREAM_setfilter(tap_, 2, 0, 0, 1);
      sound_ = STREAM_taphandle(tap_, 2);
    } else {
      STREAM_setfilter(tap_, 1, 0, 0, 1);
    }
    request_ = STREAM_queuefile(tap_, full.c_str(), 0, 0);
    return request_ != 0;
  }

  // The sound stream reads from the tap, so it is closed before the tap is destroyed. The fields
  // are reset as well, which makes a repeated call harmless.
  void Close() override {
    if (soundStream_ >= 0) SNDstreamclose(soundStream_);
    soundStream_ = -1;
    if (tap_) STREAM_destroy(tap_);
    tap_ = sound_ = nullptr;
    request_ = 0;
  }

  // Polls the stream until a chunk arrives, the stream ends or the wait runs out. The last two
  // both return null, so a stalled file looks to callers just like a finished one.
  const uint8_t* Next(uint32_t* size) override {
    if (!tap_) return nullptr;
    for (int32_t i = 0; i <= kChunkWaitSleeps; ++i) {
      if (const uint8_t* c = STREAM_get(tap_)) {
        *size = ByteReader(c + 4, 4).u32() & 0xFFFFFFu;
        return c;
      }
      if (STREAM_isendofstream(tap_)) return nullptr;
      // Sound nobody plays yet is kept (its header comes first) until it
      // fills half the ring: then it goes, so the pictures can come.
      if (sound_ && soundStream_ < 0 && STREAM_bufferusage(tap_) > STREAM_buffersize(tap_) / 2) DrainSound();
      THREAD_sleep(1);
    }
    KILN_WARNING("FEMovie - the movie's data stopped arriving\n");
    return nullptr;
  }

  void Release(const uint8_t* chunk) override {
    if (tap_ && chunk) STREAM_release(tap_, chunk);
  }

  // The control block has to start on a 16-byte boundary, so 16 spare bytes are allocated and the
  // start is moved up: an address ending in 8 moves by 8, an aligned one by 0. ctl_ must stay
  // untouched while the sound stream is open.
  bool AttachSound() override {
    if (!sound_) return false;
    SNDPLAYPARAMS params;
    SNDparamsinit(&params);
    const int32_t need = SNDstreamctlsize(kSoundRequests, kSoundEntries);
    ctl_.assign(static_cast<size_t>(need) + 16, 0);
    void* aligned = ctl_.data() + ((16 - reinterpret_cast<uintptr_t>(ctl_.data()) % 16) % 16);
    soundStream_ = STREAM_attachaudio(sound_, &params, kSoundRequests, kSoundEntries, aligned, need);
    return soundStream_ >= 0;
  }
  bool SoundWaiting() override { return sound_ && STREAM_gettable(sound_) > 0; }
  void DrainSound() override {
    if (!sound_) return;
    while (const uint8_t* c = STREAM_get(sound_)) STREAM_release(sound_, c);
  }
  // Queues the sound of the file request made by Open, so it needs a successful AttachSound first;
  // any failure is reported as -1.
  int32_t PlaySound() override {
    if (soundStream_ < 0) return -1;
    const int32_t id = STREAM_queueaudio(soundStream_, 0, request_);
    return id >= 0 ? id : -1;
  }
  // On failure both outputs are left untouched. The unsigned played time is capped at the largest
  // int32_t, so it cannot turn negative.
  bool SoundStatus(int32_t play, int32_t* state, int32_t* playedMs) override {
    uint32_t out[4] = {};
    if (play < 0 || SNDstreamstatus(play, out) < 0) return false;
    *state = static_cast<int32_t>(out[0]);
    *playedMs = static_cast<int32_t>(out[1] > 0x7FFFFFFFu ? 0x7FFFFFFFu : out[1]);
    return true;
  }
  void SetSoundVolume(int32_t volume) override {
    if (soundStream_ >= 0) SNDstreamvol(soundStream_, volume);
  }

 private:
  size_t ring_;
  std::vector<uint8_t> block_;
  std::vector<uint8_t> ctl_;
  StreamTap* tap_ = nullptr;
  StreamTap* sound_ = nullptr;
  uint32_t request_ = 0;
  int32_t soundStream_ = -1;
};

class KilnMovieVideo final : public FEMovieVideo {
 public:
  void SetQuant(const uint8_t* data, size_t bytes, bool predicted, int32_t scale) override {
    VIDEO_setquant(data, bytes, predicted ? 1 : 0, scale);
  }
  void DecodeMacroblock(const uint32_t* reference, uint32_t* frame, int32_t width, int32_t height, int32_t mbx,
                        int32_t mby) override {
    VIDEO_decodemacroblock(reference, frame, width, height, mbx, mby);
  }
  void OpenOutput(int32_t x, int32_t y, int32_t width, int32_t height, int32_t scaleMode) override {
    VIDEO_openoverlay(x, y, width, height, scaleMode, 0);
  }
  void CloseOutput() override { VIDEO_closeoverlay(); }
  // The drivers show a page at its flip: the frame goes onto the hidden
  // page, which the flip then shows (and the soft driver's frame dump saves).
  void Present(const uint32_t* frame) override {
    // The flip happens only when the frame reached the hidden page; otherwise the page on show
    // stays.
    if (VIDEO_presenthidden(frame)) RenderDriver_PageFlip();
  }
  bool SoftwareOutput() override { return VIDEO_getmode() == 2; }
  void Blit(int32_t x, int32_t y, const uint32_t* frame, int32_t width, int32_t height) override {
    VIDEO_blityuv(x, y, frame, width, height, 0);
  }
};

class KilnMovieHost final : public FEMovieHost {
 public:
  int32_t Ticks() override { return TIMER_ticks(); }
  int32_t TickRate() override { return TIMERHZ.load(); }
  int64_t NowMs() override { return TIMER_systemclock()->now_ms(); }
  bool Active() override { return GRAPH_isactive() != 0; }
  void WaitWhileInactive() override { App_WaitWhileInactive(); }
  void Pump() override {
    SYNCTASK_run(0);
    App_PumpWindow();
    THREAD_sleep(1);
  }
  // Reads the key queue until it is empty, so keys other than Escape are consumed too and do not
  // reach whoever reads the keyboard next. Mouse buttons are taken from their present state.
  bool StopPressed() override {
    bool stop = false;
    while (const uint32_t key = KEY_read()) stop |= key == kEscape;
    MouseState m{};
    if (MOUSE_readstate(&m)) stop |= m.buttons[0] || m.buttons[1] || m.buttons[2] || m.buttons[3];
    return stop;
  }
  int32_t SoundLatencyMs() override { return VIDEO_soundlag(); }
};

KilnMovieHost gKilnHost;
KilnMovieVideo gKilnVideo;
// These pointers are never null, because passing null to a setter puts the KILN object back.
// Replacements are not owned here and must outlive their use.
FEMovieHost* gHost = &gKilnHost;
FEMovieVideo* gVideo = &gKilnVideo;
FEMovieSourceMaker gMaker;
// Counts movies that passed their first-frame checks; the first opens the shared output and the
// last one destroyed closes it.
int32_t gLiveMovies = 0;

// Reads the four letters with the same reader as a chunk's tag, so both sides of a comparison have
// the same byte order.
uint32_t Tag(const char t[4]) { return ByteReader(reinterpret_cast<const uint8_t*>(t), 4).u32(); }

// "%s" at the front of a movie's name is the art directory.
std::string ResolveName(const char* name) {
  // A null name becomes an empty one, which the constructor treats as a broken movie. For
  // "%sa.mad" the directory and "a.mad" are joined with no separator added, so the directory has
  // to end in one.
  if (!name) return {};
  if (std::strncmp(name, "%s", 2) == 0) {
    const char* dir = InstallPaths_Get(kArtPath);
    return std::string(dir ? dir : "") + (name + 2);
  }
  return name;
}

}  // namespace

void FEMovie_SetHost(FEMovieHost* host) { gHost = host ? host : &gKilnHost; }
void FEMovie_SetVideo(FEMovieVideo* video) { gVideo = video ? video : &gKilnVideo; }
void FEMovie_SetSourceMaker(FEMovieSourceMaker maker) { gMaker = std::move(maker); }
FEMovieHost& FEMovie_Host() { return *gHost; }
FEMovieVideo& FEMovie_Video() { return *gVideo; }
std::unique_ptr<FEMovieSource> FEMovie_MakeSource(size_t bufferBytes) {
  if (gMaker) return gMaker(bufferBytes);
  return std::make_unique<KilnMovieSource>(bufferBytes);
}

// ---- Chunks -------------------------------------------------------------------------

FEMadFrame FEMad_Parse(const uint8_t* chunk, uint32_t size) {
  // Header layout in bytes: tag at 0, duration at 12, width at 16, height at 18, scale at 21 and
  // coded data from 24. The data pointer points into the chunk itself, so it is valid only until
  // that chunk is released.
  FEMadFrame f;
  if (!chunk || size < 8) return f;
  ByteReader in(chunk, size);
  const uint32_t tag = in.u32();
  if ((tag & 0xFFFF) == kSoundTag) {
    f.kind = FEMadKind::Sound;
    return f;
  }
  if (tag == Tag("MADk")) f.kind = FEMadKind::Key;
  else if (tag == Tag("MADm")) f.kind = FEMadKind::Predicted;
  else if (tag == Tag("MADe")) f.kind = FEMadKind::Disposable;
  else return f;
  in.skip(8);
  f.durationFixed = in.u32();
  f.width = in.u16();
  f.height = in.u16();
  in.skip(1);
  f.scale = in.u8();
  in.skip(2);
  // The last skip ends at byte 24, so this one test covers the whole header and keeps size - 24
  // from wrapping below zero.
  if (!in.ok()) {
    f.kind = FEMadKind::Other;  // too short to be a video chunk
    return f;
  }
  f.data = chunk + 24;
  f.bytes = size - 24;
  return f;
}

std::string FEMad_CheckFirst(const FEMadFrame& f, int32_t maxWidth, int32_t maxHeight) {
  char why[128];
  // Decoding works in 16 x 16 macroblocks and counts them by dividing the size by 16, so a partial
  // block cannot be handled.
  if (f.width <= 0 || f.height <= 0 || f.width % 16 || f.height % 16 || f.width > maxWidth ||
      f.height > maxHeight) {
    std::snprintf(why, sizeof why, "frame size %d x %d is not a multiple of 16 up to %d x %d", f.width, f.height,
                  maxWidth, maxHeight);
    return why;
  }
  // The duration is 16.16 fixed point: 40 ms is stored as 2621440. Zero must be refused because
  // playback divides by the duration, and the limit of 10000 << 16 still fits 32 bits.
  if (f.durationFixed == 0 || f.durationFixed > (kFEMovieMaxDurationMs << 16)) {
    std::snprintf(why, sizeof why, "frame duration %.3f ms is not above 0 and at most %u ms",
                  f.durationFixed / 65536.0, kFEMovieMaxDurationMs);
    return why;
  }
  return {};
}

// The returned chunk remains held and the caller must release it, but only after decoding, since
// frame->data points into it. At the end of the file *frame keeps its old contents.
const uint8_t* FEMad_NextVideo(FEMovieSource& source, FEMadFrame* frame) {
  uint32_t size = 0;
  while (const uint8_t* c = source.Next(&size)) {
    const FEMadFrame f = FEMad_Parse(c, size);
    if (f.kind == FEMadKind::Key || f.kind == FEMadKind::Predicted || f.kind == FEMadKind::Disposable) {
      *frame = f;
      return c;
    }
    if (size >= 8 && std::memcmp(c, "MAD", 3) == 0 && (c[3] == 'k' || c[3] == 'm' || c[3] == 'e'))
      KILN_WARNING("FEMovie - a %u-byte video chunk is shorter than its 24-byte header; skipped\n", size);
    source.Release(c);
  }
  return nullptr;
}

void FEMad_Decode(FEMovieVideo& video, const FEMadFrame& f, int32_t width, int32_t height,
                  const uint32_t* reference, uint32_t* out, const std::function<void()>& afterRow) {
  // The coded data and scale are handed over once per frame, before its first macroblock; the
  // macroblock calls carry only positions and buffers.
  video.SetQuant(f.data, f.bytes, f.kind != FEMadKind::Key, f.scale);
  for (int32_t my = 0; my < height / 16; ++my) {
    for (int32_t mx = 0; mx < width / 16; ++mx) video.DecodeMacroblock(reference, out, width, height, mx, my);
    if (afterRow) afterRow();
  }
}

// ---- FEMovie ------------------------------------------------------------------------

int32_t FEMovie::LiveCount() { return gLiveMovies; }

FEMovie::FEMovie(const char* fileName, int32_t x, int32_t y, int32_t width, int32_t height, bool withAudio,
                 bool drawDirect)
    : displayWidth_(width),
      displayHeight_(height),
      x_(x),
      y_(y),
      fileName_(ResolveName(fileName)),
      withAudio_(withAudio && gGameSetup.audioOff != 1),
      drawDirect_(drawDirect) {
  // No source exists yet at this point, so the flag is set directly instead of through Break.
  if (fileName_.empty()) {
    broken_ = true;
    return;
  }
  source_ = FEMovie_MakeSource(kMovieBuffer);
  if (!TakeFirstChunk()) return;
  const std::string why =
      FEMad_CheckFirst(frame_, drawDirect_ ? kFEMovieMaxWidth : kFEMoviePageSize,
                       drawDirect_ ? kFEMovieMaxHeight : kFEMoviePageSize);
  if (!why.empty()) {
    Break(why.c_str());
    return;
  }
  movieWidth_ = frame_.width;
  movieHeight_ = frame_.height;
  durationMs_ = static_cast<float>(frame_.durationFixed / 65536.0);
  // One 32-bit word holds two pixels, so a 320 x 240 frame takes 38400 words. Grey contents give a
  // first frame that is predicted a defined reference.
  for (std::vector<uint32_t>& f : frames_) f.assign(static_cast<size_t>(movieWidth_) * movieHeight_ / 2, kNeutralPair);

  // Broken movies have returned before this point, so they are not counted; live_ records that the
  // destructor owes the matching decrement.
  if (gLiveMovies++ == 0) {
    gVideo->OpenOutput(x_, y_, movieWidth_, movieHeight_, 0);
    MovieOverlayState& o = App_MovieOverlay();
    o.open = true;
    o.place[0] = x_, o.place[1] = y_, o.place[2] = movieWidth_, o.place[3] = movieHeight_, o.place[4] = 0;
  }
  live_ = true;
  if (!drawDirect_) {
    int32_t depth = FEScreen_GetDepth();
    // The page is created only at 16 or 32 bits; for other stored depths the display's own depth
    // decides, with 16 as the fallback.
    if (depth != 16 && depth != 32) depth = QUARRY_displaydepth() == 32 ? 32 : 16;
    page_ = WINDOW_new(kFEMoviePageSize, kFEMoviePageSize, depth, 0);
    if (page_) {
      WINDOW_set(page_);
      WINDOW_clear(0);
      WINDOW_deselect();
    }
  }
  // Decoding now means CurrentFrame and the first Update have a picture before the clock has
  // moved.
  DecodeCurrent();
  if (withAudio_) soundAttached_ = source_->AttachSound();
  if (page_) {
    // The page's texture shows the movie's corner of the page.
    shape_ = FEShape_FromShape(page_->shape, "MOVIE");
    if (shape_) {
      // A 160-pixel-wide movie covers 160 / 256 = 0.625 of the page, so the texture is cut off
      // there and the unused remainder is not drawn.
      shape_->uRight = static_cast<float>(movieWidth_) / kFEMoviePageSize;
      shape_->vBottom = static_cast<float>(movieHeight_) / kFEMoviePageSize;
    }
  }
}

// The held chunk goes back before its source closes, and the shape made from the page is freed
// before the page itself.
FEMovie::~FEMovie() {
  ReleaseChunk();
  if (source_) source_->Close();
  if (live_ && --gLiveMovies == 0) {
    gVideo->CloseOutput();
    App_MovieOverlay().open = false;
  }
  FEShape_Free(shape_);
  if (page_) WINDOW_kill(page_);
}

// Breaking is permanent: Reopen refuses a broken movie, so Restart cannot revive it. Buffers, page
// and live count stay until destruction.
void FEMovie::Break(const char* why) {
  KILN_WARNING("FEMovie - '%s': %s; the movie is not shown\n", fileName_.c_str(), why);
  ReleaseChunk();
  if (source_) source_->Close();
  broken_ = true;
}

void FEMovie::ReleaseChunk() {
  if (chunk_ && source_) source_->Release(chunk_);
  chunk_ = nullptr;
}

// Opens the file and reads up to its first video chunk, the current one.
bool FEMovie::TakeFirstChunk() {
  if (!source_->Open(fileName_, withAudio_)) {
    Break("the file cannot be read");
    return false;
  }
  chunk_ = FEMad_NextVideo(*source_, &frame_);
  if (!chunk_) {
    Break("no MAD chunks found");
    return false;
  }
  return true;
}

// Rewinds by closing and opening the file again, then resets the clock, the frame count and any
// pause. The first chunk is left held but not decoded, so callers follow up with DecodeCurrent.
bool FEMovie::Reopen() {
  if (broken_) return false;
  ReleaseChunk();
  source_->Close();
  soundAttached_ = false;
  playId_ = -1;
  audioStarted_ = false;
  if (!TakeFirstChunk()) return false;
  // The frame buffers keep the size of the first opening, so a different size now would make
  // decoding run outside them or misplace rows.
  if (frame_.width != movieWidth_ || frame_.height != movieHeight_) {
    Break("the frame size changed");
    return false;
  }
  if (withAudio_) soundAttached_ = source_->AttachSound();
  count_ = 0;
  playMs_ = 0;
  paused_ = false;
  return true;
}

void FEMovie::Restart() {
  if (Reopen()) DecodeCurrent();
}

// Decodes the current chunk.  The reference buffer keeps the newest frame
// that is not disposable: a frame decoded after a reference moves into the
// other buffer; one decoded after a disposable frame takes that frame's
// buffer.
void FEMovie::DecodeCurrent() {
  if (!chunk_) return;
  // For key, disposable, predicted, the key goes to buffer 0, the disposable frame to buffer 1
  // against 0, and the predicted one over it in buffer 1, still against 0. The next frame then
  // goes to buffer 0 against 1.
  if (currentIsReference_) current_ ^= 1;
  const std::vector<uint32_t>& reference = frames_[current_ ^ 1];
  FEMad_Decode(*gVideo, frame_, movieWidth_, movieHeight_, reference.data(), frames_[current_].data(), {});
  currentIsReference_ = frame_.kind != FEMadKind::Disposable;
}

void FEMovie::Update(DrawWindow* window) {
  if (broken_ || !gHost->Active()) return;
  const int32_t now = gHost->Ticks();
  // The first call only records the tick, so time spent between construction and the first update
  // is not played. Ticks are recorded while paused too, which keeps a pause from causing a jump on
  // resume.
  const int32_t elapsed = updatedLast_ ? now - lastTick_ : 0;
  lastTick_ = now;
  int32_t target = count_;
  const int32_t rate = gHost->TickRate() > 0 ? gHost->TickRate() : 100;
  if (!paused_ && updatedLast_) {
    playMs_ += static_cast<float>(elapsed) * 1000.0f / static_cast<float>(rate);
    // With 40 ms frames, 100 ms of play time gives frame 2. For a silent movie at frame 0 that is
    // cut to frame 1 and the clock set back to 40 ms, so the lost time is not made up later.
    target = static_cast<int32_t>(playMs_ / durationMs_);
    // Silent, at most one frame a call: a slow caller slows the movie
    // instead of skipping it.
    if (!withAudio_ && target > count_ + 1) {
      target = count_ + 1;
      playMs_ = durationMs_ * static_cast<float>(count_ + 1);
    }
  }
  updatedLast_ = true;
  if (count_ < target) {
    ReleaseChunk();
    chunk_ = FEMad_NextVideo(*source_, &frame_);
    ++count_;
    // Only disposable frames may be dropped undecoded, because no later frame is predicted from
    // them. The loop stops at the first key or predicted frame even when still behind; the clock
    // keeps the deficit and later calls catch up.
    while (chunk_ && count_ < target && frame_.kind == FEMadKind::Disposable) {
      ReleaseChunk();
      chunk_ = FEMad_NextVideo(*source_, &frame_);
      ++count_;
    }
    if (!chunk_) {
      // At the end the file is opened again and its first frame is decoded below. If that fails
      // the movie is now broken, and nothing is drawn.
      ended_ = true;
      if (!Reopen()) return;
    }
    DecodeCurrent();
    if (withAudio_ && playId_ < 0) source_->DrainSound();
  }
  if (withAudio_ && !audioStarted_ && !paused_) {
    // Starting is tried once per opening. Without an attached stream or waiting sound data the id
    // stays negative and the pictures run on without sound.
    playId_ = soundAttached_ && source_->SoundWaiting() ? source_->PlaySound() : -1;
    audioStarted_ = true;
  }
  if (withAudio_ && playId_ >= 0) {
    const int32_t volume = gGameSetup.musicLevel < 0 ? 0 : gGameSetup.musicLevel > 127 ? 127 : gGameSetup.musicLevel;
    if (volume != lastVolume_) {
      source_->SetSoundVolume(volume);
      lastVolume_ = volume;
    }
  }
  // With neither a caller's window nor a page, playback has still advanced and only the copying is
  // left out.
  DrawWindow* target_window = window ? window : page_;
  if (!target_window || !gHost->Active()) return;
  WINDOW_set(target_window);
  gVideo->Blit(0, 0, frames_[current_].data(), movieWidth_, movieHeight_);
  WINDOW_flush();
  WINDOW_deselect();
}

void FEMovie::Draw(int32_t offsetX, int32_t offsetY, uint32_t colour) {
  if (!FEConfig_MoviesOn() || broken_ || !page_) return;
  Update(page_);
  if (!shape_ || !shape_->texture) return;
  // Reloading has to follow Update, which has just written the current frame into the page;
  // otherwise the texture would show the previous one.
  shape_->texture->Reload(page_->shape);
  const float px = static_cast<float>(x_ + offsetX), py = static_cast<float>(y_ + offsetY);
  const float w = static_cast<float>(displayWidth_), h = static_cast<float>(displayHeight_);
  // A 160 x 128 movie in a 200 x 100 rectangle is drawn at 200 x 128 and loses its bottom 28 rows
  // to the clip, instead of being squashed.
  if (displayHeight_ < movieHeight_ && movieWidth_ < displayWidth_) {
    const int32_t left = x_ + offsetX, top = y_ + offsetY;
    FEDraw_AddShapeClipped(shape_, px, py, w, static_cast<float>(movieHeight_), left, top, left + displayWidth_,
                           top + displayHeight_, colour, 0, false);
  } else {
    FEDraw_AddShapeScaled(shape_, px, py, w, h, colour, 0, false);
  }
}

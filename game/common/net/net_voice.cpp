// Voice chat over the sound library's capture and sample queues; see
// net_voice.h for the threads and locks.
#include "game/common/net/net_voice.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "game/common/net/net_session.h"
#include "sound/snd.h"
#include "sound/snd_internal.h"

namespace {
std::atomic<VoiceChat*> gCurrent{nullptr};
constexpr SNDFORMAT kVoiceFormat{8000, 1, 64};
constexpr int32_t kFrameSamples = 160;
}  // namespace

VoiceChat::VoiceChat(NetSession* session) : session_(session) {
  message_[0] = NETMSG_VOICE;
  message_[1] = 0;
  // The sound calls come before this object is the current one: the record
  // task and the release callback cannot reach it yet.
  const int32_t size = (SNDqueuesize(VOICE_QUEUE_ENTRIES) + 15) & ~15;
  queueMemory_ = std::aligned_alloc(16, size_t(size));
  if (queueMemory_) {
    std::memset(queueMemory_, 0, size_t(size));
    queue_ = SNDqueuecreate(&VoiceChat::Released, nullptr, queueMemory_, size);
    if (queue_ < 0) queue_ = -1;
  }
  VoiceChat* none = nullptr;
  gCurrent.compare_exchange_strong(none, this);
  sndhookadd(&VoiceChat::Record);
}

VoiceChat::~VoiceChat() { Stop(); }

void VoiceChat::Stop() {
  bool capturing = false, playing = false;
  int32_t queue = -1;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (stopped_) return;
    stopped_ = true;
  }
  // Without the voice lock: the sound library holds its own lock while it
  // runs the record task and the release callback, which take the voice
  // lock.  Once the task is removed it no longer runs.
  sndhookremove(&VoiceChat::Record);
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    capturing = capturing_;
    playing = playing_;
    queue = queue_;
    capturing_ = playing_ = false;
    queue_ = -1;
  }
  if (capturing) SNDcapturestop();
  if (playing) SNDqueuestop(queue);
  if (queue >= 0) SNDqueuedestroy(queue);
  VoiceChat* self = this;
  gCurrent.compare_exchange_strong(self, nullptr);
  std::lock_guard<std::recursive_mutex> g(lock_);
  std::free(queueMemory_);
  queueMemory_ = nullptr;
  ring_.clear();
  ring_.shrink_to_fit();
  playback_.clear();
  stored_.clear();
  outbox_.clear();
}

void VoiceChat::ReceiveFrames(const uint8_t* message, int32_t length) {
  if (!message || length != NETVOICE_BYTES) return;
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (stopped_ || queue_ < 0) return;  // nothing could play them
  for (int32_t i = 0; i < VOICE_FRAMES_PER_MESSAGE; ++i) {
    if (stored_.size() >= size_t(VOICE_MAX_STORED)) return;
    auto& f = stored_.emplace_back();
    std::memcpy(f.data(), message + 2 + VOICE_FRAMEBYTES * i, VOICE_FRAMEBYTES);
    playback_.push_back(f.data());
  }
}

void VoiceChat::TakeOutgoing(std::vector<Message>* out) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  out->insert(out->end(), outbox_.begin(), outbox_.end());
  outbox_.clear();
}

void VoiceChat::Record() {
  if (VoiceChat* v = gCurrent.load()) v->Tick();
}

void VoiceChat::Released(const void* data) {
  if (VoiceChat* v = gCurrent.load()) v->FreeFrame(data);
}

void VoiceChat::FreeFrame(const void* data) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  for (auto it = stored_.begin(); it != stored_.end(); ++it) {
    if (it->data() == data) {
      stored_.erase(it);
      return;
    }
  }
}

void VoiceChat::Tick() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (stopped_) return;
  if (!session_ || !session_->InGame()) {
    if (capturing_) SNDcapturestop();
    capturing_ = false;
    ring_.clear();
    return;
  }
  if (ring_.empty()) {
    // A capture that cannot start leaves this player silent.
    ring_.assign(VOICE_RING_BYTES / sizeof(uint64_t), 0);
    capturing_ = SNDcapturestart(kFrameSamples, kVoiceFormat, ring_.data(), VOICE_RING_BYTES) == 0;
  }
  if (capturing_) {
    while (const SNDCAPRECORD* r = SNDcaptureget()) {
      if (r->bytes < VOICE_FRAMEBYTES || !r->data) continue;
      std::memcpy(message_.data() + 2 + VOICE_FRAMEBYTES * inMessage_, r->data, VOICE_FRAMEBYTES);
      if (++inMessage_ == VOICE_FRAMES_PER_MESSAGE) {
        if (outbox_.size() >= 16) outbox_.pop_front();  // the timer stalled: keep the newest
        outbox_.push_back(message_);
        inMessage_ = 0;
      }
    }
  }
  if (queue_ < 0) return;
  if (!playback_.empty()) {
    if (!playing_) {
      if (playback_.size() < size_t(VOICE_START_FRAMES)) return;
      SNDSAMPLEHDR header;
      SNDsamplehdrinit(&header);
      SNDPLAYPARAMS params;
      SNDparamsinit(&params);
      if (SNDqueueplay(queue_, &kVoiceFormat, &header, &params) < 0) return;
      playing_ = true;
    }
    while (!playback_.empty()) {
      const uint8_t* frame = playback_.front();
      playback_.pop_front();
      SNDQUEUEBUF b{};
      b.length = kFrameSamples;
      b.data[0] = frame;
      b.bytes = VOICE_FRAMEBYTES;
      // A frame the full queue refuses is dropped; the release callback
      // frees exactly the frame it names, so none is freed twice.
      if (SNDqueueadd(queue_, &b) < 0) FreeFrame(frame);
    }
  } else if (playing_ && SNDqueuepending(queue_) + SNDqueueplaying(queue_) <= 0) {
    SNDqueuestop(queue_);
    playing_ = false;
  }
}

int32_t VoiceChat::Queued() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return int32_t(playback_.size());
}
bool VoiceChat::Playing() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return playing_;
}
size_t VoiceChat::Stored() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return stored_.size();
}
bool VoiceChat::Capturing() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return capturing_;
}

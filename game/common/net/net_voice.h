// Voice chat: while seated in a game the microphone is recorded as voice
// codec frames (8000 Hz mono, 14 bytes a 20 ms frame), five to a message
// (193, 72 bytes: type, 0, five frames) sent to the game, and the frames
// that arrive from the others play through one sample queue of the sound
// library.  A stepped or null sound device (headless) gives silent capture
// and a queue that plays into nothing, so the same paths run.
//
// Threads and locks.  The record task and the queue's release callback run
// on the sound library's mixing thread holding the sound lock, and take the
// voice lock.  ReceiveFrames (connection threads) and TakeOutgoing (the
// session's timer step) take the session lock, then the voice lock.  Stop
// (main thread, session lock held) makes its sound calls without the voice
// lock, so no path takes the voice lock before the sound lock.  The record
// task never sends: whole messages wait for the session's timer step.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <vector>

#include "game/common/net/net_msg.h"

class NetSession;

constexpr int32_t VOICE_FRAMEBYTES = 14;
constexpr int32_t VOICE_FRAMES_PER_MESSAGE = 5;
constexpr int32_t VOICE_QUEUE_ENTRIES = 20;
// Playback starts once this many frames wait (200 ms).
constexpr int32_t VOICE_START_FRAMES = 10;
// Received frames kept at most (4 s); more are dropped.
constexpr int32_t VOICE_MAX_STORED = 200;
constexpr int32_t VOICE_RING_BYTES = 65536;

class VoiceChat {
 public:
  using Message = std::array<uint8_t, NETVOICE_BYTES>;

  // Becomes the program's voice chat; creates the sample queue (none when
  // the sound library is not running) and adds the record task.
  explicit VoiceChat(NetSession* session);
  ~VoiceChat();
  VoiceChat(const VoiceChat&) = delete;
  VoiceChat& operator=(const VoiceChat&) = delete;

  // Removes the record task, stops capture and playback, destroys the queue
  // and frees every frame.  Safe to call again.
  void Stop();
  // A received 193 or 194: its five frames wait for playback.
  void ReceiveFrames(const uint8_t* message, int32_t length);
  // Whole outgoing messages, oldest first (emptied).
  void TakeOutgoing(std::vector<Message>* out);

  // The record task: one sound library tick.
  static void Record();

  int32_t Queued();
  bool Playing();
  size_t Stored();
  bool Capturing();

 private:
  static void Released(const void* data);
  void Tick();
  void FreeFrame(const void* data);

  std::recursive_mutex lock_;
  NetSession* session_;
  std::list<std::array<uint8_t, VOICE_FRAMEBYTES>> stored_;
  std::deque<const uint8_t*> playback_;
  int32_t queue_ = -1;
  bool playing_ = false;
  void* queueMemory_ = nullptr;
  std::vector<uint64_t> ring_;  // the capture ring, 8-byte aligned
  bool capturing_ = false;
  int32_t inMessage_ = 0;
  Message message_{};
  std::deque<Message> outbox_;
  bool stopped_ = false;
};

// The output on PulseAudio's client library, which also reaches PipeWire through pipewire-pulse:
// a queue that grows when the server runs dry, and a new stream when the server comes back.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include <pulse/sample.h>
#include <sys/time.h>

#include "linux/audio/Backend.h"
#include "linux/audio/QueueTarget.h"

struct pa_context;
struct pa_mainloop_api;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace audio {

class PulseOutput final : public Backend {
 public:
  PulseOutput() = default;
  ~PulseOutput() override { Close(); }

  // Connects to the server and makes a stream, which plays from Start; false when no server
  // answers or the stream is refused (`why` says why).
  bool Open(const RenderSource& source, std::string* why) override;
  void Start() override;
  void Stop() override;
  void Rewrite() override {}
  void Close() override;

  // The queue the server keeps for the stream now, in frames; 0 while there is no stream.
  std::uint32_t QueueFrames() const { return queueFrames_.load(std::memory_order_relaxed); }
  // Times the server ran the stream dry, and times a new stream was started after a lost one.
  std::uint32_t Underflows() const { return underflows_.load(std::memory_order_relaxed); }
  std::uint32_t Reconnections() const { return reconnections_.load(std::memory_order_relaxed); }

 private:
  enum class Link { kConnecting, kPlaying, kLost };

  bool Cork(bool corked);
  void Connect();
  void StartStream();
  void DropStream();
  void DropConnection();
  void Lose();
  void AskForQueue();
  void NoteQueue(const char* why);
  double Now() const;

  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnStarted(pa_mainloop_api* api, void* self);
  static void OnWrite(pa_stream* stream, std::size_t bytes, void* self);
  static void OnUnderflow(pa_stream* stream, void* self);
  static void OnQueueSet(pa_stream* stream, int success, void* self);
  static void OnTick(pa_mainloop_api* api, pa_time_event* event, const timeval* now, void* self);

  // Set by Open.
  RenderSource source_{};
  pa_sample_spec spec_{};
  std::uint32_t frameBytes_ = 0;
  bool adaptive_ = true;  // false when the user set PULSE_LATENCY_MSEC
  bool trace_ = false;    // TDS_AUDIO_TRACE=1: queue changes and reconnections on standard error
  QueueTarget queue_{0, 0, 0, 0, 0};
  double openedAt_ = 0;

  // Owned by the main loop's thread once Open has returned; touched elsewhere under its lock.
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* tick_ = nullptr;
  Link link_ = Link::kConnecting;
  double connectingSince_ = 0;
  std::string failure_;  // what the server or libpulse said when the connection failed
  bool realtimeAsked_ = false;
  bool everPlayed_ = false;
  bool started_ = false;  // between Start and Stop: the stream is uncorked and the source rendered

  std::atomic<std::uint32_t> queueFrames_{0};
  std::atomic<std::uint32_t> underflows_{0};
  std::atomic<std::uint32_t> reconnections_{0};
};

}  // namespace audio

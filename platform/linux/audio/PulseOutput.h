// The output on PulseAudio's client library, which also reaches PipeWire through pipewire-pulse:
// a long queue, rewritten from just ahead of the playing frame when the mix changes; grown when
// the server runs dry; a new stream when the server comes back.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include <pulse/sample.h>
#include <sys/time.h>

#include "linux/audio/Backend.h"
#include "linux/audio/PlayClock.h"
#include "linux/audio/QueueTarget.h"
#include "linux/audio/RewriteMargin.h"

struct pa_context;
struct pa_io_event;
struct pa_mainloop_api;
struct pa_server_info;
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
  // Never blocks: wakes the main loop's thread, which rewrites there.
  void Rewrite() override;
  void Close() override;

  // The queue the server keeps for the stream now, in frames; 0 while there is no stream.
  std::uint32_t QueueFrames() const { return queueFrames_.load(std::memory_order_relaxed); }
  // Times the server ran the stream dry, and times a new stream was started after a lost one.
  std::uint32_t Underflows() const { return underflows_.load(std::memory_order_relaxed); }
  std::uint32_t Reconnections() const { return reconnections_.load(std::memory_order_relaxed); }
  // Rewrites of the queue whose landing the server's timing has shown, and those of them that came
  // too late (part of what they replaced had been played).
  std::uint32_t RewritesMeasured() const { return measured_.load(std::memory_order_relaxed); }
  std::uint32_t LateRewrites() const { return late_.load(std::memory_order_relaxed); }

 private:
  enum class Link { kConnecting, kPlaying, kLost };

  bool Cork(bool corked);
  void Connect();
  void AskForServer();
  void StartStream();
  void DropStream();
  void DropConnection();
  void Lose();
  void AskForQueue();
  void NoteQueue(const char* why);
  double Now() const;
  void RewriteQueue();
  void RenderPeriods(void* out, std::uint32_t frames, bool held);
  void Write(std::uint64_t frame, const void* data, std::uint32_t frames);
  void AskForTiming();
  void ForgetClock();
  void Tick();
  void TimingTick();
  void RideTimers();
  // Restarts a timer to fire `after` from now, and keeps its deadline in `due`.
  void Arm(pa_time_event* event, pa_usec_t after, pa_usec_t* due);
  void NoteTiming();

  static void OnContextState(pa_context* context, void* self);
  static void OnServerInfo(pa_context* context, const pa_server_info* info, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnStarted(pa_mainloop_api* api, void* self);
  static void OnWrite(pa_stream* stream, std::size_t bytes, void* self);
  static void OnUnderflow(pa_stream* stream, void* self);
  static void OnQueueSet(pa_stream* stream, int success, void* self);
  static void OnTick(pa_mainloop_api* api, pa_time_event* event, const timeval* now, void* self);
  static void OnTimingTick(pa_mainloop_api* api, pa_time_event* event, const timeval* now, void* self);
  static void OnTiming(pa_stream* stream, int success, void* self);
  void OnWake(int fd);

  // Set by Open.
  RenderSource source_{};
  pa_sample_spec spec_{};
  std::uint32_t frameBytes_ = 0;
  bool adaptive_ = true;  // false when the user set PULSE_LATENCY_MSEC
  bool trace_ = false;    // TDS_AUDIO_TRACE=1: queue changes and reconnections on standard error
  QueueTarget queue_{0, 0, 0, 0, 0};
  double openedAt_ = 0;
  bool rewrites_ = false;  // the source can render again
  PlayClock clock_{0};
  RewriteMargin margin_{0, 0, 0, 0, 1};

  // Owned by the main loop's thread once Open has returned; touched elsewhere under its lock.
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* tick_ = nullptr;
  pa_usec_t tickDue_ = 0;  // the deadlines of the tick and the timing's tick, on pa_gettimeofday's clock
  Link link_ = Link::kConnecting;
  double connectingSince_ = 0;
  std::string failure_;  // what the server or libpulse said when the connection failed
  bool realtimeAsked_ = false;
  bool everPlayed_ = false;
  bool started_ = false;  // between Start and Stop: the stream is uncorked and the source rendered

  // The rewrite: asked for from any thread through `wakeFd_` (an eventfd the main loop watches),
  // done on the main loop's thread. Frames are the mixer's output frames.
  std::atomic<bool> rewriteAsked_{false};
  int wakeFd_ = -1;
  pa_io_event* wake_ = nullptr;
  pa_time_event* timingTick_ = nullptr;
  pa_usec_t timingDue_ = 0;
  bool timingAsked_ = false;       // a timing request is on its way
  bool timingAgain_ = false;       // ask again when it is answered: a rewrite came after it
  bool streamFresh_ = true;        // nothing written to the stream yet
  std::uint64_t streamStart_ = 0;  // the frame at the stream's index 0
  std::uint64_t writeAt_ = 0;      // the frame at the stream's write index
  // The last rewrite whose landing is not yet known, and whether the timing request on its way
  // was sent after it (its snapshot then shows where it landed).
  std::uint64_t landingFrame_ = 0;
  bool landingOpen_ = false;
  bool landingAsked_ = false;
  double renderSecondsPerFrame_ = 0;  // what the last rewrite took, for the next one's start
  bool rewriteTimed_ = false;         // until then, what the slowest append took
  double closestAheadMs_ = 1e9;  // the smallest margin a rewrite has landed with, for the trace

  std::atomic<std::uint32_t> queueFrames_{0};
  std::atomic<std::uint32_t> underflows_{0};
  std::atomic<std::uint32_t> reconnections_{0};
  std::atomic<std::uint32_t> measured_{0};
  std::atomic<std::uint32_t> late_{0};
};

}  // namespace audio

// The output on PulseAudio's client library, which also reaches PipeWire through pipewire-pulse:
// a long queue, rewritten from just ahead of the playing frame when the mix changes (what decides
// where and when: PulseQueue.h); grown when the server runs dry; a new stream when the server
// comes back (ServerLink.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <pulse/sample.h>

#include "linux/audio/Output.h"
#include "linux/audio/pulse/PulseConnection.h"
#include "linux/audio/pulse/PulseTally.h"
#include "linux/audio/pulse/PulseQueue.h"

struct pa_stream;
struct pa_time_event;

namespace audio {

class PulseOutput final : public Output, private PulseConnection::Client {
 public:
  ~PulseOutput() override { Close(); }

  bool Open(const RenderSource& source, std::string* why) override;
  void Start() override;
  void Stop() override;
  // Never blocks: wakes the main loop's thread, which rewrites there.
  void Rewrite() override;
  void Close() override;

  // The queue the server keeps for the stream now, in frames; 0 while there is no stream.
  std::uint32_t QueueFrames() const { return queueFrames_.load(std::memory_order_relaxed); }
  // Times the server ran the stream dry.
  std::uint32_t Underflows() const { return tally_.Underflows(); }
  // Rewrites whose landing the server's timing has shown, and those of them that came too late.
  std::uint32_t RewritesMeasured() const { return tally_.Measured(); }
  std::uint32_t LateRewrites() const { return tally_.Late(); }

 private:
  void Connected(bool pulled) override;
  void Dropping() override;
  void Ticked(SteadyTime now) override;
  void Woken() override;
  void Lose(const std::string& why);
  void TakeRate(std::uint32_t rate);
  void FollowSink(std::uint32_t rate);
  bool Cork(bool corked);
  void Append(std::size_t bytes);
  void RewriteQueue();
  void WriteRendered(std::uint64_t from, std::uint64_t to, bool held);
  void AskForTiming();
  void TimingTick();
  void AskForQueue();
  void NoteQueue(const char* why);

  static void OnStreamState(pa_stream* stream, void* self);
  static void OnMoved(pa_stream* stream, void* self);
  static void OnUnderflow(pa_stream* stream, void* self);
  static void OnTiming(pa_stream* stream, int success, void* self);

  // Set by Open.
  RenderSource source_{};
  pa_sample_spec spec_{};
  std::uint32_t frameBytes_ = 0;
  bool rewrites_ = false;                       // the source can render again
  std::optional<std::uint32_t> userLatencyMs_;  // PULSE_LATENCY_MSEC, as libpulse takes it
  bool pulled_ = false;                         // the server is pipewire-pulse
  bool following_ = false;  // a new stream takes the place of one at another sink's rate

  // Owned by the main loop's thread once Open has returned; touched elsewhere under its lock.
  PulseConnection connection_;
  pa_stream* stream_ = nullptr;
  PulseQueue queue_{0, 1, true};
  bool started_ = false;  // between Start and Stop: the stream is uncorked and the source rendered
  pa_time_event* timingTick_ = nullptr;
  PulseWallTime timingDue_{};
  PulseTally tally_;

  std::atomic<bool> rewriteAsked_{false};  // from any thread; the main loop is woken for it

  std::atomic<std::uint32_t> queueFrames_{0};
};

}  // namespace audio

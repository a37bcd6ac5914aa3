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

  bool Open(RenderSource& source, std::string* why) override;
  void Start() override;
  void Stop() override;
  // Never blocks: wakes the main loop's thread, which rewrites there.
  void Rewrite() override;
  void Close() override;

 private:
  void Connected(bool pulled) override;
  void Dropping() override;
  void Ticked(SteadyTime now) override;
  void Woken() override;
  void TakeRate(std::uint32_t rate);
  void FollowSink(std::uint32_t rate);
  bool Cork(bool corked);
  void Append(std::size_t bytes);
  void RewriteQueue();
  void WriteRendered(std::uint64_t from, std::uint64_t to);
  void AskForTiming();
  void TimingTick();
  void AskForQueue();
  void NoteQueue(const char* why);

  static void OnStreamState(pa_stream* stream, void* self);
  static void OnMoved(pa_stream* stream, void* self);
  static void OnUnderflow(pa_stream* stream, void* self);
  static void OnTiming(pa_stream* stream, int success, void* self);

  // Set by Open.
  RenderSource* source_ = nullptr;
  pa_sample_spec spec_{};
  std::uint32_t frameBytes_ = 0;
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
};

}  // namespace audio

// The output on PipeWire's own client library (libpipewire-0.3): a playback stream the graph
// pulls one short period at a time, and a new stream when the server comes back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include <pipewire/pipewire.h>
#include <spa/param/audio/raw.h>

#include "linux/audio/Output.h"
#include "linux/audio/pipewire/PipeWireCycle.h"
#include "linux/audio/ServerLink.h"

namespace audio {

class PipeWireOutput final : public Output {
 public:
  PipeWireOutput() = default;
  ~PipeWireOutput() override;

  PipeWireOutput(const PipeWireOutput&) = delete;
  PipeWireOutput& operator=(const PipeWireOutput&) = delete;

  // Connects to the server and makes a stream, not yet playing. False when no PipeWire answers or
  // it has no audio sink (a desktop that plays through PulseAudio may run PipeWire for the screen
  // alone); `why` then says which.
  bool Open(RenderSource& source, std::string* why) override;
  // Starts and stops calling the source; no call runs once Stop has returned.
  void Start() override;
  void Stop() override;
  // The graph pulls one period at a time and nothing is queued beyond it: nothing to render again.
  void Rewrite() override {}
  void Close() override;

 private:
  void Connect();
  void LookForSink();
  void StartStream();
  void DropStream();
  void DropConnection();

  void FollowGraph(std::uint32_t graphRate);

  static void OnCoreInfo(void* self, const pw_core_info* info);
  static void OnCoreDone(void* self, std::uint32_t id, int seq);
  static void OnCoreError(void* self, std::uint32_t id, int seq, int res, const char* message);
  static void OnGlobal(void* self, std::uint32_t id, std::uint32_t permissions, const char* type,
                       std::uint32_t version, const spa_dict* props);
  static void OnStreamState(void* self, pw_stream_state old, pw_stream_state state,
                            const char* error);
  static void OnIoChanged(void* self, std::uint32_t id, void* area, std::uint32_t size);
  static void OnProcess(void* self);
  static void OnTick(void* self, std::uint64_t expirations);
  static void OnGraphRate(void* self, std::uint64_t count);

  RenderSource* source_ = nullptr;
  mixer::PcmFormat format_{};
  spa_audio_info_raw info_{};
  std::uint32_t frameBytes_ = 0;

  // Owned by the thread loop's thread once Open has returned; touched elsewhere under its lock.
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_registry* registry_ = nullptr;
  pw_stream* stream_ = nullptr;
  spa_hook coreListener_{};
  spa_hook registryListener_{};
  spa_hook streamListener_{};
  spa_source* tick_ = nullptr;
  spa_source* graphRateEvent_ = nullptr;  // signalled by the render thread
  ServerLink link_;
  int sinkQuery_ = -1;  // the sequence number of the sync that ends a look at the graph
  bool sinkSeen_ = false;
  std::uint32_t graphRate_ = 0;            // the server's clock rate, as its core says; 0: not said
  std::uint32_t driver_ = SPA_ID_INVALID;  // the node whose graph drives the stream

  // Read by the render callback on PipeWire's real-time thread, which holds `rendering_` while
  // it renders; Stop takes it only to wait out a render in flight.
  std::atomic<bool> started_{false};
  std::mutex rendering_;
  GraphCycles cycles_;                           // that thread's own
  std::atomic<std::uint32_t> streamRate_{0};     // the rate the stream was made at
  std::atomic<std::uint32_t> graphRateSeen_{0};  // a rate the graph runs at, not the stream's
  std::atomic<bool> newClock_{false};            // the stream is new, or on another graph's clock
};

}  // namespace audio

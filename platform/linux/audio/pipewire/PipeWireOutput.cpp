// The PipeWire output. Threads: libpipewire's thread loop hears the server (states, errors) and
// every half second retries a lost connection; PipeWire's real-time data thread renders the
// source when the graph pulls the stream; the caller's thread opens, starts, stops and closes,
// and waits on the server only in Open. What the mixer allows of its callers: linux/mixer/Mixer.h.
#include "linux/audio/pipewire/PipeWireOutput.h"

#include <spa/param/audio/format-utils.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "linux/audio/AudioTrace.h"
#include "linux/audio/OutputMakers.h"
#include "linux/stamps/Stamps.h"

namespace audio {
namespace {

void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

PipeWireOutput::~PipeWireOutput() { Close(); }

bool PipeWireOutput::Open(RenderSource& source, std::string* why) {
  Close();
  format_ = source.Format();
  if (!ToPipeWireInfo(format_, &info_)) {
    *why = NoFormatFor("PipeWire", format_);
    return false;
  }
  source_ = &source;
  frameBytes_ = format_.FrameBytes();
  link_.Reset();
  InitOnce();
  loop_ = pw_thread_loop_new("TestDirectSound audio", nullptr);
  if (loop_ != nullptr) context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  if (context_ == nullptr || pw_thread_loop_start(loop_) < 0) {
    *why = "no main loop";
    Close();
    return false;
  }
  pw_thread_loop_lock(loop_);
  pw_loop* loop = pw_thread_loop_get_loop(loop_);
  tick_ = pw_loop_add_timer(loop, &PipeWireOutput::OnTick, this);
  timespec period = {0, static_cast<long>(ServerLink::kTick.count() * 1e9)};
  pw_loop_update_timer(loop, tick_, &period, &period, false);
  graphRateEvent_ = pw_loop_add_event(loop, &PipeWireOutput::OnGraphRate, this);
  Connect();
  if (link_.Connecting()) LookForSink();
  const bool playing = link_.WaitForStream([this] { pw_thread_loop_wait(loop_); }, why);
  pw_thread_loop_unlock(loop_);
  if (!playing) Close();
  return playing;
}

void PipeWireOutput::Start() { started_.store(true); }

// A render that holds the lock has finished once Stop has taken it; one that takes it after sees
// the output stopped.
void PipeWireOutput::Stop() {
  started_.store(false);
  const std::lock_guard<std::mutex> waited(rendering_);
}

void PipeWireOutput::Close() {
  if (loop_ == nullptr) return;
  Stop();
  pw_thread_loop_lock(loop_);
  if (tick_ != nullptr) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), tick_);
  if (graphRateEvent_ != nullptr)
    pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), graphRateEvent_);
  tick_ = nullptr;
  graphRateEvent_ = nullptr;
  DropStream();
  DropConnection();
  pw_thread_loop_unlock(loop_);
  // Joins the loop's thread: no callback runs after this.
  pw_thread_loop_stop(loop_);
  if (context_ != nullptr) pw_context_destroy(context_);
  pw_thread_loop_destroy(loop_);
  context_ = nullptr;
  loop_ = nullptr;
}

void PipeWireOutput::Connect() {
  link_.BeginConnecting(SteadyClock::now());
  // A server that is not running is not started from here: the desktop starts its own.
  core_ = pw_context_connect(context_, nullptr, 0);
  if (core_ == nullptr) {
    // libpipewire says EHOSTDOWN when no socket of that name exists.
    link_.Lose(errno == EHOSTDOWN || errno == ENOENT ? "no server" : std::strerror(errno));
    return;
  }
  static const pw_core_events events = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.info = &PipeWireOutput::OnCoreInfo;
    e.done = &PipeWireOutput::OnCoreDone;
    e.error = &PipeWireOutput::OnCoreError;
    return e;
  }();
  pw_core_add_listener(core_, &coreListener_, &events, this);
  // Once the core has said its clock's rate (its info comes before the answer to a sync).
  if (link_.EverPlayed()) sinkQuery_ = pw_core_sync(core_, PW_ID_CORE, 0);
}

// The first connection looks for an audio sink before it makes a stream: a PipeWire without
// one leaves the sound to a PulseAudio server.
void PipeWireOutput::LookForSink() {
  static const pw_registry_events events = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = &PipeWireOutput::OnGlobal;
    return e;
  }();
  registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
  pw_registry_add_listener(registry_, &registryListener_, &events, this);
  sinkQuery_ = pw_core_sync(core_, PW_ID_CORE, 0);
}

void PipeWireOutput::OnGlobal(void* self, std::uint32_t, std::uint32_t, const char* type,
                              std::uint32_t, const spa_dict* props) {
  if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || props == nullptr) return;
  const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
  if (mediaClass != nullptr && std::strcmp(mediaClass, "Audio/Sink") == 0)
    static_cast<PipeWireOutput*>(self)->sinkSeen_ = true;
}

// The rate the server's graph runs at unless something asks for another: the stream opens at it.
void PipeWireOutput::OnCoreInfo(void* self, const pw_core_info* info) {
  const char* rate =
      info->props != nullptr ? spa_dict_lookup(info->props, "default.clock.rate") : nullptr;
  if (rate != nullptr)
    static_cast<PipeWireOutput*>(self)->graphRate_ = std::strtoul(rate, nullptr, 10);
}

void PipeWireOutput::OnCoreDone(void* self, std::uint32_t id, int seq) {
  PipeWireOutput& output = *static_cast<PipeWireOutput*>(self);
  if (id != PW_ID_CORE || seq != output.sinkQuery_) return;
  output.sinkQuery_ = -1;
  const bool firstLook = output.registry_ != nullptr;
  if (firstLook) {
    spa_hook_remove(&output.registryListener_);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(output.registry_));
    output.registry_ = nullptr;
  }
  if (firstLook && !output.sinkSeen_) {
    output.link_.Lose("no audio sink");
  } else {
    output.StartStream();
  }
  pw_thread_loop_signal(output.loop_, false);
}

void PipeWireOutput::OnCoreError(void* self, std::uint32_t id, int, int res, const char* message) {
  PipeWireOutput& output = *static_cast<PipeWireOutput*>(self);
  // Errors about other objects are the stream's, and its state says them.
  if (id != PW_ID_CORE) return;
  output.link_.Lose(res == -EPIPE ? "the server went away" : message);
  pw_thread_loop_signal(output.loop_, false);
}

void PipeWireOutput::StartStream() {
  // At the graph's rate, so that the server resamples nothing: every sound is resampled once, by
  // the mixer.
  if (graphRate_ != 0 && graphRate_ != info_.rate) {
    source_->SetRate(graphRate_);
    info_.rate = graphRate_;
  }
  streamRate_.store(info_.rate, std::memory_order_relaxed);
  driver_ = SPA_ID_INVALID;
  newClock_.store(true);
  char latency[32];
  std::snprintf(latency, sizeof latency, "%u/%u", kQuantumFrames, info_.rate);
  pw_properties* props =
      pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                        PW_KEY_MEDIA_ROLE, "Game", PW_KEY_NODE_LATENCY, latency, nullptr);
  stream_ = pw_stream_new(core_, "TestDirectSound", props);
  if (stream_ == nullptr) {
    link_.Lose("no stream");
    return;
  }
  static const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = &PipeWireOutput::OnStreamState;
    e.io_changed = &PipeWireOutput::OnIoChanged;
    e.process = &PipeWireOutput::OnProcess;
    return e;
  }();
  pw_stream_add_listener(stream_, &streamListener_, &events, this);
  std::uint8_t buffer[512];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info_)};
  const auto flags = static_cast<pw_stream_flags>(
      PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
  if (pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0)
    link_.Lose("stream refused");
}

void PipeWireOutput::DropStream() {
  if (stream_ == nullptr) return;
  spa_hook_remove(&streamListener_);
  // Takes the stream out of the data thread's graph before it returns.
  pw_stream_destroy(stream_);
  stream_ = nullptr;
}

void PipeWireOutput::DropConnection() {
  if (registry_ != nullptr) {
    spa_hook_remove(&registryListener_);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    registry_ = nullptr;
  }
  if (core_ == nullptr) return;
  spa_hook_remove(&coreListener_);
  pw_core_disconnect(core_);
  core_ = nullptr;
}

void PipeWireOutput::OnStreamState(void* self, pw_stream_state, pw_stream_state state,
                                   const char* error) {
  PipeWireOutput& output = *static_cast<PipeWireOutput*>(self);
  switch (state) {
    case PW_STREAM_STATE_PAUSED:
    case PW_STREAM_STATE_STREAMING:
      if (output.link_.Playing()) return;
      if (output.link_.StreamPlays() && output.link_.Tracing())
        AudioTrace("a new stream after the server came back");
      break;
    case PW_STREAM_STATE_ERROR:
      output.link_.Lose(error != nullptr ? error : "stream failed");
      break;
    case PW_STREAM_STATE_UNCONNECTED:
      if (output.link_.Playing()) output.link_.Lose("stream ended");
      break;
    default:
      return;
  }
  pw_thread_loop_signal(output.loop_, false);
}

// Renders what the graph asks for straight into the stream's buffer, in periods: no allocation,
// no lock beyond the mixer's (the output's own is only tried: while Stop holds it, silence).
void PipeWireOutput::OnProcess(void* self) {
  PipeWireOutput& output = *static_cast<PipeWireOutput*>(self);
  output.link_.OnRenderThread();
  pw_buffer* buffer = pw_stream_dequeue_buffer(output.stream_);
  if (buffer == nullptr) return;
  spa_data& data = buffer->buffer->datas[0];
  if (data.data == nullptr) {
    pw_stream_queue_buffer(output.stream_, buffer);
    return;
  }
  const std::uint32_t frames = FramesToRender(buffer->requested, data.maxsize, output.frameBytes_);
  pw_time time{};
  if (pw_stream_get_time_n(output.stream_, &time, sizeof time) == 0) {
    const std::uint32_t graphRate = time.rate.num == 1 ? time.rate.denom : 0;
    output.FollowGraph(graphRate);
    if (output.newClock_.exchange(false, std::memory_order_relaxed)) output.cycles_.Forget();
    if (output.link_.Tracing())
      if (const std::uint64_t missed = output.cycles_.Rendered(
              time.ticks, graphRate, frames, output.streamRate_.load(std::memory_order_relaxed)))
        AudioTrace("the graph ran %llu frames without the stream",
                   static_cast<unsigned long long>(missed));
    if (stamps::g_on) stamps::Record(stamps::Step::kCycle, time.now);
  }
  const std::unique_lock<std::mutex> rendering(output.rendering_, std::try_to_lock);
  if (rendering.owns_lock() && output.started_.load()) {
    RenderPeriods(*output.source_, output.frameBytes_, data.data, frames, false);
    stamps::Stamp(stamps::Step::kRendered, frames);
  } else {
    WriteSilence(output.format_, data.data, frames);
  }
  data.chunk->offset = 0;
  data.chunk->stride = static_cast<std::int32_t>(output.frameBytes_);
  data.chunk->size = frames * output.frameBytes_;
  pw_stream_queue_buffer(output.stream_, buffer);
}

// The graph hands the stream its position whenever a driver takes it in: a sink's graph, or,
// while it is linked to none, its own node. Another sink's than before: the stream moved (the
// default output changed, or its sink went away).
void PipeWireOutput::OnIoChanged(void* self, std::uint32_t id, void* area, std::uint32_t size) {
  PipeWireOutput& output = *static_cast<PipeWireOutput*>(self);
  if (id != SPA_IO_Position || area == nullptr || size < sizeof(spa_io_position)) return;
  const std::uint32_t driver = static_cast<const spa_io_position*>(area)->clock.id;
  if (driver == pw_stream_get_node_id(output.stream_) || driver == output.driver_) return;
  if (output.driver_ != SPA_ID_INVALID) {
    output.newClock_.store(true);
    if (output.link_.Tracing())
      AudioTrace("the stream moved to another sink: node %u drives it now", driver);
  }
  output.driver_ = driver;
}

// On the render thread: a graph at another rate than the stream's resamples it; the loop's thread
// makes a new stream at the graph's rate.
void PipeWireOutput::FollowGraph(std::uint32_t graphRate) {
  if (graphRate == 0 || graphRate == streamRate_.load(std::memory_order_relaxed)) return;
  if (graphRateSeen_.exchange(graphRate, std::memory_order_relaxed) != graphRate)
    pw_loop_signal_event(pw_thread_loop_get_loop(loop_), graphRateEvent_);
}

void PipeWireOutput::OnGraphRate(void* self, std::uint64_t) {
  PipeWireOutput& output = *static_cast<PipeWireOutput*>(self);
  const std::uint32_t rate = output.graphRateSeen_.exchange(0, std::memory_order_relaxed);
  if (rate == 0 || rate == output.info_.rate || output.stream_ == nullptr ||
      !output.link_.Playing())
    return;
  if (output.link_.Tracing()) AudioTrace("the graph runs at %u Hz: a new stream at its rate", rate);
  output.DropStream();
  output.graphRate_ = rate;
  output.StartStream();
}

void PipeWireOutput::OnTick(void* self, std::uint64_t) {
  PipeWireOutput& output = *static_cast<PipeWireOutput*>(self);
  output.link_.RunTick(
      SteadyClock::now(), [&output] { pw_thread_loop_signal(output.loop_, false); },
      [&output] {
        output.DropStream();
        output.DropConnection();
        output.Connect();
      });
}

std::unique_ptr<Output> MakePipeWireOutput() { return std::make_unique<PipeWireOutput>(); }

}  // namespace audio

// The PulseAudio output. Threads: libpulse's threaded main loop runs one thread, which renders the
// source in the stream's write callback, hears underflows and sets the queue, and every half
// second retries a lost connection; the caller's thread opens, starts, stops and closes, and never
// waits on the server after Open. What the mixer allows of its callers: linux/mixer/Mixer.h.
#include "linux/audio/PulseOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "linux/audio/RealtimeThread.h"

namespace audio {
namespace {

constexpr pa_usec_t kTickMicroseconds = 500 * 1000;  // retries and the queue's clean-stretch clock
constexpr double kConnectSeconds = 5.0;              // a connection not made by then counts as lost
constexpr double kQueueCapSeconds = 0.040;           // the most a busy machine may cost in latency
constexpr double kCleanSeconds = 20.0;               // a stretch without underflow before one step down
constexpr double kEpisodeSeconds = 0.2;              // underflows this soon after a step: the same stall
// Half a period a step: one break of the output costs 2.9 ms of latency at 44100 Hz, so a machine
// that runs the stream dry once in a while keeps most of the short queue.
constexpr std::uint32_t kStepFrames = kPeriodFrames / 2;

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

std::uint32_t CapFrames(const mixer::PcmFormat& format) {
  return static_cast<std::uint32_t>(format.samplesPerSec * kQueueCapSeconds);
}

pa_buffer_attr QueueAttr(std::uint32_t bytes) {
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = bytes;
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  return attr;
}

// The mixer's output samples as PulseAudio names them; false for samples it has no name for.
bool ToPulseSpec(const mixer::PcmFormat& format, pa_sample_spec* spec) {
  const std::optional<mixer::OutputEncoding> encoding = mixer::OutputEncodingOf(format);
  if (!encoding) return false;
  spec->rate = format.samplesPerSec;
  spec->channels = static_cast<std::uint8_t>(format.channels);
  switch (*encoding) {
    case mixer::OutputEncoding::kUnsigned8: spec->format = PA_SAMPLE_U8; return true;
    case mixer::OutputEncoding::kSigned16: spec->format = PA_SAMPLE_S16NE; return true;
  }
  return false;
}

timeval TickDeadline() {
  timeval tv;
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, kTickMicroseconds);
  return tv;
}

}  // namespace

bool PulseOutput::Open(const RenderSource& source, std::string* why) {
  Close();
  if (!ToPulseSpec(source.format, &spec_)) {
    *why = "no PulseAudio format for " + std::to_string(source.format.bitsPerSample) + "-bit samples";
    return false;
  }
  source_ = source;
  frameBytes_ = source.format.FrameBytes();
  adaptive_ = !EnvironmentSet("PULSE_LATENCY_MSEC");
  trace_ = EnvironmentSet("TDS_AUDIO_TRACE") && std::strcmp(std::getenv("TDS_AUDIO_TRACE"), "0") != 0;
  queue_ = QueueTarget(kPeriodFrames, kStepFrames, CapFrames(source.format), kEpisodeSeconds, kCleanSeconds);
  openedAt_ = 0;  // Now counts from it
  openedAt_ = Now();
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) {
    *why = "no main loop";
    Close();
    return false;
  }
  pa_threaded_mainloop_lock(loop_);
  // The tick also ends the wait for a server that takes the connection but never answers.
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  const timeval deadline = TickDeadline();
  tick_ = api->time_new(api, &deadline, &PulseOutput::OnTick, this);
  Connect();
  while (link_ == Link::kConnecting) pa_threaded_mainloop_wait(loop_);
  const bool playing = link_ == Link::kPlaying;
  if (!playing) *why = failure_;
  pa_threaded_mainloop_unlock(loop_);
  if (!playing) Close();
  return playing;
}

// The stream was made corked: it plays once uncorked, with what the source renders from now.
void PulseOutput::Start() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  started_ = true;
  // The server asked for the queue while the stream was corked and asks again only as it plays:
  // the main loop's thread fills it (and there asks for real-time scheduling).
  if (Cork(false)) pa_mainloop_api_once(pa_threaded_mainloop_get_api(loop_), &PulseOutput::OnStarted, this);
  pa_threaded_mainloop_unlock(loop_);
}

void PulseOutput::OnStarted(pa_mainloop_api*, void* self) {
  PulseOutput& output = *static_cast<PulseOutput*>(self);
  if (output.stream_ == nullptr || output.link_ != Link::kPlaying) return;
  const std::size_t writable = pa_stream_writable_size(output.stream_);
  if (writable != static_cast<std::size_t>(-1) && writable > 0) OnWrite(output.stream_, writable, self);
}

// The write callback runs under the main loop's lock, and renders only while started.
void PulseOutput::Stop() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  started_ = false;
  Cork(true);
  pa_threaded_mainloop_unlock(loop_);
}

// Under the main loop's lock: false when there is no playing stream to (un)cork.
bool PulseOutput::Cork(bool corked) {
  if (stream_ == nullptr || link_ != Link::kPlaying) return false;
  pa_operation* operation = pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr);
  if (operation != nullptr) pa_operation_unref(operation);
  return true;
}

void PulseOutput::Close() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  if (tick_ != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(tick_);
  tick_ = nullptr;
  DropStream();
  DropConnection();
  pa_threaded_mainloop_unlock(loop_);
  // Joins the main loop's thread: no callback runs after this.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
  link_ = Link::kConnecting;
  failure_.clear();
  realtimeAsked_ = false;
  everPlayed_ = false;
  started_ = false;
}

double PulseOutput::Now() const {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since).count() - openedAt_;
}

void PulseOutput::Connect() {
  link_ = Link::kConnecting;
  connectingSince_ = Now();
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "TestDirectSound");
  if (context_ == nullptr) {
    failure_ = "out of memory";
    link_ = Link::kLost;
    return;
  }
  pa_context_set_state_callback(context_, &PulseOutput::OnContextState, this);
  // A server that is not running is not started from here: the desktop starts its own.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    failure_ = pa_strerror(pa_context_errno(context_));
    link_ = Link::kLost;
  }
}

void PulseOutput::StartStream() {
  stream_ = pa_stream_new(context_, "TestDirectSound", &spec_, nullptr);
  if (stream_ == nullptr) {
    failure_ = pa_strerror(pa_context_errno(context_));
    link_ = Link::kLost;
    return;
  }
  pa_stream_set_state_callback(stream_, &PulseOutput::OnStreamState, this);
  pa_stream_set_write_callback(stream_, &PulseOutput::OnWrite, this);
  pa_stream_set_underflow_callback(stream_, &PulseOutput::OnUnderflow, this);
  // The queue is the whole latency, the sink's buffer included. PULSE_LATENCY_MSEC, when set,
  // takes the place of tlength inside libpulse.
  // A stream made before Start waits, corked, for it.
  const pa_buffer_attr attr = QueueAttr(queue_.Frames() * frameBytes_);
  const pa_stream_flags_t flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | (started_ ? 0 : PA_STREAM_START_CORKED));
  if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
    failure_ = pa_strerror(pa_context_errno(context_));
    link_ = Link::kLost;
  }
}

void PulseOutput::DropStream() {
  queueFrames_.store(0, std::memory_order_relaxed);
  if (stream_ == nullptr) return;
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_write_callback(stream_, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

void PulseOutput::DropConnection() {
  if (context_ == nullptr) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

// Callbacks free nothing: the tick drops what a lost server leaves and connects again, so no
// object of libpulse's is freed inside its own callback.
void PulseOutput::OnContextState(pa_context* context, void* self) {
  PulseOutput& output = *static_cast<PulseOutput*>(self);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      output.StartStream();
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      output.failure_ = pa_strerror(pa_context_errno(context));
      output.Lose();
      break;
    default:
      return;
  }
  pa_threaded_mainloop_signal(output.loop_, 0);
}

void PulseOutput::OnStreamState(pa_stream* stream, void* self) {
  PulseOutput& output = *static_cast<PulseOutput*>(self);
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
      output.link_ = Link::kPlaying;
      if (output.everPlayed_) output.reconnections_.fetch_add(1, std::memory_order_relaxed);
      output.NoteQueue(output.everPlayed_ ? "a new stream after the server came back" : "stream started");
      output.everPlayed_ = true;
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      output.failure_ = pa_strerror(pa_context_errno(pa_stream_get_context(stream)));
      output.Lose();
      break;
    default:
      return;
  }
  pa_threaded_mainloop_signal(output.loop_, 0);
}

void PulseOutput::Lose() {
  if (link_ == Link::kPlaying && trace_) std::fprintf(stderr, "TestDirectSound audio: %.3f s: lost the server (%s)\n", Now(), failure_.c_str());
  link_ = Link::kLost;
  queueFrames_.store(0, std::memory_order_relaxed);
}

// Renders in periods straight into the server's memory: no allocation, no lock beyond the mixer's.
void PulseOutput::OnWrite(pa_stream* stream, std::size_t bytes, void* self) {
  PulseOutput& output = *static_cast<PulseOutput*>(self);
  if (!output.started_) return;
  if (!output.realtimeAsked_) {
    output.realtimeAsked_ = true;
    AskForRealtime();
  }
  while (bytes >= output.frameBytes_) {
    void* data = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
    const std::uint32_t frames =
        static_cast<std::uint32_t>(std::min<std::size_t>(std::min(size, bytes) / output.frameBytes_, kPeriodFrames));
    if (frames == 0) {
      pa_stream_cancel_write(stream);
      return;
    }
    output.source_.render(output.source_.context, data, frames);
    const std::size_t written = static_cast<std::size_t>(frames) * output.frameBytes_;
    if (pa_stream_write(stream, data, written, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    bytes -= written;
  }
}

void PulseOutput::OnUnderflow(pa_stream*, void* self) {
  PulseOutput& output = *static_cast<PulseOutput*>(self);
  const std::uint32_t underflows = output.underflows_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (output.trace_) std::fprintf(stderr, "TestDirectSound audio: %.3f s: underflow %u\n", output.Now(), underflows);
  if (output.adaptive_ && output.queue_.Underflow(output.Now())) output.AskForQueue();
}

void PulseOutput::AskForQueue() {
  if (stream_ == nullptr || link_ != Link::kPlaying) return;
  const pa_buffer_attr attr = QueueAttr(queue_.Frames() * frameBytes_);
  pa_operation* operation = pa_stream_set_buffer_attr(stream_, &attr, &PulseOutput::OnQueueSet, this);
  if (operation != nullptr) pa_operation_unref(operation);
}

void PulseOutput::OnQueueSet(pa_stream*, int success, void* self) {
  static_cast<PulseOutput*>(self)->NoteQueue(success ? "queue changed" : "queue change refused");
}

void PulseOutput::NoteQueue(const char* why) {
  const pa_buffer_attr* attr = stream_ != nullptr ? pa_stream_get_buffer_attr(stream_) : nullptr;
  if (attr == nullptr) return;
  const std::uint32_t frames = attr->tlength / frameBytes_;
  queueFrames_.store(frames, std::memory_order_relaxed);
  if (!trace_) return;
  std::fprintf(stderr, "TestDirectSound audio: %.3f s: %s: %u frames queued (%.1f ms; asked for %u), %u underflows\n",
               Now(), why, frames, 1000.0 * frames / source_.format.samplesPerSec, queue_.Frames(),
               underflows_.load(std::memory_order_relaxed));
}

void PulseOutput::OnTick(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* self) {
  PulseOutput& output = *static_cast<PulseOutput*>(self);
  const double now = output.Now();
  if (output.link_ == Link::kConnecting && now - output.connectingSince_ > kConnectSeconds) {
    output.failure_ = "no answer";
    output.Lose();
    pa_threaded_mainloop_signal(output.loop_, 0);
  }
  // Before the first stream played, Open is still deciding, and gives up on a lost server.
  if (output.link_ == Link::kLost && output.everPlayed_) {
    output.DropStream();
    output.DropConnection();
    output.Connect();
  } else if (output.link_ == Link::kPlaying && output.adaptive_ && output.queue_.TimePassed(now)) {
    output.AskForQueue();
  }
  const timeval deadline = TickDeadline();
  api->time_restart(event, &deadline);
}

}  // namespace audio

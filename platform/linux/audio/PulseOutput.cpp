// The PulseAudio output. Threads: libpulse's threaded main loop runs one thread, which renders the
// source in the stream's write callback, rewrites the queue when woken for it, keeps the server's
// timing, hears underflows and sets the queue, and every half second retries a lost connection;
// the caller's thread opens, starts, stops, asks for rewrites and closes, and never waits on the
// server after Open. What the mixer allows of its callers: linux/mixer/Mixer.h.
#include "linux/audio/PulseOutput.h"

#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "linux/audio/AudioTrace.h"
#include "linux/audio/RealtimeThread.h"

namespace audio {
namespace {

constexpr pa_usec_t kTickMicroseconds = 500 * 1000;  // retries and the queue's clean-stretch clock
constexpr double kConnectSeconds = 5.0;              // a connection not made by then counts as lost
// The queue, in seconds: a start, a step up per underflow, a cap. Where the server rewinds its
// sink for a rewrite (PulseAudio), long: a sound started reaches the queue by a rewrite, not
// behind it, and its length costs the rewrite's work (it renders the unplayed queue again), its
// shortness wake-ups (the server's sink and main loop and our thread wake about once per request,
// a quarter of the queue: 200 ms wake each a fifth as often as 40 ms). pipewire-pulse keeps what
// its graph has pulled, which grows with the queue (54 ms key-to-sound at 200 ms, 20 at 40 ms):
// there the queue is the drums' latency, and short.
struct QueueShape {
  double start, step, cap;
};
constexpr QueueShape kRewoundQueue = {0.200, 0.050, 0.500};
constexpr QueueShape kPulledQueue = {0.040, 0.010, 0.100};
constexpr double kCleanSeconds = 20.0;   // a stretch without underflow before one step down
constexpr double kEpisodeSeconds = 0.2;  // underflows this soon after a step: the same stall
constexpr std::uint32_t kRequestsPerQueue = 4;
// The server's timing, asked for in the background: a rewrite uses the latest snapshots, which
// stay good as the sink's clock runs on (each round trip wakes the server and us: at 100 ms they
// were a third of our thread's wake-ups with the 200 ms queue). Often only until a snapshot shows
// the sink playing: a new stream or an underflow forgets the snapshots before.
constexpr pa_usec_t kTimingMicroseconds = 500 * 1000;
constexpr pa_usec_t kTimingSoonMicroseconds = 100 * 1000;
// The rewrite margin, in seconds: from 5 ms ahead of the playing frame, down a step after each
// stretch of 20 rewrites in time, never below 3 ms, up by what a late one missed. What comes late
// is lost from the drum's start: on a loaded machine the server's thread took rewrites up to 3 ms
// after they were sent, and a margin of 3 ms falling to 1.5 cut 1.4 and 3.7 ms from drums. A sink
// on a sound card keeps the last 1.33 ms it holds from a rewind, which its timing does not show:
// a rewrite that lands closer than that to the playing frame counts as late.
constexpr double kSinkKeepsSeconds = 0.00133;
constexpr double kMarginStartSeconds = 0.005;
constexpr double kMarginLeastSeconds = 0.003;
constexpr double kMarginMostSeconds = 0.020;
constexpr double kMarginStepSeconds = 0.0005;
constexpr int kMarginCleanRewrites = 20;

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

std::uint32_t Frames(const mixer::PcmFormat& format, double seconds) {
  return static_cast<std::uint32_t>(format.samplesPerSec * seconds);
}

pa_buffer_attr QueueAttr(std::uint32_t frames, std::uint32_t frameBytes) {
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = frames * frameBytes;
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = frames / kRequestsPerQueue * frameBytes;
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

timeval Deadline(pa_usec_t after) {
  timeval tv;
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, after);
  return tv;
}

// Seconds on the clock of the server's timing snapshots.
double TimingClock() {
  timeval tv;
  return static_cast<double>(pa_timeval_load(pa_gettimeofday(&tv))) / 1e6;
}

}  // namespace

bool PulseOutput::Open(const RenderSource& source, std::string* why) {
  Close();
  if (!ToPulseSpec(source.format, &spec_)) {
    *why = NoFormatFor("PulseAudio", source.format);
    return false;
  }
  source_ = source;
  frameBytes_ = source.format.FrameBytes();
  adaptive_ = !EnvironmentSet("PULSE_LATENCY_MSEC");
  trace_ = AudioTraceWanted();
  const mixer::PcmFormat& format = source.format;
  rewrites_ = source.rewind != nullptr && source.renderHeld != nullptr;
  clock_ = PlayClock(format.samplesPerSec);
  margin_ = RewriteMargin(Frames(format, kMarginStartSeconds), Frames(format, kMarginLeastSeconds),
                          Frames(format, kMarginMostSeconds), Frames(format, kMarginStepSeconds),
                          kMarginCleanRewrites);
  closestAheadMs_ = 1e9;
  renderSecondsPerFrame_ = 0;
  rewriteTimed_ = false;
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
  const timeval deadline = Deadline(kTickMicroseconds);
  tick_ = api->time_new(api, &deadline, &PulseOutput::OnTick, this);
  tickDue_ = pa_timeval_load(&deadline);
  if (rewrites_) {
    const timeval soon = Deadline(kTimingSoonMicroseconds);
    timingTick_ = api->time_new(api, &soon, &PulseOutput::OnTimingTick, this);
    timingDue_ = pa_timeval_load(&soon);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ >= 0)
      wake_ = api->io_new(
          api, wakeFd_, PA_IO_EVENT_INPUT,
          [](pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
            static_cast<PulseOutput*>(self)->OnWake(fd);
          },
          this);
  }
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
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  if (tick_ != nullptr) api->time_free(tick_);
  if (timingTick_ != nullptr) api->time_free(timingTick_);
  if (wake_ != nullptr) api->io_free(wake_);
  tick_ = timingTick_ = nullptr;
  wake_ = nullptr;
  DropStream();
  DropConnection();
  pa_threaded_mainloop_unlock(loop_);
  // Joins the main loop's thread: no callback runs after this.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
  if (wakeFd_ >= 0) close(wakeFd_);
  wakeFd_ = -1;
  link_ = Link::kConnecting;
  failure_.clear();
  realtimeAsked_ = false;
  everPlayed_ = false;
  started_ = false;
}

void PulseOutput::Rewrite() {
  if (wakeFd_ < 0) return;
  rewriteAsked_.store(true, std::memory_order_release);
  const std::uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof one) < 0) return;  // full only when already woken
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

// The server's name tells PulseAudio from pipewire-pulse, which serve one protocol; the stream
// starts once it is known.
void PulseOutput::AskForServer() {
  pa_operation* operation = pa_context_get_server_info(context_, &PulseOutput::OnServerInfo, this);
  if (operation == nullptr) {
    OnServerInfo(context_, nullptr, this);
    return;
  }
  pa_operation_unref(operation);
}

void PulseOutput::OnServerInfo(pa_context* context, const pa_server_info* info, void* self) {
  PulseOutput& output = *static_cast<PulseOutput*>(self);
  if (context != output.context_ || pa_context_get_state(context) != PA_CONTEXT_READY) return;
  const bool pulled =
      info != nullptr && info->server_name != nullptr && std::strstr(info->server_name, "PipeWire") != nullptr;
  const QueueShape& shape = pulled ? kPulledQueue : kRewoundQueue;
  const mixer::PcmFormat& format = output.source_.format;
  output.queue_ = QueueTarget(Frames(format, shape.start), Frames(format, shape.step), Frames(format, shape.cap),
                              kEpisodeSeconds, kCleanSeconds);
  output.StartStream();
  pa_threaded_mainloop_signal(output.loop_, 0);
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
  streamFresh_ = true;
  ForgetClock();
  timingAsked_ = timingAgain_ = landingOpen_ = landingAsked_ = false;
  // The queue is the whole latency, the sink's buffer included. PULSE_LATENCY_MSEC, when set,
  // takes the place of tlength inside libpulse.
  // A stream made before Start waits, corked, for it.
  const pa_buffer_attr attr = QueueAttr(queue_.Frames(), frameBytes_);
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
      output.AskForServer();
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
  if (link_ == Link::kPlaying && trace_)
    std::fprintf(stderr, "%s audio: %.3f s: lost the server (%s)\n", program_invocation_short_name, Now(),
                 failure_.c_str());
  link_ = Link::kLost;
  queueFrames_.store(0, std::memory_order_relaxed);
}

// Renders in periods straight into the server's memory: no allocation, no lock beyond the mixer's.
// A rewrite asked for goes first, so that it writes again only what was queued before.
void PulseOutput::OnWrite(pa_stream* stream, std::size_t bytes, void* self) {
  PulseOutput& output = *static_cast<PulseOutput*>(self);
  if (!output.started_) return;
  if (!output.realtimeAsked_) {
    output.realtimeAsked_ = true;
    AskForRealtime();
  }
  if (output.rewrites_ && output.streamFresh_) {
    // Calls made while there was no stream take effect where the new one starts.
    output.streamStart_ = output.writeAt_ = output.source_.rewind(output.source_.context, ~std::uint64_t{0});
    output.streamFresh_ = false;
  }
  output.RewriteQueue();
  while (bytes >= output.frameBytes_) {
    void* data = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
    const auto frames = static_cast<std::uint32_t>(std::min(size, bytes) / output.frameBytes_);
    if (frames == 0) {
      pa_stream_cancel_write(stream);
      return;
    }
    // Calls made meanwhile wait for their rewrite instead of going to the end of the queue. The
    // whole buffer goes in one write: each write is a packet the server wakes for.
    const double began = TimingClock();
    output.RenderPeriods(data, frames, output.rewrites_);
    // Until a rewrite has been timed, the first allows for the slowest append's pace: its own code
    // and data are still cold, and a drum it came late for would lose its first milliseconds.
    if (!output.rewriteTimed_)
      output.renderSecondsPerFrame_ =
          std::max(output.renderSecondsPerFrame_, (TimingClock() - began) / static_cast<double>(frames));
    output.Write(output.writeAt_, data, frames);
    bytes -= static_cast<std::size_t>(frames) * output.frameBytes_;
  }
  output.RideTimers();
}

// The timers' work that falls due before the next request is done with this one: while the stream
// plays, the thread then wakes for the requests alone, and the timers only when none comes.
void PulseOutput::RideTimers() {
  const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
  if (attr == nullptr || link_ != Link::kPlaying) return;
  timeval now;
  const pa_usec_t nextRequest = pa_timeval_load(pa_gettimeofday(&now)) +
                                static_cast<pa_usec_t>(1e6 * attr->minreq / frameBytes_ / source_.format.samplesPerSec);
  if (tick_ != nullptr && tickDue_ <= nextRequest) Tick();
  if (timingTick_ != nullptr && timingDue_ <= nextRequest) TimingTick();
}

void PulseOutput::Arm(pa_time_event* event, pa_usec_t after, pa_usec_t* due) {
  const timeval deadline = Deadline(after);
  *due = pa_timeval_load(&deadline);
  pa_threaded_mainloop_get_api(loop_)->time_restart(event, &deadline);
}

// Renders `frames` at `out` a period at a time: the mixer holds its lock while it renders, and the
// caller's thread waits for it.
void PulseOutput::RenderPeriods(void* out, std::uint32_t frames, bool held) {
  auto* at = static_cast<std::uint8_t*>(out);
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t part = std::min(frames - done, kPeriodFrames);
    (held ? source_.renderHeld : source_.render)(source_.context, at, part);
    at += static_cast<std::size_t>(part) * frameBytes_;
    done += part;
  }
}

// Writes frames from `frame` on, over what the queue holds there. Relative seeks keep libpulse's
// count of the bytes the server asked for right.
void PulseOutput::Write(std::uint64_t frame, const void* data, std::uint32_t frames) {
  const auto offset = (static_cast<std::int64_t>(frame) - static_cast<std::int64_t>(writeAt_)) * frameBytes_;
  if (pa_stream_write(stream_, data, static_cast<std::size_t>(frames) * frameBytes_, nullptr, offset,
                      PA_SEEK_RELATIVE) < 0)
    return;
  writeAt_ = frame + frames;
}

// Renders again from the margin past the playing frame to the end of the queue, with the calls
// made since the last rendering taking effect there, and writes it over what was queued.
void PulseOutput::RewriteQueue() {
  // Without a stream to write to, the ask waits: the calls wait in the mixer with it.
  if (!rewrites_ || !started_ || streamFresh_ || stream_ == nullptr || link_ != Link::kPlaying) return;
  if (!rewriteAsked_.exchange(false, std::memory_order_acquire)) return;
  const double now = TimingClock();
  double playing = 0;
  // Without the server's timing yet, the calls take effect at the end of the queue.
  std::uint64_t from = writeAt_;
  if (clock_.PlayingAt(now, &playing)) {
    from = streamStart_ + static_cast<std::uint64_t>(std::max(0.0, std::ceil(playing))) + margin_.Frames();
    // The rendering takes time before the write leaves, as long a frame as the last one took.
    if (from < writeAt_)
      from += static_cast<std::uint64_t>(std::ceil(renderSecondsPerFrame_ * static_cast<double>(writeAt_ - from) *
                                                   source_.format.samplesPerSec));
  }
  const std::uint64_t first = source_.rewind(source_.context, from);
  if (first >= writeAt_) return;
  const std::uint64_t end = writeAt_;
  // All of it in one write where the server's memory allows: a rewrite that reached the server in
  // parts would let the sink, rewound at the first, run out where the next is not there yet.
  for (std::uint64_t at = first; at < end;) {
    void* data = nullptr;
    std::size_t size = static_cast<std::size_t>(end - at) * frameBytes_;
    if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) break;
    const auto frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(size / frameBytes_, end - at));
    if (frames == 0) {
      pa_stream_cancel_write(stream_);
      break;
    }
    RenderPeriods(data, frames, true);
    Write(at, data, frames);
    at += frames;
  }
  const double took = TimingClock() - now;
  renderSecondsPerFrame_ = took / static_cast<double>(end - first);
  rewriteTimed_ = true;
  landingFrame_ = first;
  landingOpen_ = true;
  AskForTiming();
  if (trace_)
    std::fprintf(stderr, "%s audio: %.3f s: rewrite from %.2f ms ahead of the playing frame, %.1f ms written again in %.0f us\n",
                 program_invocation_short_name, Now(), 1000.0 * (static_cast<double>(first - streamStart_) - playing) / source_.format.samplesPerSec,
                 1000.0 * static_cast<double>(end - first) / source_.format.samplesPerSec, 1e6 * took);
}

void PulseOutput::AskForTiming() {
  if (stream_ == nullptr || link_ != Link::kPlaying) return;
  if (timingAsked_) {
    timingAgain_ = true;
    return;
  }
  pa_operation* operation = pa_stream_update_timing_info(stream_, &PulseOutput::OnTiming, this);
  if (operation == nullptr) return;
  pa_operation_unref(operation);
  timingAsked_ = true;
  // This snapshot is taken after the server has taken the rewrite: it shows where that landed.
  landingAsked_ = landingOpen_;
}

void PulseOutput::OnTiming(pa_stream* stream, int success, void* self) {
  PulseOutput& output = *static_cast<PulseOutput*>(self);
  if (stream != output.stream_) return;
  output.timingAsked_ = false;
  if (success) output.NoteTiming();
  if (output.timingAgain_) {
    output.timingAgain_ = false;
    output.AskForTiming();
  }
}

// The server's snapshot: the stream frame its sink played (the read index less what the sink
// holds) at the server's moment.
void PulseOutput::NoteTiming() {
  const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
  if (timing == nullptr || timing->read_index_corrupt) return;
  const double rate = source_.format.samplesPerSec;
  const double played = static_cast<double>(timing->read_index) / frameBytes_ - static_cast<double>(timing->sink_usec) * rate / 1e6;
  clock_.Note(static_cast<double>(pa_timeval_load(&timing->timestamp)) / 1e6, played, timing->playing != 0);
  if (!landingAsked_) return;
  landingAsked_ = landingOpen_ = false;
  const double ahead = static_cast<double>(landingFrame_ - streamStart_) - played;
  // Closer than a card's sink rewinds counts as late: its first frames were played as they stood.
  const double inTime = ahead - kSinkKeepsSeconds * rate;
  measured_.fetch_add(1, std::memory_order_relaxed);
  if (inTime < 0) late_.fetch_add(1, std::memory_order_relaxed);
  const bool changed = margin_.Landed(inTime);
  const double aheadMs = 1000.0 * ahead / rate;
  closestAheadMs_ = std::min(closestAheadMs_, aheadMs);
  if (trace_)
    std::fprintf(stderr, "%s audio: %.3f s: the rewrite landed %.2f ms ahead of the playing frame (closest yet %.2f ms, %u of %u late)%s, margin %.2f ms\n",
                 program_invocation_short_name, Now(), aheadMs, closestAheadMs_, late_.load(std::memory_order_relaxed),
                 measured_.load(std::memory_order_relaxed), changed ? ", margin changed" : "", 1000.0 * margin_.Frames() / rate);
}

void PulseOutput::OnUnderflow(pa_stream*, void* self) {
  PulseOutput& output = *static_cast<PulseOutput*>(self);
  const std::uint32_t underflows = output.underflows_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (output.trace_) std::fprintf(stderr, "%s audio: %.3f s: underflow %u\n", program_invocation_short_name, output.Now(),
                 underflows);
  output.ForgetClock();
  if (output.adaptive_ && output.queue_.Underflow(output.Now())) output.AskForQueue();
}

void PulseOutput::AskForQueue() {
  if (stream_ == nullptr || link_ != Link::kPlaying) return;
  const pa_buffer_attr attr = QueueAttr(queue_.Frames(), frameBytes_);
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
  std::fprintf(stderr, "%s audio: %.3f s: %s: %u frames queued (%.1f ms; asked for %u), requests of %u, %u underflows\n",
               program_invocation_short_name, Now(), why, frames, 1000.0 * frames / source_.format.samplesPerSec, queue_.Frames(),
               attr->minreq / frameBytes_, underflows_.load(std::memory_order_relaxed));
}

void PulseOutput::OnTick(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
  static_cast<PulseOutput*>(self)->Tick();
}

void PulseOutput::Tick() {
  const double now = Now();
  if (link_ == Link::kConnecting && now - connectingSince_ > kConnectSeconds) {
    failure_ = "no answer";
    Lose();
    pa_threaded_mainloop_signal(loop_, 0);
  }
  // Before the first stream played, Open is still deciding, and gives up on a lost server.
  if (link_ == Link::kLost && everPlayed_) {
    DropStream();
    DropConnection();
    Connect();
  } else if (link_ == Link::kPlaying && adaptive_ && queue_.TimePassed(now)) {
    AskForQueue();
  }
  Arm(tick_, kTickMicroseconds, &tickDue_);
}

void PulseOutput::OnTimingTick(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
  static_cast<PulseOutput*>(self)->TimingTick();
}

void PulseOutput::TimingTick() {
  AskForTiming();
  Arm(timingTick_, clock_.Running() ? kTimingMicroseconds : kTimingSoonMicroseconds, &timingDue_);
}

// Until a snapshot shows the sink playing again, the timing is asked for often.
void PulseOutput::ForgetClock() {
  clock_.Forget();
  if (timingTick_ != nullptr) Arm(timingTick_, kTimingSoonMicroseconds, &timingDue_);
}

void PulseOutput::OnWake(int fd) {
  std::uint64_t count = 0;
  if (read(fd, &count, sizeof count) < 0) return;
  RewriteQueue();
}

}  // namespace audio

// The PulseAudio output. Threads: libpulse's threaded main loop runs one thread, which renders the
// source in the stream's write callback, rewrites the queue when woken for it, keeps the server's
// timing, hears underflows and sets the queue, and every half second retries a lost connection;
// the caller's thread opens, starts, stops, asks for rewrites and closes, and never waits on the
// server after Open. What the mixer allows of its callers: linux/mixer/Mixer.h.
#include "linux/audio/pulse/PulseOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "linux/audio/AudioTrace.h"
#include "linux/audio/OutputMakers.h"
#include "linux/audio/pulse/PulseLatencyEnv.h"
#include "linux/stamps/Stamps.h"

namespace audio {
namespace {

constexpr std::uint32_t kRequestsPerQueue = 4;

pa_buffer_attr QueueAttr(std::uint32_t frames, std::uint32_t frameBytes) {
  pa_buffer_attr attr;
  attr.maxlength = attr.prebuf = attr.fragsize = static_cast<std::uint32_t>(-1);
  attr.tlength = frames * frameBytes;
  attr.minreq = frames / kRequestsPerQueue * frameBytes;
  return attr;
}

// The mixer's output samples as PulseAudio names them; false for samples it has no name for.
bool ToPulseSpec(const mixer::PcmFormat& format, pa_sample_spec* spec) {
  const std::optional<mixer::OutputEncoding> encoding = mixer::OutputEncodingOf(format);
  if (!encoding) return false;
  spec->rate = format.samplesPerSec;
  spec->channels = static_cast<std::uint8_t>(format.channels);
  spec->format = *encoding == mixer::OutputEncoding::kUnsigned8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16NE;
  return true;
}

void Unref(pa_operation* operation) {
  if (operation != nullptr) pa_operation_unref(operation);
}

PulseOutput& Self(void* self) { return *static_cast<PulseOutput*>(self); }

}  // namespace

bool PulseOutput::Open(RenderSource& source, std::string* why) {
  Close();
  const mixer::PcmFormat format = source.Format();
  if (!ToPulseSpec(format, &spec_)) {
    *why = NoFormatFor("PulseAudio", format);
    return false;
  }
  source_ = &source;
  frameBytes_ = format.FrameBytes();
  // Where libpulse takes the user's latency for every buffer request, the queue does not adapt.
  userLatencyMs_ = PulseLatencyMs(std::getenv("PULSE_LATENCY_MSEC"));
  queue_ = PulseQueue(spec_.rate, frameBytes_, !userLatencyMs_);
  tally_.NewOutput();
  if (!connection_.Open(this, why)) return false;
  pa_threaded_mainloop_lock(connection_.Loop());
  pa_mainloop_api* api = connection_.Api();
  timingTick_ = api->time_new(
      api, nullptr,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) { Self(self).TimingTick(); },
      this);
  connection_.Arm(timingTick_, queue_.TimingInterval(), &timingDue_);
  pa_threaded_mainloop_unlock(connection_.Loop());
  return true;
}

// The stream was made corked: it plays once uncorked, with what the source renders from now.
void PulseOutput::Start() {
  if (connection_.Loop() == nullptr) return;
  pa_threaded_mainloop_lock(connection_.Loop());
  started_ = true;
  // The server asked for the queue while the stream was corked and asks again only as it plays:
  // the main loop's thread fills it (and there asks for real-time scheduling).
  if (Cork(false))
    pa_mainloop_api_once(
        connection_.Api(),
        [](pa_mainloop_api*, void* self) {
          PulseOutput& output = Self(self);
          if (output.stream_ == nullptr || !output.connection_.Link().Playing()) return;
          const std::size_t writable = pa_stream_writable_size(output.stream_);
          if (writable != static_cast<std::size_t>(-1) && writable > 0) output.Append(writable);
        },
        this);
  pa_threaded_mainloop_unlock(connection_.Loop());
}

// The write callback runs under the main loop's lock, and renders only while started.
void PulseOutput::Stop() {
  if (connection_.Loop() == nullptr) return;
  pa_threaded_mainloop_lock(connection_.Loop());
  started_ = false;
  Cork(true);
  pa_threaded_mainloop_unlock(connection_.Loop());
}

// Under the main loop's lock: false when there is no playing stream to (un)cork.
bool PulseOutput::Cork(bool corked) {
  if (stream_ == nullptr || !connection_.Link().Playing()) return false;
  Unref(pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr));
  return true;
}

void PulseOutput::Close() {
  if (connection_.Loop() == nullptr) return;
  pa_threaded_mainloop_lock(connection_.Loop());
  if (timingTick_ != nullptr) connection_.Api()->time_free(timingTick_);
  timingTick_ = nullptr;
  pa_threaded_mainloop_unlock(connection_.Loop());
  connection_.Close();
  started_ = false;
}

void PulseOutput::Rewrite() {
  rewriteAsked_.store(true, std::memory_order_release);
  connection_.Wake();
}

void PulseOutput::Woken() {
  stamps::Stamp(stamps::Step::kWoken);
  RewriteQueue();
}

void PulseOutput::Connected(bool pulled) {
  pa_context* context = connection_.Context();
  stream_ = pa_stream_new(context, "TestDirectSound", &spec_, nullptr);
  if (stream_ == nullptr) return connection_.Link().Lose(pa_strerror(pa_context_errno(context)));
  pa_stream_set_state_callback(stream_, &PulseOutput::OnStreamState, this);
  pa_stream_set_write_callback(
      stream_, [](pa_stream*, std::size_t bytes, void* self) { Self(self).Append(bytes); }, this);
  pa_stream_set_underflow_callback(stream_, &PulseOutput::OnUnderflow, this);
  pa_stream_set_moved_callback(stream_, &PulseOutput::OnMoved, this);
  pulled_ = pulled;
  queue_.NewStream(pulled);
  if (timingTick_ != nullptr) connection_.Arm(timingTick_, queue_.TimingInterval(), &timingDue_);
  // The queue is the whole latency, the sink's buffer included. PULSE_LATENCY_MSEC, when set,
  // takes the place of tlength inside libpulse. A stream made before Start waits, corked, for it.
  // It plays at its sink's rate, so that the server resamples nothing: a sink that resamples a
  // stream cannot rewind in phase, and every rewrite would break the music.
  const pa_buffer_attr attr = QueueAttr(queue_.QueueFrames(), frameBytes_);
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_FIX_RATE |
                                                    (started_ ? 0 : PA_STREAM_START_CORKED));
  if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
    connection_.Link().Lose(pa_strerror(pa_context_errno(context)));
}

void PulseOutput::Dropping() {
  following_ = false;
  if (stream_ == nullptr) return;
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_write_callback(stream_, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
  pa_stream_set_moved_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

void PulseOutput::OnStreamState(pa_stream* stream, void* self) {
  PulseOutput& output = Self(self);
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY: {
      // Playing first, so that the queue can be asked for again at the sink's rate.
      const bool following = output.following_;
      output.following_ = false;
      const bool again = !following && output.connection_.Link().StreamPlays();
      output.TakeRate(pa_stream_get_sample_spec(stream)->rate);
      output.NoteQueue(following ? "a new stream at the new sink's rate"
                       : again   ? "a new stream after the server came back"
                                 : "stream started");
      if (following) return;
      break;
    }
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      output.connection_.Link().Lose(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
      break;
    default:
      return;
  }
  output.connection_.Signal();
}

// The rate the stream was given, its sink's, before anything is written to it: the source renders
// at it from now on, and the queue counts in its frames.
void PulseOutput::TakeRate(std::uint32_t rate) {
  if (rate == spec_.rate) return;
  source_->SetRate(rate);
  spec_.rate = rate;
  queue_.Rerate(rate);
  queue_.NewStream(pulled_);
  if (connection_.Link().Tracing())
    AudioTrace("the sink plays at %u Hz: the mix is made there", rate);
  AskForQueue();
}

// The server moved the stream to another sink (the default changed, or its own went away): the
// snapshots of the old one's timing do not hold there, and a sink at another rate takes a new
// stream at its rate.
void PulseOutput::OnMoved(pa_stream* stream, void* self) {
  PulseOutput& output = Self(self);
  if (stream != output.stream_) return;
  if (output.connection_.Link().Tracing())
    AudioTrace("the stream moved to %s", pa_stream_get_device_name(stream));
  output.queue_.Moved();
  output.AskForTiming();
  Unref(pa_context_get_sink_info_by_index(
      output.connection_.Context(), pa_stream_get_device_index(stream),
      [](pa_context*, const pa_sink_info* sink, int, void* context) {
        if (sink != nullptr) Self(context).FollowSink(sink->sample_spec.rate);
      },
      self));
}

// A stream at a rate its new sink does not play at is resampled by the server: a new one, at the
// sink's rate, takes its place (made outside the server's callback, as a lost server's is).
void PulseOutput::FollowSink(std::uint32_t rate) {
  if (rate == spec_.rate || stream_ == nullptr) return;
  pa_mainloop_api_once(
      connection_.Api(),
      [](pa_mainloop_api*, void* self) {
        PulseOutput& output = Self(self);
        if (output.stream_ == nullptr || !output.connection_.Link().Playing()) return;
        output.Dropping();
        output.following_ = true;
        output.Connected(output.pulled_);
      },
      this);
}

// What the server asks for, rendered straight into its memory: no allocation, no lock beyond the
// mixer's. A rewrite asked for goes first, so that it writes again only what was queued before;
// calls made meanwhile wait for their rewrite instead of going to the end of the queue. The
// timers' work that falls due before the next request is done with this one: while the stream
// plays, the thread then wakes for the requests alone.
void PulseOutput::Append(std::size_t bytes) {
  if (!started_) return;
  queue_.Requested(SteadyClock::now());
  connection_.Link().OnRenderThread();
  // Calls made while there was no stream take effect where the new one starts, by the rewrite
  // they asked for.
  if (queue_.Fresh()) queue_.Begin(source_->Head());
  RewriteQueue();
  WriteRendered(queue_.WriteAt(), queue_.WriteAt() + bytes / frameBytes_);
  const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
  if (attr == nullptr || !connection_.Link().Playing()) return;
  const PulseWallTime nextRequest =
      PulseWallClock::now() + Seconds(static_cast<double>(attr->minreq / frameBytes_) / spec_.rate);
  connection_.RideTick(nextRequest);
  if (timingTick_ != nullptr && timingDue_ <= nextRequest) TimingTick();
}

// Renders frames `from` to `to` into the server's memory and writes them over what the stream
// holds there, in as few writes as its memory allows: each write is a packet the server wakes for,
// and a rewrite that reached it in parts would let the sink, rewound at the first, run out where
// the next is not there yet. Relative seeks keep libpulse's count of what the server asked for.
void PulseOutput::WriteRendered(std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t at = from; at < to;) {
    void* data = nullptr;
    std::size_t size = static_cast<std::size_t>(to - at) * frameBytes_;
    if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) return;
    const auto frames =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(size / frameBytes_, to - at));
    if (frames == 0) return pa_stream_cancel_write(stream_), void();
    const PulseWallTime began = PulseWallClock::now();
    RenderPeriods(*source_, frameBytes_, data, frames, true);
    const Seconds took = PulseWallClock::now() - began;
    const auto offset =
        (static_cast<std::int64_t>(at) - static_cast<std::int64_t>(queue_.WriteAt())) * frameBytes_;
    if (offset < 0) stamps::Stamp(stamps::Step::kRendered, frames);
    if (pa_stream_write(stream_, data, std::size_t{frames} * frameBytes_, nullptr, offset,
                        PA_SEEK_RELATIVE) < 0)
      return;
    if (offset < 0) stamps::Stamp(stamps::Step::kWritten, frames);
    queue_.Wrote(at, frames, took);
    at += frames;
  }
}

// Renders again from just ahead of the playing frame to the end of the queue, with the calls made
// since the last rendering taking effect there. Without a stream to write to, the ask waits: the
// calls wait in the mixer with it.
void PulseOutput::RewriteQueue() {
  if (!started_ || queue_.Fresh() || stream_ == nullptr || !connection_.Link().Playing()) return;
  if (!rewriteAsked_.exchange(false, std::memory_order_acquire)) return;
  const PulseWallTime now = PulseWallClock::now();
  const PulseQueue::RewriteStart start = queue_.RewriteFrom(now);
  const std::uint64_t first = source_->Rewind(start.frame), end = queue_.WriteAt();
  // Frames ahead of the playing frame the rewrite starts (from the stream's start, with no
  // timing yet).
  const double ahead =
      static_cast<double>(first - queue_.StreamStart()) - start.playing.value_or(0);
  if (stamps::g_on && start.playing)
    stamps::Record(stamps::Step::kRewound, std::llround(1e6 * ahead / spec_.rate));
  if (first >= end) return;
  WriteRendered(first, end);
  const Seconds took = PulseWallClock::now() - now;
  queue_.Rewritten(start, first, end, took);
  AskForTiming();
  PulseTally::Rewrote(ahead, static_cast<double>(end - first), spec_.rate, took,
                      connection_.Link().Tracing());
}

void PulseOutput::AskForTiming() {
  if (stream_ == nullptr || !connection_.Link().Playing() || !queue_.WantTiming()) return;
  pa_operation* operation = pa_stream_update_timing_info(stream_, &PulseOutput::OnTiming, this);
  if (operation == nullptr) return;
  Unref(operation);
  queue_.TimingSent();
}

// The server's snapshot: the stream frame its sink played (the read index less what the sink
// holds) at the server's moment.
void PulseOutput::OnTiming(pa_stream* stream, int success, void* self) {
  PulseOutput& output = Self(self);
  if (stream != output.stream_) return;
  const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
  std::optional<PulseQueue::Snapshot> snapshot;
  const double rate = output.spec_.rate;
  if (timing != nullptr && !timing->read_index_corrupt) {
    const double held = static_cast<double>(timing->sink_usec) * rate / 1e6;
    snapshot = PulseQueue::Snapshot{
        PulseWallClock::FromMicroseconds(pa_timeval_load(&timing->timestamp)),
        static_cast<double>(timing->read_index) / output.frameBytes_ - held, timing->playing != 0};
  }
  const PulseQueue::Answer answer = output.queue_.TimingAnswered(snapshot);
  if (answer.landing)
    output.tally_.Landed(*answer.landing, rate, output.queue_.MarginFrames(),
                         output.connection_.Link().Tracing());
  if (answer.askAgain) output.AskForTiming();
}

// Until a snapshot shows the sink playing again, the timing is asked for often.
void PulseOutput::OnUnderflow(pa_stream*, void* self) {
  PulseOutput& output = Self(self);
  output.tally_.Underflowed(output.connection_.Link().Tracing());
  const bool grew = output.queue_.Underflow(SteadyClock::now());
  if (output.timingTick_ != nullptr)
    output.connection_.Arm(output.timingTick_, output.queue_.TimingInterval(), &output.timingDue_);
  if (grew) output.AskForQueue();
}

void PulseOutput::AskForQueue() {
  if (stream_ == nullptr || !connection_.Link().Playing()) return;
  const pa_buffer_attr attr = QueueAttr(queue_.QueueFrames(), frameBytes_);
  Unref(pa_stream_set_buffer_attr(
      stream_, &attr,
      [](pa_stream*, int success, void* self) {
        Self(self).NoteQueue(success ? "queue changed" : "queue change refused");
      },
      this));
}

void PulseOutput::NoteQueue(const char* why) {
  if (!connection_.Link().Tracing()) return;
  const pa_buffer_attr* attr = stream_ != nullptr ? pa_stream_get_buffer_attr(stream_) : nullptr;
  if (attr == nullptr) return;
  const std::uint32_t frames = attr->tlength / frameBytes_;
  char asked[64];
  if (userLatencyMs_)
    std::snprintf(asked, sizeof asked, "%u ms in all, PULSE_LATENCY_MSEC", *userLatencyMs_);
  else
    std::snprintf(asked, sizeof asked, "%u", queue_.QueueFrames());
  AudioTrace("%s: %u frames queued (%.1f ms; asked for %s), requests of %u, %u underflows", why,
             frames, 1000.0 * frames / spec_.rate, asked, attr->minreq / frameBytes_,
             tally_.Underflows());
}

void PulseOutput::Ticked(SteadyTime now) {
  if (queue_.TimePassed(now)) AskForQueue();
}

void PulseOutput::TimingTick() {
  AskForTiming();
  connection_.Arm(timingTick_, queue_.TimingInterval(), &timingDue_);
}

std::unique_ptr<Output> MakePulseOutput() { return std::make_unique<PulseOutput>(); }

}  // namespace audio

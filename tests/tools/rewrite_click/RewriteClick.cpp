// A PulseAudio client that plays a known signal and rewrites part of what it has queued, for the
// test of the end-to-end suite's recorders: a 480 Hz tone (100 frames a cycle) of 2 s, into which
// a click (32 frames at 26000) is written over the queued tone, 0.8 s after the start, at an
// absolute stream frame that the sink has already rendered but not yet played; the tone is
// written again after it, so the stream is the tone everywhere but under the click.
// Prints "click FRAME playing FRAME rendered FRAME written FRAME" (stream frames: the click, the
// frame playing then, the sink's read index, the write index). Exit 1 when the stream underran
// or the sink held too little to rewrite into.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kRate = 48000;  // the card's, so that the server resamples nothing
constexpr int64_t kFrames = 2 * kRate;
constexpr int64_t kClickFrames = 32;
constexpr int16_t kClick = 26000;
constexpr pa_usec_t kRewriteAfter = 800000;
constexpr int64_t kLeastAhead = kRate / 50;  // 20 ms between the playing frame and the click
constexpr int kSnapshots = 200;              // timing snapshots, 5 ms apart, before giving up

struct Client {
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  int64_t written = 0;
  int64_t click = -1;  // the click's first frame, once written
  int snapshots = 0;   // timing snapshots taken for the rewrite
  pa_time_event* rewriteTime = nullptr;
  bool failed = false;
};

int16_t sampleAt(const Client& client, int64_t frame) {
  if (client.click >= 0 && frame >= client.click && frame < client.click + kClickFrames)
    return kClick;
  return static_cast<int16_t>(
      std::lround(8000.0 * std::cos(2.0 * M_PI * double(frame % 100) / 100.0)));
}

// Writes the stream's frames [from, to) at absolute frame from.
void writeFrames(Client& client, int64_t from, int64_t to) {
  std::vector<int16_t> samples;
  for (int64_t f = from; f < to; ++f) samples.insert(samples.end(), 2, sampleAt(client, f));
  pa_stream_write(client.stream, samples.data(), samples.size() * sizeof(int16_t), nullptr,
                  from * 4, PA_SEEK_ABSOLUTE);
}

void finish(Client& client, bool failed) {
  client.failed = client.failed || failed;
  pa_mainloop_quit(client.loop, 0);
}

void onDrained(pa_stream*, int, void* data) { finish(*static_cast<Client*>(data), false); }

void onWritable(pa_stream* stream, size_t bytes, void* data) {
  auto& client = *static_cast<Client*>(data);
  const int64_t to = std::min<int64_t>(kFrames, client.written + int64_t(bytes / 4));
  if (to > client.written) {
    writeFrames(client, client.written, to);
    client.written = to;
    if (to == kFrames) pa_operation_unref(pa_stream_drain(stream, onDrained, &client));
  }
}

void onTiming(pa_stream* stream, int success, void* data);

void onRewriteTime(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* data) {
  auto& client = *static_cast<Client*>(data);
  (void)event;
  pa_operation_unref(pa_stream_update_timing_info(client.stream, onTiming, &client));
}

void onTiming(pa_stream* stream, int success, void* data) {
  auto& client = *static_cast<Client*>(data);
  const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
  if (timing == nullptr) return finish(client, true);
  const int64_t rendered = timing->read_index / 4;
  // The frame playing at the snapshot, moved on by the time since.
  const pa_usec_t behind =
      timing->sink_usec - std::min(timing->sink_usec, pa_timeval_age(&timing->timestamp));
  const int64_t playing = rendered - int64_t(behind * kRate / 1000000);
  // The sink refills its buffer when it runs low: the rewrite waits for a refill.
  if (rendered - playing < 2 * kLeastAhead && ++client.snapshots < kSnapshots) {
    pa_context_rttime_restart(client.context, client.rewriteTime, pa_rtclock_now() + 5000);
    return;
  }
  const int64_t click = playing + (rendered - playing) * 6 / 10;
  std::printf("click %lld playing %lld rendered %lld written %lld\n", (long long)click,
              (long long)playing, (long long)rendered, (long long)client.written);
  std::fflush(stdout);
  if (click < playing + kLeastAhead) return finish(client, true);
  client.click = click;
  writeFrames(client, click, client.written);
}

void onStarted(pa_stream*, void* data) {
  auto& client = *static_cast<Client*>(data);
  client.rewriteTime = pa_context_rttime_new(client.context, pa_rtclock_now() + kRewriteAfter,
                                             onRewriteTime, &client);
}

void onUnderflow(pa_stream*, void* data) {
  auto& client = *static_cast<Client*>(data);
  if (client.written < kFrames) {
    std::fprintf(stderr, "e2e_rewrite_click: the stream underran\n");
    client.failed = true;
  }
}

void onContext(pa_context* context, void* data) {
  auto& client = *static_cast<Client*>(data);
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) return finish(client, true);
  if (state != PA_CONTEXT_READY) return;
  const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
  client.stream = pa_stream_new(context, "rewrite click", &spec, nullptr);
  pa_stream_set_write_callback(client.stream, onWritable, &client);
  pa_stream_set_started_callback(client.stream, onStarted, &client);
  pa_stream_set_underflow_callback(client.stream, onUnderflow, &client);
  // A 200 ms latency, about half of it in the sink's buffer, rendered ahead.
  pa_buffer_attr attr{uint32_t(-1), uint32_t(kRate / 5 * 4), uint32_t(-1), uint32_t(-1),
                      uint32_t(-1)};
  if (pa_stream_connect_playback(client.stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                 nullptr) < 0)
    finish(client, true);
}

}  // namespace

int main() {
  Client client;
  client.context = pa_context_new(pa_mainloop_get_api(client.loop), "e2e_rewrite_click");
  pa_context_set_state_callback(client.context, onContext, &client);
  if (pa_context_connect(client.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    std::fprintf(stderr, "e2e_rewrite_click: no sound server\n");
    return 1;
  }
  pa_mainloop_run(client.loop, nullptr);
  const bool failed = client.failed || client.click < 0;
  if (client.stream != nullptr) pa_stream_unref(client.stream);
  pa_context_disconnect(client.context);
  pa_context_unref(client.context);
  pa_mainloop_free(client.loop);
  return failed ? 1 : 0;
}

// Records what a PipeWire sink plays (its monitor) with each block's time on the graph's clock, so
// that the suite places every frame exactly. Usage: e2e_pipewire_recorder SINK RATE
// RATE is the graph's, so that the recording is what the sink played, not resampled again.
// Standard output: blocks of a 16-byte header (int64 CLOCK_MONOTONIC nanoseconds of the block's
// first frame, uint32 bytes, uint32 kind) and that many bytes of 16-bit stereo at RATE. Kind 0
// is what the sink played; kind 1 is silence in place of cycles the graph ran without handing the
// recorder their block (it was woken too late for them): the recorder's own loss, not the sink's.
// The graph's thread only copies into a ring; another thread writes it out, so that a reader that
// falls behind never holds up the graph (the ring holds about 20 s).
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kFrameBytes = 4;
constexpr double kMaxGapSeconds = 1.0;  // a longer jump is a new clock, not a gap
enum BlockKind : std::uint32_t { kPlayed = 0, kLost = 1 };

constexpr std::size_t kRingBytes = std::size_t{1} << 22;

// One writer (the graph's thread), one reader (the output thread).
struct Ring {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kRingBytes);
  std::atomic<std::size_t> head{0}, tail{0};  // bytes ever written, ever read

  bool Push(const void* data, std::size_t size) {
    const std::size_t at = head.load(std::memory_order_relaxed);
    if (at + size - tail.load(std::memory_order_acquire) > kRingBytes) return false;
    for (std::size_t i = 0; i < size; ++i)
      bytes[(at + i) % kRingBytes] = static_cast<const std::uint8_t*>(data)[i];
    head.store(at + size, std::memory_order_release);
    return true;
  }
};

struct Recorder {
  explicit Recorder(std::uint32_t frameRate)
      : rate(frameRate),
        maxGapFrames(static_cast<std::int64_t>(kMaxGapSeconds * frameRate)),
        silence(static_cast<std::size_t>(maxGapFrames) * kFrameBytes, 0) {}

  const std::uint32_t rate;
  const std::int64_t maxGapFrames;
  pw_main_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  std::int64_t nextNsec = -1;   // when the next block should start, on the graph's clock
  std::int64_t nextTicks = -1;  // the graph's position there
  std::vector<std::uint8_t> silence;
  Ring ring;
  std::atomic<bool> overrun{false}, done{false};
  std::int64_t lostFrames = 0, losses = 0;  // the graph's thread's own until the loop has ended
};

// A block whole or not at all.
bool WriteBlock(Recorder& recorder, std::int64_t nsec, const void* data, std::uint32_t bytes,
                BlockKind kind) {
  const std::uint32_t header[4] = {static_cast<std::uint32_t>(nsec),
                                   static_cast<std::uint32_t>(nsec >> 32), bytes, kind};
  if (recorder.ring.head - recorder.ring.tail + sizeof header + bytes > kRingBytes) return false;
  return recorder.ring.Push(header, sizeof header) && recorder.ring.Push(data, bytes);
}

// Writes the ring out as it fills, until the recording ends and the ring is empty.
void WriteOut(Recorder& recorder) {
  Ring& ring = recorder.ring;
  for (;;) {
    const std::size_t tail = ring.tail.load(std::memory_order_relaxed);
    const std::size_t head = ring.head.load(std::memory_order_acquire);
    if (head == tail) {
      if (recorder.done) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    const std::size_t at = tail % kRingBytes;
    const std::size_t size = std::min(head - tail, kRingBytes - at);
    const ssize_t written = write(STDOUT_FILENO, ring.bytes.data() + at, size);
    if (written <= 0) return;
    ring.tail.store(tail + static_cast<std::size_t>(written), std::memory_order_release);
  }
}

// On PipeWire's real-time thread: the block the graph gave this cycle, after the silence of any
// cycles it ran without the recorder. Woken late, the recorder gets the block and the clock of the
// cycle then running; the blocks of the cycles before it are lost (a ramp played into the sink,
// each frame holding its index, showed both, frame for frame).
void OnProcess(void* self) {
  Recorder& recorder = *static_cast<Recorder*>(self);
  pw_buffer* buffer = pw_stream_dequeue_buffer(recorder.stream);
  if (buffer == nullptr) return;
  const spa_data& data = buffer->buffer->datas[0];
  pw_time time{};
  pw_stream_get_time_n(recorder.stream, &time, sizeof time);
  const std::uint32_t bytes = data.chunk->size;
  // The graph's clock, not its position: where the graph changes its period, its position runs
  // on while the clock has moved a whole old period.
  const std::int64_t gap =
      recorder.nextNsec < 0
          ? 0
          : std::llround(static_cast<double>(time.now - recorder.nextNsec) * recorder.rate / 1e9);
  // A block never starts before the last one ended (where the period grows, the clock says so).
  const std::int64_t at = recorder.nextNsec < 0 ? time.now : std::max(time.now, recorder.nextNsec);
  // Cycles the recorder missed show as a jump of the position; the rest of a gap is a cycle that
  // gave less than its time (where the period changes), silence the sink played.
  const std::int64_t missed =
      recorder.nextTicks < 0
          ? 0
          : std::clamp<std::int64_t>(static_cast<std::int64_t>(time.ticks) - recorder.nextTicks, 0,
                                     gap);
  bool ok = true;
  if (gap > 0 && gap <= recorder.maxGapFrames) {
    const std::int64_t playedNsec = recorder.nextNsec + missed * 1000000000 / recorder.rate;
    if (missed > 0)
      ok = WriteBlock(recorder, recorder.nextNsec, recorder.silence.data(),
                      static_cast<std::uint32_t>(missed * kFrameBytes), kLost);
    if (ok && gap > missed)
      ok = WriteBlock(recorder, playedNsec, recorder.silence.data(),
                      static_cast<std::uint32_t>((gap - missed) * kFrameBytes), kPlayed);
    recorder.lostFrames += missed;
    recorder.losses += missed > 0;
  }
  if (ok && data.data != nullptr && bytes > 0)
    ok = WriteBlock(recorder, at, static_cast<const std::uint8_t*>(data.data) + data.chunk->offset,
                    bytes, kPlayed);
  recorder.nextNsec = at + std::int64_t{bytes / kFrameBytes} * 1000000000 / recorder.rate;
  recorder.nextTicks = static_cast<std::int64_t>(time.ticks) + bytes / kFrameBytes;
  pw_stream_queue_buffer(recorder.stream, buffer);
  // A recording with a hole would place every later frame wrong: it ends instead.
  if (!ok && !recorder.overrun.exchange(true)) pw_main_loop_quit(recorder.loop);
}

void OnStreamState(void* self, pw_stream_state, pw_stream_state state, const char* error) {
  if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
    if (error != nullptr) std::fprintf(stderr, "e2e_pipewire_recorder: %s\n", error);
    pw_main_loop_quit(static_cast<Recorder*>(self)->loop);
  }
}

void OnSignal(void* self, int) { pw_main_loop_quit(static_cast<Recorder*>(self)->loop); }

pw_stream_events StreamEvents() {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.process = &OnProcess;
  events.state_changed = &OnStreamState;
  return events;
}

}  // namespace

int main(int argc, char** argv) {
  const long rate = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
  if (argc != 3 || rate < 8000 || rate > 384000) {
    std::fprintf(stderr, "usage: e2e_pipewire_recorder SINK RATE (8000 to 384000)\n");
    return 2;
  }
  pw_init(&argc, &argv);
  Recorder recorder(static_cast<std::uint32_t>(rate));
  recorder.loop = pw_main_loop_new(nullptr);
  pw_loop_add_signal(pw_main_loop_get_loop(recorder.loop), SIGTERM, &OnSignal, &recorder);
  // A long period of its own, so that the recorder never shortens the graph's.
  const std::string latency = "1024/" + std::to_string(rate);
  pw_properties* props = pw_properties_new(
      PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_TARGET_OBJECT, argv[1],
      PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
  // client-rt.conf: the graph's thread of the recorder runs at real-time priority, so that on a
  // busy machine it does not miss a cycle (a block lost, and heard as silence).
  pw_context* context =
      pw_context_new(pw_main_loop_get_loop(recorder.loop),
                     pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
  pw_core* core = context != nullptr ? pw_context_connect(context, nullptr, 0) : nullptr;
  if (core == nullptr) {
    std::fprintf(stderr, "e2e_pipewire_recorder: no PipeWire answers\n");
    return 1;
  }
  static const pw_stream_events events = StreamEvents();
  recorder.stream = pw_stream_new(core, "e2e recorder", props);
  spa_hook listener{};
  pw_stream_add_listener(recorder.stream, &listener, &events, &recorder);
  std::uint8_t pod[512];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(pod, sizeof pod);
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_S16;
  info.rate = recorder.rate;
  info.channels = 2;
  info.position[0] = SPA_AUDIO_CHANNEL_FL;
  info.position[1] = SPA_AUDIO_CHANNEL_FR;
  const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
  const auto flags = static_cast<pw_stream_flags>(
      PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
  if (pw_stream_connect(recorder.stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1) < 0) {
    std::fprintf(stderr, "e2e_pipewire_recorder: the stream was refused\n");
    return 1;
  }
  std::thread writer(WriteOut, std::ref(recorder));
  pw_main_loop_run(recorder.loop);
  pw_stream_destroy(recorder.stream);
  recorder.done = true;
  writer.join();
  pw_core_disconnect(core);
  pw_context_destroy(context);
  pw_main_loop_destroy(recorder.loop);
  if (recorder.losses > 0)
    std::fprintf(stderr, "e2e_pipewire_recorder: lost %lld frames in %lld gaps\n",
                 static_cast<long long>(recorder.lostFrames),
                 static_cast<long long>(recorder.losses));
  if (recorder.overrun)
    std::fprintf(stderr, "e2e_pipewire_recorder: the reader fell 20 s behind\n");
  return recorder.overrun ? 1 : 0;
}

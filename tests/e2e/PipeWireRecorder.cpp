// Records what a PipeWire sink plays (its monitor) with each block's time on the graph's clock, so
// that the suite places every frame exactly. Usage: e2e_pipewire_recorder SINK
// Standard output: blocks of a 16-byte header (int64 CLOCK_MONOTONIC nanoseconds of the block's
// first frame, uint32 bytes, uint32 zero) and that many bytes of 16-bit stereo at 44100 Hz. Cycles
// the graph skipped (its position moved on without data) come as silence, as a card plays them.
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 44100, kFrameBytes = 4;
constexpr std::int64_t kMaxGapFrames = kRate;  // a longer jump is a new clock, not a gap

struct Recorder {
  pw_main_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  std::int64_t nextTicks = -1;  // the graph position the next block should start at
  std::vector<std::uint8_t> silence = std::vector<std::uint8_t>(kMaxGapFrames * kFrameBytes, 0);
};

bool WriteAll(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = write(STDOUT_FILENO, bytes, size);
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool WriteBlock(std::int64_t nsec, const void* data, std::uint32_t bytes) {
  const std::uint32_t header[4] = {static_cast<std::uint32_t>(nsec), static_cast<std::uint32_t>(nsec >> 32), bytes, 0};
  return WriteAll(header, sizeof header) && WriteAll(data, bytes);
}

// On PipeWire's real-time thread: the block the graph gave this cycle, after the silence of any
// cycles it skipped.
void OnProcess(void* self) {
  Recorder& recorder = *static_cast<Recorder*>(self);
  pw_buffer* buffer = pw_stream_dequeue_buffer(recorder.stream);
  if (buffer == nullptr) return;
  const spa_data& data = buffer->buffer->datas[0];
  pw_time time{};
  pw_stream_get_time_n(recorder.stream, &time, sizeof time);
  const std::uint32_t bytes = data.chunk->size;
  const std::int64_t gap = recorder.nextTicks < 0 ? 0 : time.ticks - recorder.nextTicks;
  bool ok = true;
  if (gap > 0 && gap <= kMaxGapFrames)
    ok = WriteBlock(time.now - gap * 1000000000 / kRate, recorder.silence.data(), static_cast<std::uint32_t>(gap * kFrameBytes));
  if (ok && data.data != nullptr && bytes > 0)
    ok = WriteBlock(time.now, static_cast<const std::uint8_t*>(data.data) + data.chunk->offset, bytes);
  recorder.nextTicks = time.ticks + bytes / kFrameBytes;
  pw_stream_queue_buffer(recorder.stream, buffer);
  if (!ok) pw_main_loop_quit(recorder.loop);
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
  if (argc != 2) {
    std::fprintf(stderr, "usage: e2e_pipewire_recorder SINK\n");
    return 2;
  }
  pw_init(&argc, &argv);
  Recorder recorder;
  recorder.loop = pw_main_loop_new(nullptr);
  pw_loop_add_signal(pw_main_loop_get_loop(recorder.loop), SIGTERM, &OnSignal, &recorder);
  // A long period of its own, so that the recorder never shortens the graph's.
  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_TARGET_OBJECT,
                                           argv[1], PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_NODE_LATENCY, "1024/44100",
                                           nullptr);
  static const pw_stream_events events = StreamEvents();
  recorder.stream = pw_stream_new_simple(pw_main_loop_get_loop(recorder.loop), "e2e recorder", props, &events, &recorder);
  std::uint8_t pod[512];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(pod, sizeof pod);
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_S16;
  info.rate = kRate;
  info.channels = 2;
  info.position[0] = SPA_AUDIO_CHANNEL_FL;
  info.position[1] = SPA_AUDIO_CHANNEL_FR;
  const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
  const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
  if (pw_stream_connect(recorder.stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1) < 0) {
    std::fprintf(stderr, "e2e_pipewire_recorder: the stream was refused\n");
    return 1;
  }
  pw_main_loop_run(recorder.loop);
  pw_stream_destroy(recorder.stream);
  pw_main_loop_destroy(recorder.loop);
  return 0;
}

// A sound card in user space for the end-to-end suite: an ALSA I/O plugin (ioplug) whose hardware
// pointer runs on CLOCK_MONOTONIC at its one rate (48000 frames a second unless its configuration
// says another, as a card that takes only 48 kHz) and which writes every frame to its capture file
// as the pointer passes it. What the server rewrites ahead of the pointer (a rewind) is recorded
// as rewritten, what it wrote too late is recorded as it stood when it played. Each write the
// server makes over frames it wrote before (after a rewind) is logged beside the capture
// (FILE.rewrites, a line each: when it came, when its first frame passes the pointer, both in
// CLOCK_MONOTONIC ns, and its frames), for the latency budget.
#include "CaptureFile.h"
#include "CardRegistry.h"
#include "PiMutex.h"

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kDefaultRate = 48000;
constexpr unsigned kChannels = 2;
constexpr auto kRecordEvery = std::chrono::milliseconds(5);  // the capture file's pace

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

struct Card {
  snd_pcm_ioplug_t io{};
  CaptureFile capture;
  int timer = -1;  // the poll descriptor: readable when avail reaches avail_min

  PiMutex lock;               // guards what follows, shared by the server's thread and the recorder
  std::vector<int16_t> ring;  // what the server last wrote at each offset of its buffer
  uint64_t writtenEnd = 0;    // frames past this one were never written
  uint64_t recorded = 0;      // frames from the start already in the capture file's queue
  int64_t startNs = 0;
  bool running = false;
  bool newRun = true;  // the next frames recorded do not follow on from the last
  bool closing = false;
  snd_pcm_uframes_t availMin = 1;
  std::condition_variable_any wake;
  std::thread recorder;

  struct Rewrite {
    int64_t ns, playsNs;
    uint64_t frames;
  };
  const unsigned rate;            // the one rate it plays at
  std::vector<Rewrite> rewrites;  // not yet in the log
  int rewriteLog = -1;

  Card(const std::string& path, unsigned frameRate)
      : capture(path),
        rate(frameRate),
        rewriteLog(
            open((path + ".rewrites").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {}
  ~Card() {
    if (rewriteLog >= 0) close(rewriteLog);
  }

  // One line a rewrite; the caller does not hold the lock.
  void LogRewrites(const std::vector<Rewrite>& taken) const {
    std::string lines;
    char line[96];
    for (const Rewrite& r : taken) {
      std::snprintf(line, sizeof line, "%lld %lld %llu\n", static_cast<long long>(r.ns),
                    static_cast<long long>(r.playsNs), static_cast<unsigned long long>(r.frames));
      lines += line;
    }
    if (!lines.empty()) (void)!write(rewriteLog, lines.data(), lines.size());
  }

  // Frames the pointer has passed since the start; the caller holds the lock.
  uint64_t PlayedAt(int64_t ns) const {
    return running ? static_cast<uint64_t>((ns - startNs) * rate / 1000000000) : recorded;
  }

  int64_t TimeOf(uint64_t frame) const {
    return startNs + static_cast<int64_t>(frame * 1000000000 / rate);
  }

  // Queues every frame the pointer has passed by ns; past what the server wrote (it ran dry)
  // the buffer holds old sound, recorded as silence. The caller holds the lock.
  void RecordUntil(int64_t ns) {
    const uint64_t played = PlayedAt(ns);
    if (played <= recorded || ring.empty()) return;
    std::vector<int16_t> frames((played - recorded) * kChannels, 0);
    const uint64_t size = ring.size() / kChannels;
    for (uint64_t f = recorded; f < std::min(played, writtenEnd); ++f)
      std::memcpy(&frames[(f - recorded) * kChannels], &ring[(f % size) * kChannels],
                  kChannels * sizeof(int16_t));
    capture.Queue(TimeOf(recorded), std::move(frames), !newRun);
    newRun = false;
    recorded = played;
  }

  // Arms the poll timer for when avail reaches avail_min, as a card's interrupt tells it.
  void ArmTimer(uint64_t appl) {
    itimerspec when{};
    const uint64_t size = io.buffer_size;
    if (running) {
      const uint64_t due = appl + availMin > size ? appl + availMin - size : 0;
      const int64_t ns = std::max<int64_t>(TimeOf(due), 1);
      when.it_value = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    } else if (size - std::min<uint64_t>(appl, size) >= availMin) {
      when.it_value = {0, 1};
    }
    timerfd_settime(timer, TFD_TIMER_ABSTIME, &when, nullptr);
  }

  void RecordEvery() {
    std::unique_lock<PiMutex> held(lock);
    while (!closing) {
      wake.wait_for(held, kRecordEvery);
      RecordUntil(MonotonicNs());
      auto pending = capture.Take();
      std::vector<Rewrite> taken;
      taken.swap(rewrites);
      held.unlock();
      capture.Write(pending);
      LogRewrites(taken);
      held.lock();
    }
  }
};

Card* CardOf(snd_pcm_ioplug_t* io) { return static_cast<Card*>(io->private_data); }

int Start(snd_pcm_ioplug_t* io) {
  Card* card = CardOf(io);
  std::lock_guard<PiMutex> held(card->lock);
  card->startNs = MonotonicNs();
  card->running = true;
  card->newRun = true;
  card->ArmTimer(io->appl_ptr);
  return 0;
}

int Stop(snd_pcm_ioplug_t* io) {
  Card* card = CardOf(io);
  std::lock_guard<PiMutex> held(card->lock);
  card->RecordUntil(MonotonicNs());
  card->running = false;
  return 0;
}

snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
  Card* card = CardOf(io);
  std::lock_guard<PiMutex> held(card->lock);
  // Recorded now, before the server may write over what the pointer passed.
  card->RecordUntil(MonotonicNs());
  return io->buffer_size > 0 ? static_cast<snd_pcm_sframes_t>(card->recorded % io->buffer_size) : 0;
}

// The server's frames, written at the application pointer (offset is where they start in areas:
// the mapped buffer's own offset, or the writer's buffer).
snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                           snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  Card* card = CardOf(io);
  const auto* from =
      static_cast<const int16_t*>(areas[0].addr) + areas[0].first / 16 + offset * kChannels;
  std::lock_guard<PiMutex> held(card->lock);
  if (io->appl_ptr < card->writtenEnd && card->running)
    card->rewrites.push_back({MonotonicNs(), card->TimeOf(io->appl_ptr), uint64_t{size}});
  for (snd_pcm_uframes_t done = 0; done < size;) {
    const snd_pcm_uframes_t at = (io->appl_ptr + done) % io->buffer_size;
    const snd_pcm_uframes_t run = std::min(size - done, io->buffer_size - at);
    std::memcpy(&card->ring[at * kChannels], from + done * kChannels,
                run * kChannels * sizeof(int16_t));
    done += run;
  }
  card->writtenEnd = std::max<uint64_t>(card->writtenEnd, io->appl_ptr + size);
  card->ArmTimer(io->appl_ptr + size);
  return static_cast<snd_pcm_sframes_t>(size);
}

int Prepare(snd_pcm_ioplug_t* io) {
  Card* card = CardOf(io);
  std::lock_guard<PiMutex> held(card->lock);
  card->RecordUntil(MonotonicNs());
  std::fill(card->ring.begin(), card->ring.end(), 0);
  card->writtenEnd = 0;
  card->recorded = 0;
  card->running = false;
  card->ArmTimer(0);
  return 0;
}

int HwParams(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t*) {
  Card* card = CardOf(io);
  std::lock_guard<PiMutex> held(card->lock);
  card->ring.assign(io->buffer_size * kChannels, 0);
  return 0;
}

int SwParams(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
  Card* card = CardOf(io);
  std::lock_guard<PiMutex> held(card->lock);
  snd_pcm_sw_params_get_avail_min(params, &card->availMin);
  card->ArmTimer(io->appl_ptr);
  return 0;
}

int PollRevents(snd_pcm_ioplug_t* io, struct pollfd* fds, unsigned int, unsigned short* revents) {
  Card* card = CardOf(io);
  uint64_t expiries = 0;
  if (fds[0].revents & POLLIN) (void)!read(card->timer, &expiries, sizeof expiries);
  std::lock_guard<PiMutex> held(card->lock);
  const uint64_t hw = card->PlayedAt(MonotonicNs());
  const uint64_t queued = io->appl_ptr > hw ? io->appl_ptr - hw : 0;
  const bool ready =
      io->buffer_size - std::min<uint64_t>(queued, io->buffer_size) >= card->availMin;
  // Readable for as long as there is room, as a card's descriptor is.
  card->ArmTimer(io->appl_ptr);
  *revents = ready ? POLLOUT : 0;
  return 0;
}

// Waits until the pointer has passed the last frame written.
int Drain(snd_pcm_ioplug_t* io) {
  Card* card = CardOf(io);
  int64_t end = 0;
  {
    std::lock_guard<PiMutex> held(card->lock);
    end = card->running ? card->TimeOf(io->appl_ptr) : 0;
  }
  const int64_t wait = end - MonotonicNs();
  if (wait > 0) {
    const timespec pause{static_cast<time_t>(wait / 1000000000),
                         static_cast<long>(wait % 1000000000)};
    nanosleep(&pause, nullptr);
  }
  return 0;
}

int Close(snd_pcm_ioplug_t* io) {
  Card* card = CardOf(io);
  UnregisterCard(io->pcm);
  {
    std::lock_guard<PiMutex> held(card->lock);
    card->RecordUntil(MonotonicNs());
    card->closing = true;
  }
  card->wake.notify_one();
  card->recorder.join();
  card->capture.Write(card->capture.Take());
  card->LogRewrites(card->rewrites);
  close(card->timer);
  delete card;
  return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
  snd_pcm_ioplug_callback_t callbacks{};
  callbacks.start = Start;
  callbacks.stop = Stop;
  callbacks.pointer = Pointer;
  callbacks.transfer = Transfer;
  callbacks.close = Close;
  callbacks.hw_params = HwParams;
  callbacks.sw_params = SwParams;
  callbacks.prepare = Prepare;
  callbacks.poll_revents = PollRevents;
  callbacks.drain = Drain;
  return callbacks;
}();

int Constrain(snd_pcm_ioplug_t* io, unsigned rate) {
  static const unsigned accesses[] = {SND_PCM_ACCESS_MMAP_INTERLEAVED,
                                      SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned formats[] = {SND_PCM_FORMAT_S16_LE};
  int err = 0;
  if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, accesses)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, kChannels,
                                             kChannels)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, rate, rate)) < 0 ||
      // Sizes as a PC's card allows them: up to 4 MiB, in periods of 64 bytes and more.
      (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 2 << 20)) <
          0 ||
      (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024)) < 0)
    return err;
  return snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 256, 4 << 20);
}

}  // namespace

// pcm.NAME { type e2ecard file "/path/of/the/capture" [rate FRAMES_A_SECOND] }
extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(e2ecard) {
  (void)root;
  const char* file = nullptr;
  long rate = kDefaultRate;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* entry = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(entry, &id) < 0) continue;
    if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 ||
        std::strcmp(id, "hint") == 0)
      continue;
    if (std::strcmp(id, "file") == 0 && snd_config_get_string(entry, &file) >= 0) continue;
    if (std::strcmp(id, "rate") == 0) {
      if (snd_config_get_integer(entry, &rate) >= 0 && rate >= 8000 && rate <= 384000) continue;
      SNDERR("e2ecard: the rate is a number of frames a second, 8000 to 384000");
      return -EINVAL;
    }
    SNDERR("e2ecard: unknown field %s", id);
    return -EINVAL;
  }
  if (file == nullptr || stream != SND_PCM_STREAM_PLAYBACK) {
    SNDERR("e2ecard: a playback card needs its capture file");
    return -EINVAL;
  }
  auto* card = new Card(file, static_cast<unsigned>(rate));
  // The error is kept before SNDERR and delete, either of which may set errno again.
  int error = card->capture.OpenError();
  if (error != 0) {
    SNDERR("e2ecard: cannot open %s: %s", file, std::strerror(error));
  } else if ((card->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) < 0) {
    error = errno;
    SNDERR("e2ecard: cannot make the card's timer: %s", std::strerror(error));
  }
  if (error != 0) {
    delete card;
    return -error;
  }
  card->io.version = SND_PCM_IOPLUG_VERSION;
  card->io.name = "E2E card: a sound card in user space that records what it plays";
  card->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
  card->io.poll_fd = card->timer;
  card->io.poll_events = POLLIN;
  card->io.callback = &kCallbacks;
  card->io.private_data = card;
  int err = snd_pcm_ioplug_create(&card->io, name, stream, mode);
  if (err < 0) {
    close(card->timer);
    delete card;
    return err;
  }
  card->recorder = std::thread([card] { card->RecordEvery(); });
  RegisterCard(card->io.pcm);
  if ((err = Constrain(&card->io, card->rate)) < 0) {
    snd_pcm_ioplug_delete(&card->io);
    return err;
  }
  *pcmp = card->io.pcm;
  return 0;
}

extern "C" {
SND_PCM_PLUGIN_SYMBOL(e2ecard)
}

// The stamps, kept in a block made at start-up and written to TDS_STAMPS's file at exit: nothing
// but a clock read and an atomic add while the program runs.
#include "linux/stamps/Stamps.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace stamps {
namespace {

struct Entry {
  std::int64_t ns, value;
  Step step;
};

// Six minutes of a PipeWire output's cycles at 128 frames, two stamps each, and the presses.
constexpr std::uint32_t kCapacity = 1u << 18;
const char* const kStepNames[] = {"key-event", "key-taken", "play",    "woken",
                                  "rewound",   "rendered",  "written", "cycle"};

Entry* g_entries = nullptr;
std::atomic<std::uint32_t> g_count{0};
const char* g_path = nullptr;

void WriteOut() {
  std::FILE* out = std::fopen(g_path, "w");
  if (out == nullptr) return;
  const std::uint32_t count = g_count.load();
  if (count > kCapacity) std::fprintf(out, "# %u stamps not kept\n", count - kCapacity);
  for (std::uint32_t i = 0; i < count && i < kCapacity; ++i)
    std::fprintf(out, "%lld %s %lld\n", static_cast<long long>(g_entries[i].ns),
                 kStepNames[static_cast<int>(g_entries[i].step)],
                 static_cast<long long>(g_entries[i].value));
  std::fclose(out);
}

bool Start() {
  g_path = std::getenv("TDS_STAMPS");
  if (g_path == nullptr || g_path[0] == '\0') return false;
  g_entries = new Entry[kCapacity];
  std::atexit(WriteOut);
  return true;
}

}  // namespace

const bool g_on = Start();

void Record(Step step, std::int64_t value) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint32_t at = g_count.fetch_add(1, std::memory_order_relaxed);
  if (at < kCapacity)
    g_entries[at] = {std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec, value, step};
}

}  // namespace stamps

// The PCMs of this card that are open in this process (see CardRegistry.h).
#include "CardRegistry.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {
std::mutex lock;
std::vector<const void*> open;
}  // namespace

void registerCard(const void* pcm) {
  std::lock_guard<std::mutex> held(lock);
  open.push_back(pcm);
}

void unregisterCard(const void* pcm) {
  std::lock_guard<std::mutex> held(lock);
  open.erase(std::remove(open.begin(), open.end(), pcm), open.end());
}

bool isCard(const void* pcm) {
  std::lock_guard<std::mutex> held(lock);
  return std::find(open.begin(), open.end(), pcm) != open.end();
}

// The PCMs of this card that are open in this process (see CardRegistry.h).
#include "CardRegistry.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {
std::mutex registryLock;
std::vector<const void*> openCards;
}  // namespace

void RegisterCard(const void* pcm) {
  std::lock_guard<std::mutex> held(registryLock);
  openCards.push_back(pcm);
}

void UnregisterCard(const void* pcm) {
  std::lock_guard<std::mutex> held(registryLock);
  openCards.erase(std::remove(openCards.begin(), openCards.end(), pcm), openCards.end());
}

bool IsCard(const void* pcm) {
  std::lock_guard<std::mutex> held(registryLock);
  return std::find(openCards.begin(), openCards.end(), pcm) != openCards.end();
}

// The floor of the program's message loop: nothing but its Sleep(3) (our layer's), pass after
// pass, for the benchmarks to set beside the program. Usage: sleep_loop SECONDS
#include <chrono>
#include <cstdlib>

#include "platform/Platform.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[1]));
  while (std::chrono::steady_clock::now() < end) Sleep(3);
  return 0;
}

// PulseAudio schedules by timer and rewinds only on a PCM that snd_pcm_info places on a card, as a
// real card's is; an I/O plugin's is on none. Preloaded into the suite's private server, this
// library answers for its own PCMs with a card number no real card has.
#include "CardRegistry.h"

#include <dlfcn.h>
#include <sound/asound.h>

namespace {
constexpr int kCardNumber = 99;
}

// Defined under the library's own name, which the C++ name of the struct would hide.
extern "C" int CardPcmInfo(void* pcm, struct snd_pcm_info* info) __asm__("snd_pcm_info");

int CardPcmInfo(void* pcm, struct snd_pcm_info* info) {
  using Info = int (*)(void*, struct snd_pcm_info*);
  static const auto real = reinterpret_cast<Info>(dlsym(RTLD_NEXT, "snd_pcm_info"));
  const int err = real(pcm, info);
  if (err == 0 && IsCard(pcm)) info->card = kCardNumber;
  return err;
}

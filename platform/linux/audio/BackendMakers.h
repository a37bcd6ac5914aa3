// Each backend's maker, for the outputs' table (Outputs.cpp): a backend of that kind, not yet open.
#pragma once

#include <memory>

#include "linux/audio/Backend.h"

namespace audio {

std::unique_ptr<Backend> MakePipeWireOutput();
std::unique_ptr<Backend> MakePulseOutput();
// `driver` is SDL's name of the driver, as SDL_AUDIODRIVER takes it.
std::unique_ptr<Backend> MakeSdlOutput(const char* driver);

}  // namespace audio

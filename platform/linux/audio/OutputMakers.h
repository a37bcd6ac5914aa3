// Each output's maker, for the outputs' table (Outputs.cpp): an output of that kind, not yet open.
#pragma once

#include <memory>

#include "linux/audio/Output.h"

namespace audio {

std::unique_ptr<Output> MakePipeWireOutput();
std::unique_ptr<Output> MakePulseOutput();
// `driver` is SDL's name of the driver, as SDL_AUDIODRIVER takes it.
std::unique_ptr<Output> MakeSdlOutput(const char* driver);

}  // namespace audio

// The choice of sound output: a table of outputs walked in order, and the one line that says
// what was tried when none opens. No device here: the table is given.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "linux/audio/Output.h"

namespace audio {

struct OutputRow {
  const char* name;  // shown in the failure line, and matched (any case) against the name asked for
  bool onlyWhenNamed;  // a placeholder (no sound reaches anyone): tried only when asked for by name
  std::unique_ptr<Output> (*make)();  // an output of this kind, not yet open
};

// One output tried, and what stopped it.
struct TriedOutput {
  std::string name;
  std::string reason;
};

// This program's outputs, in the order they are tried (Outputs.cpp).
const std::vector<OutputRow>& Outputs();

// "PulseAudio (Connection refused), ALSA (no sound card)": each output tried, in order.
std::string FailureLine(const std::vector<TriedOutput>& tried);

// Opens the output `named` names (nullptr or empty: the first of the rows not only for naming that
// opens) and starts it. nullptr when none opens; `whyNot` is then the failure line.
std::unique_ptr<Output> OpenOutput(const std::vector<OutputRow>& rows, const char* named,
                                   RenderSource& source, std::string* whyNot);

}  // namespace audio

// The walk over the outputs' table: the first that opens plays; a name asked for is the only one
// tried.
#include "linux/audio/OutputChoice.h"

#include <strings.h>

namespace audio {
namespace {

// Walks the table in order and returns the first eligible output that opens, already started;
// refusals gather as name and reason, joined into one line only when none opens.
std::string Names(const std::vector<OutputRow>& rows) {
  std::string names;
  for (const OutputRow& row : rows) names += (names.empty() ? "" : ", ") + std::string(row.name);
  return names;
}

}  // namespace

std::string FailureLine(const std::vector<TriedOutput>& tried) {
  std::string line;
  for (const TriedOutput& output : tried) {
    if (!line.empty()) line += ", ";
    line += output.name + " (" + output.reason + ")";
  }
  return line;
}

std::unique_ptr<Output> OpenOutput(const std::vector<OutputRow>& rows, const char* named,
                                   RenderSource& source, std::string* whyNot) {
  const bool anyNamed = named != nullptr && named[0] != '\0';
  std::vector<TriedOutput> tried;
  bool found = false;
  for (const OutputRow& row : rows) {
    // A name asked for overrides onlyWhenNamed: "DUMMY" matches the dummy row, which an unnamed
    // walk skips.
    if (anyNamed ? strcasecmp(row.name, named) != 0 : row.onlyWhenNamed) continue;
    found = true;
    std::unique_ptr<Output> output = row.make();
    std::string why;
    if (output->Open(source, &why)) {
      output->Start();
      return output;
    }
    // The refused output is destroyed as this turn ends, before the next is made.
    tried.push_back({row.name, why});
  }
  // Without this, a name matching no row would leave the failure line empty.
  if (!found && anyNamed) tried.push_back({named, "not one of " + Names(rows)});
  *whyNot = FailureLine(tried);
  return nullptr;
}

}  // namespace audio

// Where the program's directory is asked for and remembered, the same on every
// system; the question and the reading of its answer are each system's own.
#include "platform/program_path.h"

namespace platform {

namespace {

struct ProgramLocation {
  ProgramPathQuery query = systemProgramPath;
  bool asked = false;
  std::string directory;
};

ProgramLocation& programLocation() {
  static ProgramLocation location;
  return location;
}

}  // namespace

const std::string& programDirectory() {
  ProgramLocation& location = programLocation();
  if (!location.asked) {
    location.directory = directoryOfProgram(location.query());
    location.asked = true;
  }
  return location.directory;
}

void setProgramPathQuery(ProgramPathQuery query) {
  ProgramLocation& location = programLocation();
  location.query = query != nullptr ? query : systemProgramPath;
  location.asked = false;
}

}  // namespace platform

/*
 * Runs the command line and turns a RunEnded exception into the exit status.
 */
#include "app/run.h"
#include "base/fatal.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::initializeProcess();
  int status = 0;
  try {
    status = runCommandLine(argc, argv);
  } catch (const RunEnded& end) {
    status = end.status;
  }
  endProcess(status);
}

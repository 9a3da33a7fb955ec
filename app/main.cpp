#include "app/run.h"
#include "core/fatal.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::initializeProcess();
  const int status = runCommandLine(argc, argv);
  exitRun(status);
}

#include "app/run.h"
#include "base/fatal.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::initializeProcess();
  const int status = runCommandLine(argc, argv);
  exitRun(status);
}

/* Times whole processes without the cost of the script that starts them: runs a
   command RUNS times, its standard input the file INPUT and its standard output the
   file OUTPUT, and prints each run's wall time in seconds and its exit status, one
   run a line. posix_spawn and wait4 are all that lies between two clock readings,
   which a Python subprocess call adds about 0.2 ms to (its pipes, its checks), as
   much for every tool but a large share of a short run.

       spawn_time RUNS INPUT OUTPUT COMMAND [ARGUMENT...]                         */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char **argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: spawn_time RUNS INPUT OUTPUT COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  for (int run = 0; run < runs; ++run) {
    const int input = open(argv[2], O_RDONLY);
    const int output = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int discard = open("/dev/null", O_WRONLY);
    if (input < 0 || output < 0 || discard < 0) {
      perror("spawn_time");
      return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, discard, 2);
    pid_t child;
    const double start = now();
    if (posix_spawnp(&child, argv[4], &actions, NULL, argv + 4, environ) != 0) {
      perror("spawn_time");
      return 2;
    }
    int status = 0;
    if (waitpid(child, &status, 0) < 0) {
      perror("spawn_time");
      return 2;
    }
    const double elapsed = now() - start;
    printf("%.9f %d\n", elapsed, WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    posix_spawn_file_actions_destroy(&actions);
    close(input);
    close(output);
    close(discard);
  }
  return 0;
}

// Stands in for a test program that works quietly for a long while before
// it prints anything, as a test with its output buffered does.
//   start_hang_probe [SECONDS]   waits SECONDS (default 0), then prints
//                                "start_hang_probe: started" and ends with 0
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc > 1) Sleep(static_cast<DWORD>(std::atoi(argv[1])) * 1000);
  std::printf("start_hang_probe: started\n");
  std::fflush(stdout);
  return 0;
}

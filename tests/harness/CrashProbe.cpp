// Crashes on purpose, in the way the first argument names, for
// crash-test.sh: "write" writes through a null pointer, "illegal" runs an
// undefined instruction.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::printf("crash_probe: %s\n", argv[1]);
  std::fflush(stdout);
  if (std::strcmp(argv[1], "write") == 0) *static_cast<int volatile*>(nullptr) = 1;
  if (std::strcmp(argv[1], "illegal") == 0) __asm__ volatile("ud2");
  return 2;
}

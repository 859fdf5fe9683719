/*
 * Exits 0 when this machine runs 32-bit x86 code natively: a child process
 * switches to the 32-bit user code segment and leaves through the 32-bit
 * system call gate with a code of its own. Where the kernel has no 32-bit
 * support the switch faults and the child dies of the signal. Whether a
 * 32-bit file runs cannot tell this apart: an emulator registered for such
 * files makes every one of them run.
 */
#define _GNU_SOURCE
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

int main(void) {
  enum { kCode = 42 };
  /* mov eax, 1 (exit); mov ebx, kCode; int 0x80 */
  static const unsigned char exit32[] = {0xB8, 1, 0, 0, 0, 0xBB, kCode, 0, 0, 0, 0xCD, 0x80};
  unsigned char *page = mmap(NULL, 4096, PROT_READ | PROT_WRITE | PROT_EXEC,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (page == MAP_FAILED) return 2;
  memcpy(page, exit32, sizeof exit32);
  pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    /* A far return to selector 0x23, Linux's 32-bit user code segment. */
    __asm__ volatile("pushq $0x23\n\tpushq %0\n\tlretq" : : "r"((unsigned long)page) : "memory");
    _exit(1);
  }
  int status;
  if (waitpid(child, &status, 0) != child) return 2;
  return WIFEXITED(status) && WEXITSTATUS(status) == kCode ? 0 : 1;
}

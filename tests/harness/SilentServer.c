/*
 * Stands in for a wineserver that never answers: it listens on the socket
 * a Wine prefix's programs connect to, takes every connection and never
 * writes a byte, so a program started there hangs before its wineserver
 * answered it, as a start hangs now and then under the emulator.
 *   silent-server SOCKET READY [once]
 * READY is made once it listens. With "once", the socket goes away after
 * the first connection (which is held on), so the next start finds no
 * server and starts a real one.
 */
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  const int once = argc > 3 && strcmp(argv[3], "once") == 0;
  /* As a wineserver does: bound as "socket" in its folder, its working folder. */
  char *slash = strrchr(argv[1], '/');
  if (!slash || strcmp(slash, "/socket") != 0) return 2;
  *slash = '\0';
  if (chdir(argv[1]) != 0) {
    perror("silent-server");
    return 1;
  }
  struct sockaddr_un addr = {.sun_family = AF_UNIX, .sun_path = "socket"};
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  unlink("socket");
  if (s < 0 || bind(s, (struct sockaddr *)&addr, sizeof addr) != 0 || listen(s, 16) != 0) {
    perror("silent-server");
    return 1;
  }
  FILE *ready = fopen(argv[2], "w");
  if (ready) fclose(ready);
  for (;;) {
    int c = accept(s, NULL, NULL);
    if (c >= 0 && once) unlink("socket");  /* c stays open, unanswered */
  }
}

// A stand-in for a running program of some other software: it only waits, at most 60 s, so that
// tests can find it in the process list under the name it was copied to.
#include <windows.h>

int wmain() {
  Sleep(60000);
  return 0;
}

/* The answers of the simulated host controller and hub devices to the USB
   hub driver's I/O controls, computed from the tree block. */
#ifndef KAVI_HCD_REQUESTS_H
#define KAVI_HCD_REQUESTS_H

#include "HcdTree.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How a request ends; the driver turns it into its NTSTATUS. */
typedef enum HcdResult {
  HCD_OK = 0,
  HCD_UNSUCCESSFUL,       /* the simulated device refuses (scenario) */
  HCD_BUFFER_TOO_SMALL,   /* a buffer shorter than the fixed part */
  HCD_INVALID_PARAMETER,  /* a port number outside 1..bNumberOfPorts */
  HCD_INVALID_REQUEST     /* a code this kind of device does not know */
} HcdResult;

/* Which kind of device a request came for; hub is the hub record (for a
   controller, its root hub's). */
typedef struct HcdTarget {
  int isController;
  uint32_t hub;
} HcdTarget;

/* Answers one buffered request: buffer holds inLength bytes of input and has
   room for outLength bytes of output (one buffer, as with METHOD_BUFFERED).
   *written gets the byte count to report; it is 0 unless HCD_OK. */
HcdResult HcdAnswer(const HcdTree* tree, HcdTarget target, uint32_t code, uint8_t* buffer,
                    uint32_t inLength, uint32_t outLength, uint32_t* written);

#ifdef __cplusplus
}
#endif

#endif

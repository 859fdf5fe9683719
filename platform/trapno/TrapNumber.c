/*
 * Preloaded into 32-bit processes that QEMU's user-mode emulator runs.
 *
 * On a CPU exception QEMU leaves -1 where Linux puts the trap number in the
 * signal context. 32-bit Wine decides the Windows exception from that number,
 * so under QEMU an access violation arrives as an illegal instruction and a
 * single step is not recognised at all. This library wraps the handlers the
 * process installs for the fault signals and fills in the number Linux would
 * have given before the handler sees the context.
 *
 * It is built without any 32-bit development package, so it declares the few
 * i386 Linux ABI layouts it touches itself. Built for x86_64 it is empty: the
 * preload path names it through $LIB, so 64-bit processes load that one and
 * say nothing.
 */
#if defined(__i386__)

#define SIGILL 4
#define SIGTRAP 5
#define SIGBUS 7
#define SIGFPE 8
#define SIGSEGV 11
#define SIGNAL_COUNT 65

#define SA_SIGINFO 4
#define SI_KERNEL 0x80
#define FPE_INTDIV 1
#define FPE_INTOVF 2

/* Trap numbers as the x86 CPU and Linux number them. */
#define TRAP_DIVIDE 0
#define TRAP_DEBUG 1
#define TRAP_BREAKPOINT 3
#define TRAP_INVALID_OPCODE 6
#define TRAP_GENERAL_PROTECTION 13
#define TRAP_PAGE_FAULT 14
#define TRAP_FPU_ERROR 16
#define TRAP_ALIGNMENT 17

/* glibc's i386 struct sigaction. */
typedef void (*Handler)(int, void *, void *);
struct KernelSigaction {
  Handler handler; /* sa_handler and sa_sigaction share this slot */
  unsigned long mask[32];
  int flags;
  void (*restorer)(void);
};
typedef int (*SigactionFn)(int, const struct KernelSigaction *, struct KernelSigaction *);

/* i386 siginfo_t starts with signo, errno, code; ucontext_t holds flags,
   link and a 12-byte stack_t before the general registers, of which the trap
   number is register 12. */
struct SignalInfo {
  int signo, error, code;
};
enum { kGregsOffset = 4 + 4 + 12, kTrapNumberRegister = 12 };

extern void *dlsym(void *, const char *);
#define RTLD_NEXT ((void *)-1)

static Handler saved[SIGNAL_COUNT];

static int IsFaultSignal(int sig) {
  return sig == SIGSEGV || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP || sig == SIGBUS;
}

static int TrapNumberFor(int sig, int code) {
  switch (sig) {
    case SIGSEGV: return code == SI_KERNEL ? TRAP_GENERAL_PROTECTION : TRAP_PAGE_FAULT;
    case SIGILL: return TRAP_INVALID_OPCODE;
    case SIGFPE: return code == FPE_INTDIV || code == FPE_INTOVF ? TRAP_DIVIDE : TRAP_FPU_ERROR;
    case SIGTRAP: return code == SI_KERNEL ? TRAP_BREAKPOINT : TRAP_DEBUG;
    default: return TRAP_ALIGNMENT; /* SIGBUS */
  }
}

static void FillInTrapNumber(int sig, void *info, void *context) {
  int *trap = (int *)((char *)context + kGregsOffset) + kTrapNumberRegister;
  /* Only QEMU's placeholder is replaced; a real number stays. */
  if (*trap == -1) *trap = TrapNumberFor(sig, ((struct SignalInfo *)info)->code);
  __atomic_load_n(&saved[sig], __ATOMIC_ACQUIRE)(sig, info, context);
}

static SigactionFn RealSigaction(void) {
  static SigactionFn real;
  SigactionFn fn = __atomic_load_n(&real, __ATOMIC_ACQUIRE);
  if (!fn) {
    fn = (SigactionFn)dlsym(RTLD_NEXT, "sigaction");
    __atomic_store_n(&real, fn, __ATOMIC_RELEASE);
  }
  return fn;
}

int sigaction(int sig, const struct KernelSigaction *act, struct KernelSigaction *old) {
  SigactionFn real = RealSigaction();
  if (sig < 0 || sig >= SIGNAL_COUNT || !IsFaultSignal(sig)) return real(sig, act, old);

  Handler before = __atomic_load_n(&saved[sig], __ATOMIC_ACQUIRE);
  int rc;
  /* Only siginfo handlers get the context; 0 and 1 are SIG_DFL and SIG_IGN. */
  if (act && (act->flags & SA_SIGINFO) && (unsigned long)act->handler > 1) {
    struct KernelSigaction wrapped = *act;
    wrapped.handler = FillInTrapNumber;
    /* Stored first: the wrapper may run as soon as it is installed. */
    __atomic_store_n(&saved[sig], act->handler, __ATOMIC_RELEASE);
    rc = real(sig, &wrapped, old);
    if (rc != 0) __atomic_store_n(&saved[sig], before, __ATOMIC_RELEASE);
  } else {
    rc = real(sig, act, old);
  }
  /* The caller gets back the handler it installed, not the wrapper. */
  if (rc == 0 && old && old->handler == FillInTrapNumber) old->handler = before;
  return rc;
}

#endif

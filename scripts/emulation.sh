# Sourced by common.sh. The shipped program is 32-bit; on a host whose kernel
# runs no 32-bit code (or anywhere with KAVI_EMULATE_32BIT=1), 32-bit Wine
# runs under QEMU's user-mode emulator:
# - QEMU 10 (Debian's bookworm-backports `qemu-user`; the 7.2 of bookworm
#   itself cannot run Wine) is unpacked into $EMU, not installed;
# - it is registered with binfmt_misc as $EMU_ENTRY for i386 ELF files, with
#   flag F so the kernel holds the emulator open from then on. The run then
#   has a user namespace and a binfmt_misc of its own (Linux 6.7 and later),
#   so the entry reaches only the run's processes and goes with the run.
#   Where the kernel gives no such instance, it is registered for the whole
#   machine, stays after the run, and an entry that another clone registered
#   is used as it is while it works (remove it with
#   echo -1 > /proc/sys/fs/binfmt_misc/kavi-i386);
# - platform/trapno's library, preloaded into every 32-bit process, gives
#   Wine the CPU exception numbers QEMU leaves out.
EMU=$BUILD/emu
EMU_ENTRY=kavi-i386
EMU_QEMU=$EMU/bin/qemu-i386
BINFMT=/proc/sys/fs/binfmt_misc
# $LIB is expanded by each process's own loader: lib/i386-linux-gnu in a
# 32-bit one, lib/x86_64-linux-gnu in a 64-bit one, which loads an empty twin.
EMU_PRELOAD="$EMU/\$LIB/libkavitrapno.so"

# Whether the CPU and kernel run 32-bit code themselves (scripts/probe-ia32.c).
host_runs_32bit_natively() {
  local probe=$BUILD/host/probe-ia32 src=$ROOT/scripts/probe-ia32.c
  if [ ! -x "$probe" ] || [ "$src" -nt "$probe" ]; then
    mkdir -p "$BUILD/host"
    cc -O2 -o "$probe" "$src" || return 1
  fi
  "$probe"
}

# Whether the run's 32-bit programs go through the emulator: always where
# the host runs no 32-bit code, and by choice (KAVI_EMULATE_32BIT=1) on one
# that does, to prove the emulated path there.
i686_emulated() {
  [ -n "${KAVI_EMULATE_32BIT:-}" ] || ! host_runs_32bit_natively
}

# QEMU's i386 user-mode emulator from bookworm-backports, through a private
# sources list that names the machine's own Debian archive and keyring with
# only the suite changed; the system's apt sources and packages stay as they are.
emulation_fetch() {
  [ -x "$EMU_QEMU" ] && return 0
  local apt=$EMU/apt uri keyring
  uri=$(debian_archive_uri) || { echo "no Debian archive in this machine's apt sources"; return 1; }
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  rm -rf "$apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/deb"
  echo "deb [signed-by=$keyring] $uri bookworm-backports main" >"$apt/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/none"
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
              -o APT::Architecture=amd64 -o APT::Architectures=amd64 -o APT::Sandbox::User=root)
  apt-get -qq "${opts[@]}" update >"$apt/log" 2>&1 &&
    (cd "$apt/deb" && apt-get -qq "${opts[@]}" download qemu-user) >>"$apt/log" 2>&1 ||
    { echo "apt-get could not fetch qemu-user from bookworm-backports (see $apt/log)"; return 1; }
  mkdir -p "$EMU/bin"
  dpkg-deb --fsys-tarfile "$apt"/deb/qemu-user_*.deb | tar -xO ./usr/bin/qemu-i386 >"$EMU_QEMU.new" &&
    chmod 755 "$EMU_QEMU.new" && mv "$EMU_QEMU.new" "$EMU_QEMU" ||
    { echo "qemu-i386 is not in the fetched qemu-user package"; return 1; }
  rm -rf "$apt/deb"
}
# The first Debian archive (not its security archive) in the apt sources, in
# either the one-line or the deb822 format.
debian_archive_uri() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -n -e 's/^deb\(\s\+\[[^]]*\]\)\?\s\+\(\S*\)\s\+bookworm\s.*/\2/p' \
           -e 's/^URIs:\s*\(\S*\/debian\)\/\?\s*$/\1/p' "$f"
  done | grep -v -- '-security' | head -n 1 | grep .
}

# The trap-number library, both twins, from the project's own source.
emulation_build_trapno() {
  local src=$ROOT/platform/trapno/TrapNumber.c
  local lib32=$EMU/lib/i386-linux-gnu/libkavitrapno.so lib64=$EMU/lib/x86_64-linux-gnu/libkavitrapno.so
  [ -f "$lib32" ] && [ -f "$lib64" ] && [ ! "$src" -nt "$lib32" ] && return 0
  mkdir -p "$(dirname "$lib32")" "$(dirname "$lib64")"
  # No 32-bit development files needed: nothing but the C library wine32 brings.
  cc -m32 -O2 -fPIC -fno-stack-protector -nostdlib -shared -o "$lib32" "$src" \
     /lib/i386-linux-gnu/libc.so.6 &&
    cc -O2 -fPIC -nostdlib -shared -o "$lib64" "$src" ||
    { echo "the trap-number library did not build"; return 1; }
}

# Registers the emulator under the project's own name, unless the entry is
# there and its emulator starts 32-bit Wine: then it is used as it is,
# whichever clone registered it, so a run never takes the emulator away from
# another one running beside it. Only an entry that fails that check is
# replaced.
emulation_register() {
  [ -f "$BINFMT/register" ] || mount -t binfmt_misc binfmt_misc "$BINFMT" 2>/dev/null ||
    { echo "binfmt_misc cannot be mounted on $BINFMT"; return 1; }
  local entry=$BINFMT/$EMU_ENTRY
  if [ -f "$entry" ]; then
    grep -qx enabled "$entry" && emulation_check >/dev/null && return 0
    echo -1 >"$entry" 2>/dev/null || true   # another run may have removed it already
  fi
  # i386 ELF executables and shared objects (QEMU's own magic and mask).
  printf '%s' ":$EMU_ENTRY:M::"'\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\xfc\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'":$EMU_QEMU:F" \
    >"$BINFMT/register" 2>/dev/null && return 0
  # Another run may have registered one in between: a working one will do.
  [ -f "$entry" ] && emulation_check >/dev/null && return 0
  echo "the emulator could not be registered with binfmt_misc"
  return 1
}

# Before the run enters its namespace: fetches and builds what the emulator
# needs, and tells the namespace to bring a user namespace when the kernel
# gives it a binfmt_misc of its own (KAVI_EMU_PRIVATE). Prints one line
# saying what failed and returns non-zero when 32-bit programs cannot run.
emulation_prepare() {
  i686_emulated || return 0
  local why
  why=$(emulation_fetch && emulation_build_trapno) ||
    { echo "32-bit Wine cannot run on this host: $why"; return 1; }
  if unshare --user --map-root-user "${HOLD_OPTIONS[@]}" \
       sh -c "mount -t binfmt_misc binfmt_misc $BINFMT" </dev/null >/dev/null 2>&1; then
    export KAVI_EMU_PRIVATE=1
  elif host_runs_32bit_natively; then
    echo "32-bit Wine cannot be emulated on this host for this run alone (no binfmt_misc of a user namespace's own); without KAVI_EMULATE_32BIT it runs natively"
    return 1
  fi
}
# Inside the run: registers the emulator (in the run's own binfmt_misc where
# emulation_prepare found one) and exports what 32-bit processes need.
# Prints one line saying what failed and returns non-zero when 32-bit
# programs cannot run.
EMULATED=
emulation_start() {
  i686_emulated || return 0
  local why
  if [ -n "${KAVI_EMU_PRIVATE:-}" ] && held; then
    mount -t binfmt_misc binfmt_misc "$BINFMT" 2>/dev/null ||
      { echo "32-bit Wine cannot run on this host: the run's binfmt_misc cannot be mounted"; return 1; }
  fi
  why=$(emulation_fetch && emulation_build_trapno && emulation_register && emulation_check) ||
    { echo "32-bit Wine cannot run on this host: $why"; return 1; }
  EMULATED=1
  export LD_PRELOAD=$EMU_PRELOAD
}
# 32-bit Wine's loader starts through the registered emulator.
emulation_check() {
  LD_PRELOAD=$EMU_PRELOAD timeout 60 /usr/lib/wine/wine --version 2>/dev/null | grep -q '^wine-' ||
    { echo "the emulator did not start 32-bit Wine (/usr/lib/wine/wine --version)"; return 1; }
}

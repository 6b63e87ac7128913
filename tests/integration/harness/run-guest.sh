#!/bin/bash
# run-guest.sh - build a small initramfs and boot a QEMU guest that has
# emulated SATA (AHCI) and SCSI/SAS disks plus scsi_debug, run a command in
# it, print the guest's serial output and exit with the guest command's exit
# status. The workplace's QEMU harness, kept here (without its disk probe) so
# that the integration stage runs from a plain clone of this repository.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

usage() {
    cat <<'EOF'
Usage: run-guest.sh [options] [-- COMMAND [ARG...]]

Builds the initramfs, boots the guest and runs COMMAND in it (a shell
command string given with -c, or the words after --). Exit status = the
guest command's.

Options:
  -c CMD      shell command to run in the guest (sh -c style string)
  -x DIR      copy DIR into the guest at /extra (on PATH, with /extra/bin and
              /extra/sbin); shared libraries of ELF files in it are added
  -b BIN      add one host binary (+ its shared libraries) to /usr/bin in the
              guest; repeatable
  -H LIST     SCSI HBAs, comma-separated, one scsi-hd each:
              virtio, mptsas, megasas, megasas-jbod, lsi, pvscsi, none
              (default: virtio,mptsas)
  -S          no SATA disk (default: one ide-hd on ich9-ahci)
  -d PARAMS   scsi_debug module parameters (default: "dev_size_mb=16");
              "none" = do not load scsi_debug
  -F          full SCSI bus scan on every HBA (default: virtio, pvscsi and
              lsi are scanned at 0:0:0 only, which saves ~6 s per virtio HBA)
  -M MODS     extra kernel modules to include and load, comma-separated
  -m MB       guest memory in MiB (default: 512)
  -j N        guest CPUs (default: 1)
  -a ACCEL    kvm or tcg (default: kvm if /dev/kvm is usable, else tcg)
  -t SECS     time limit for the whole guest run (default: 900)
  -w DIR      work directory for initramfs, images and logs
              (default: /tmp/qemu-harness)
  -l FILE     serial log file (default: WORKDIR/serial.log)
  -q          do not echo guest output (log file and summary only)
  -v          verbose kernel messages on the console
  -Q ARGS     extra QEMU arguments (word-split)
  -h          this help

Exit status: the guest command's status (0-255) when its "@@QH-EXIT rc=N@@"
marker was seen; otherwise 124 (time limit) or 125 (harness or boot failure),
with a "run-guest:" message on stderr.
In the guest, /qh/disks lists "LABEL /dev/sdX /dev/sgN DRIVER VENDOR MODEL"
and $QH_SATA/$QH_SATA_SG, $QH_SCSI/$QH_SCSI_SG, $QH_SDEBUG/$QH_SDEBUG_SG
name the first disk of each kind.
EOF
}

die() { echo "run-guest: $*" >&2; exit 125; }

WORK=/tmp/qemu-harness
CMD=""
EXTRA_DIR=""
EXTRA_BINS=()
HBAS="virtio,mptsas"
SATA=1
SDEBUG="dev_size_mb=16"
EXTRA_MODS=""
MEM=512
SMP=1
ACCEL=auto
TIMEOUT=900
LOG=""
QUIET=0
VERBOSE=0
QEMU_EXTRA=""
FULLSCAN=0

while getopts "c:x:b:H:SFd:M:m:j:a:t:w:l:qvQ:h" opt; do
    case $opt in
        c) CMD=$OPTARG ;;
        x) EXTRA_DIR=$OPTARG ;;
        b) EXTRA_BINS+=("$OPTARG") ;;
        H) HBAS=$OPTARG ;;
        S) SATA=0 ;;
        F) FULLSCAN=1 ;;
        d) SDEBUG=$OPTARG ;;
        M) EXTRA_MODS=$OPTARG ;;
        m) MEM=$OPTARG ;;
        j) SMP=$OPTARG ;;
        a) ACCEL=$OPTARG ;;
        t) TIMEOUT=$OPTARG ;;
        w) WORK=$OPTARG ;;
        l) LOG=$OPTARG ;;
        q) QUIET=1 ;;
        v) VERBOSE=1 ;;
        Q) QEMU_EXTRA=$OPTARG ;;
        h) usage; exit 0 ;;
        *) usage >&2; exit 125 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -gt 0 ]; then
    [ -z "$CMD" ] || die "give the command either with -c or after --, not both"
    CMD=$(printf '%q ' "$@")
fi
[ -n "$CMD" ] || die "no command given (-c CMD or -- CMD ARGS)"
[ -n "$LOG" ] || LOG=$WORK/serial.log

now() { echo "${EPOCHREALTIME/,/.}"; }
T0=$(now)

# ---------------------------------------------------------------- checks
QEMU=$(command -v qemu-system-x86_64) || die "qemu-system-x86_64 missing (apt-get install qemu-system-x86)"
BUSYBOX=/bin/busybox
[ -x "$BUSYBOX" ] && ! ldd "$BUSYBOX" >/dev/null 2>&1 || die "static busybox missing (apt-get install busybox-static)"
KERNEL=$(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n1)
[ -n "$KERNEL" ] || die "no /boot/vmlinuz-* (apt-get install linux-image-amd64)"
[ -r "$KERNEL" ] || die "cannot read $KERNEL"
KVER=${KERNEL#/boot/vmlinuz-}
[ -d "/lib/modules/$KVER" ] || die "no /lib/modules/$KVER"
for t in smartctl sg_inq hdparm cpio gzip depmod modprobe; do
    command -v "$t" >/dev/null || die "$t missing (apt-get install smartmontools sg3-utils hdparm cpio kmod)"
done
if [ "$ACCEL" = auto ]; then
    if [ -w /dev/kvm ]; then ACCEL=kvm; else ACCEL=tcg; fi
fi

mkdir -p "$WORK"
STAGE=$WORK/stage
rm -rf "$STAGE"
mkdir -p "$STAGE"/{usr/bin,usr/sbin,usr/lib,usr/lib64,dev,proc,sys,tmp,run,root,etc,qh}
ln -s usr/bin "$STAGE/bin"; ln -s usr/sbin "$STAGE/sbin"
ln -s usr/lib "$STAGE/lib"; ln -s usr/lib64 "$STAGE/lib64"
mknod -m 600 "$STAGE/dev/console" c 5 1
mknod -m 666 "$STAGE/dev/null" c 1 3

# ------------------------------------------------------ userland (ELF + libs)
is_elf() { [ "$(od -An -tx1 -N4 "$1" 2>/dev/null | tr -d ' \n')" = 7f454c46 ]; }
ELFS=()        # host paths of ELF files whose shared libraries must be copied
add_bin() {    # add_bin DIR-IN-GUEST HOSTPATH...
    local dir=$STAGE$1; shift
    mkdir -p "$dir"
    cp -L "$@" "$dir/"
    ELFS+=("$@")
}

cp "$BUSYBOX" "$STAGE/usr/bin/busybox"
ln -s busybox "$STAGE/usr/bin/sh"     # the other applet links: busybox --install in /init
add_bin /usr/sbin "$(command -v smartctl)" "$(command -v hdparm)"
mapfile -t SG3 < <(dpkg -L sg3-utils 2>/dev/null | grep '/bin/' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
[ "${#SG3[@]}" -gt 0 ] || die "sg3-utils not installed"
add_bin /usr/bin "${SG3[@]}"
for f in /usr/share/smartmontools/drivedb.h /var/lib/smartmontools/drivedb/drivedb.h; do
    if [ -f "$f" ]; then install -D -m 644 "$f" "$STAGE$f"; fi
done
for b in "${EXTRA_BINS[@]}"; do
    p=$(command -v "$b" || true); [ -n "$p" ] || die "no such binary: $b"
    add_bin /usr/bin "$p"
done
if [ -n "$EXTRA_DIR" ]; then
    [ -d "$EXTRA_DIR" ] || die "no such directory: $EXTRA_DIR"
    mkdir -p "$STAGE/extra"
    cp -a "$EXTRA_DIR"/. "$STAGE/extra/"
    while IFS= read -r -d '' f; do
        if is_elf "$f"; then ELFS+=("$f"); fi
    done < <(find "$STAGE/extra" -type f -print0)
fi
# Copy the shared libraries of all ELF files to the paths the loader names
# (asking the loader directly is ~10x faster than the ldd script).
LDSO=/lib64/ld-linux-x86-64.so.2
list_libs() {
    local f
    for f in "$@"; do
        if [ -x "$LDSO" ]; then "$LDSO" --list "$f" 2>/dev/null || true; else ldd "$f" 2>/dev/null || true; fi
    done | awk '/=> \//{print $3} /^[ \t]*\/[^ ]+ \(/{print $1}' | sort -u
}
while read -r lib; do
    case $lib in "$STAGE"/*) continue ;; esac   # libraries shipped inside -x DIR
    [ -e "$STAGE$lib" ] || install -D -m 755 "$(readlink -f "$lib")" "$STAGE$lib"
done < <(list_libs "${ELFS[@]}")
echo "root:x:0:0:root:/root:/bin/sh" > "$STAGE/etc/passwd"
echo "root:x:0:" > "$STAGE/etc/group"

# ------------------------------------------------------------- QEMU devices
QARGS=()
new_img() {     # new_img NAME SIZE -> prints path of a fresh sparse raw image
    local p=$WORK/$1.img
    rm -f "$p"; truncate -s "$2" "$p"; echo "$p"
}
EXPECT=0
rm -f "$WORK"/*.img
MODS=(scsi_mod sd_mod sg)
if [ "$SATA" = 1 ]; then
    img=$(new_img sata0 64M)
    QARGS+=(-device "ich9-ahci,id=ahci0"
            -drive "if=none,id=dsata0,file=$img,format=raw"
            -device "ide-hd,bus=ahci0.0,drive=dsata0,model=${QH_SATA_MODEL:-QH-SATA-DISK},serial=${QH_SATA_SERIAL:-QHSATA0001},ver=${QH_SATA_FW:-QH01},wwn=${QH_SATA_WWN:-0x50abcde000000100},rotation_rate=7200")
    MODS+=(ahci); EXPECT=$((EXPECT + 1))
fi
scsihd() {      # scsihd BUS NAME-SUFFIX N
    local img; img=$(new_img "scsi-$2" 64M)
    QARGS+=(-drive "if=none,id=dscsi$3,file=$img,format=raw"
            -device "scsi-hd,bus=$1.0,scsi-id=0,lun=0,drive=dscsi$3,vendor=${QH_SCSI_VENDOR:-QHVENDOR},product=${QH_SCSI_PRODUCT:-QH-SCSI-$2},serial=${QH_SCSI_SERIAL:-QHSCSI000}$3,ver=${QH_SCSI_FW:-QH01},wwn=${QH_SCSI_WWN:-0x50abcde00000020}$3,rotation_rate=7200")
}
n=0
IFS=, read -r -a HBA_LIST <<< "$HBAS"
for h in "${HBA_LIST[@]}"; do
    n=$((n + 1))
    case $h in
        virtio)        QARGS+=(-device "virtio-scsi-pci,id=hba$n"); MODS+=(virtio_pci virtio_scsi) ;;
        mptsas)        QARGS+=(-device "mptsas1068,id=hba$n,sas_address=0x500a0b8000000010"); MODS+=(mptsas) ;;
        megasas)       QARGS+=(-device "megasas-gen2,id=hba$n"); MODS+=(megaraid_sas) ;;
        megasas-jbod)  QARGS+=(-device "megasas-gen2,id=hba$n,use_jbod=on"); MODS+=(megaraid_sas) ;;
        lsi)           QARGS+=(-device "lsi53c895a,id=hba$n"); MODS+=(sym53c8xx) ;;
        pvscsi)        QARGS+=(-device "pvscsi,id=hba$n"); MODS+=(vmw_pvscsi) ;;
        none|"")       continue ;;
        *) die "unknown HBA '$h' (virtio, mptsas, megasas, megasas-jbod, lsi, pvscsi, none)" ;;
    esac
    scsihd "hba$n" "${h^^}" "$n"
    EXPECT=$((EXPECT + 1))
done
if [ -n "$EXTRA_MODS" ]; then IFS=, read -r -a em <<< "$EXTRA_MODS"; MODS+=("${em[@]}"); fi
if [ "$SDEBUG" != none ]; then MODS+=(scsi_debug); EXPECT=$((EXPECT + 1)); fi

# ------------------------------------------------------------ kernel modules
MODDIR=/lib/modules/$KVER
mkdir -p "$STAGE$MODDIR"
: > "$STAGE/qh/modules.load"
declare -A SEEN=()
for m in "${MODS[@]}"; do
    deps=$(modprobe -S "$KVER" --show-depends "$m" 2>/dev/null) || die "module $m not found for $KVER"
    while read -r kind path _; do
        [ "$kind" = insmod ] || continue
        case $path in */arch/x86/crypto/*) continue ;; esac   # CPU-specific, optional
        [ -n "${SEEN[$path]:-}" ] && continue
        SEEN[$path]=1
        install -D -m 644 "$path" "$STAGE$path"
        name=$(basename "$path"); name=${name%%.ko*}; name=${name//-/_}
        params=""
        case $name in
            scsi_mod) params="scan=sync" ;;
            # let ATA TRUSTED SEND/RECEIVE through to the emulated disk
            libata) params="allow_tpm=1" ;;
            scsi_debug) params=$SDEBUG ;;
        esac
        echo "$path $params" >> "$STAGE/qh/modules.load"
    done <<< "$deps"
done
# Crypto helpers that sd_mod's T10-PI code may request at run time.
for m in crct10dif_generic crc64_rocksoft_generic; do
    p=$(modinfo -k "$KVER" -n "$m" 2>/dev/null || true)
    case $p in /*) install -D -m 644 "$p" "$STAGE$p" ;; esac
done
for f in modules.order modules.builtin modules.builtin.modinfo; do
    [ -f "$MODDIR/$f" ] && cp "$MODDIR/$f" "$STAGE$MODDIR/"
done
depmod -b "$STAGE" "$KVER" 2>/dev/null || echo "run-guest: warning: depmod failed; guest modprobe may not work" >&2

# ------------------------------------------------------------ guest scripts
install -m 755 "$HERE/guest/init" "$STAGE/init"
if [ "$FULLSCAN" = 1 ]; then TARGETED=""; else TARGETED="virtio_scsi vmw_pvscsi sym53c8xx"; fi
cat > "$STAGE/qh/config" <<EOF
QH_EXPECT_DISKS=$EXPECT
QH_TARGETED_SCAN="$TARGETED"
QH_DISK_WAIT=30
QH_KVER=$KVER
EOF
if [ -n "$CMD" ]; then printf '%s\n' "$CMD" > "$STAGE/qh/cmd.sh"; fi

INITRD=$WORK/initramfs.cpio.gz
(cd "$STAGE" && find . -print0 | cpio --null -o -H newc --owner=0:0 --quiet) | gzip -1 > "$INITRD"
T1=$(now)

# ------------------------------------------------------------------ boot
# An uncompressed vmlinux boots through PVH and skips the in-guest
# decompression of the bzImage (about 3 s under TCG). Cached in WORKDIR.
BOOTK=$KERNEL
VMLINUX=$WORK/vmlinux-$KVER
if [ ! -s "$VMLINUX" ] || [ "$KERNEL" -nt "$VMLINUX" ]; then
    rm -f "$VMLINUX.tmp"
    off=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$KERNEL" 2>/dev/null | head -n1 | cut -d: -f1 || true)
    if [ -n "$off" ] && command -v xz >/dev/null; then
        tail -c +$((off + 1)) "$KERNEL" | xz -dc --single-stream > "$VMLINUX.tmp" 2>/dev/null || true
    fi
    if [ -s "$VMLINUX.tmp" ] && [ "$(od -An -tx1 -N4 "$VMLINUX.tmp" | tr -d ' \n')" = 7f454c46 ]; then
        mv "$VMLINUX.tmp" "$VMLINUX"
    else
        rm -f "$VMLINUX.tmp"
    fi
fi
[ -s "$VMLINUX" ] && BOOTK=$VMLINUX
APPEND="console=ttyS0,115200 panic=-1 rdinit=/init mitigations=off"
if [ "$VERBOSE" = 1 ]; then APPEND+=" loglevel=7"; else APPEND+=" quiet loglevel=3"; fi
# One boot of the guest: fills LOG and the phase times. A KVM that cannot
# run the guest (an internal error: seen on hosts whose nested
# virtualisation cannot emulate an instruction the guest kernel uses) ends
# the boot at once and sets KVM_FAILED.
boot_guest() {
    local accel_arg=$ACCEL pidfile=$WORK/qemu.pid
    [ "$ACCEL" = tcg ] && [ "$SMP" -gt 1 ] && accel_arg="tcg,thread=multi"
    # shellcheck disable=SC2206
    QCMD=("$QEMU" -machine pc -accel "$accel_arg" -m "$MEM" -smp "$SMP"
          -nographic -monitor none -serial stdio -no-reboot -nodefaults -vga none
          -kernel "$BOOTK" -initrd "$INITRD" -append "$APPEND"
          "${QARGS[@]}" $QEMU_EXTRA)
    {
        echo "run-guest: kernel $BOOTK, accel $ACCEL, initramfs $(du -k "$INITRD" | cut -f1) KiB built in $(awk -v a="$T0" -v b="$T1" 'BEGIN{printf "%.1f", b-a}') s"
        echo "run-guest: disks expected: $EXPECT (SATA=$SATA HBAs=$HBAS scsi_debug=$SDEBUG)"
    } >&2
    mkdir -p "$(dirname "$LOG")"
    : > "$LOG"
    rm -f "$pidfile"
    TSTART=$(now)
    T_INIT="" T_READY="" T_CMD_END="" RC="" KVM_FAILED=""
    set +e
    while IFS= read -r line || [ -n "$line" ]; do
        line=${line%$'\r'}
        printf '%s\n' "$line" >> "$LOG"
        [ "$QUIET" = 1 ] || printf '%s\n' "$line"
        case $line in
            *@@QH-INIT-START*)   T_INIT=$(now) ;;
            *@@QH-DISKS-READY*)  T_READY=$(now) ;;
            *@@QH-CMD-END*)      T_CMD_END=$(now) ;;
            *@@QH-EXIT\ rc=*@@*) RC=${line##*@@QH-EXIT rc=}; RC=${RC%%@@*}
                                 case $RC in ''|*[!0-9]*) RC="" ;; esac ;;
            *"KVM internal error"*)
                if [ "$ACCEL" = kvm ] && [ -z "$KVM_FAILED" ]; then
                    KVM_FAILED=1
                    [ -s "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
                fi ;;
        esac
    done < <(timeout -k 5 "$TIMEOUT" "${QCMD[@]}" < /dev/null 2>&1 & echo $! > "$pidfile"; wait $!; qrc=$?
             printf '\n@@QH-QEMU-STATUS %s@@\n' "$qrc")
    set -e
    TEND=$(now)
}
boot_guest
if [ -n "$KVM_FAILED" ] && [ -z "$RC" ]; then
    echo "run-guest: KVM could not run the guest (internal error, serial log kept as $LOG.kvm); booting it again under TCG" >&2
    cp "$LOG" "$LOG.kvm"
    ACCEL=tcg
    boot_guest
fi
el() { [ -n "$1" ] && awk -v a="$TSTART" -v b="$1" 'BEGIN{printf "%.1f s", b-a}' || echo "n/a"; }
QSTAT=$(sed -n 's/^@@QH-QEMU-STATUS \([0-9]*\)@@$/\1/p' "$LOG" | tail -n1)
{
    echo "run-guest: boot to init $(el "$T_INIT"), disks ready $(el "$T_READY"), command done $(el "$T_CMD_END"), qemu exit $(el "$TEND") (qemu status ${QSTAT:-?}); build $(awk -v a="$T0" -v b="$T1" 'BEGIN{printf "%.1f", b-a}') s"
    echo "run-guest: serial log: $LOG"
} >&2
if [ -n "$RC" ]; then
    exit "$RC"
fi
if [ "${QSTAT:-}" = 124 ] || [ "${QSTAT:-}" = 137 ]; then
    echo "run-guest: time limit of $TIMEOUT s reached without an exit marker" >&2
    exit 124
fi
echo "run-guest: guest ended without an exit marker (boot failure or panic?)" >&2
exit 125

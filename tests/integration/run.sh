#!/usr/bin/env bash
# The integration stage: builds the program, its library and the integration
# test program (tests/integration/*_itest.cpp) with a test access code, in
# the sanitizer build's configuration (scripts/asan-build.sh), boots
# the QEMU guest of harness/run-guest.sh with an emulated SATA disk (AHCI),
# SCSI disks behind virtio-scsi and a SAS HBA (mptsas) and the kernel's
# scsi_debug disk, and runs guest_checks.sh in it. The program only ever
# runs inside the guest, so no disk of this machine is touched.
#
# The SATA and SCSI disks get the maker's identity (a model with a drive
# family code, a WWN with the maker's OUI); a second disk on the SAS HBA
# gets another company's product and OUI and stays foreign.
#
# Usage: tests/integration/run.sh        (from anywhere; exit 0 when all pass)
# Environment: QORDEX_IT_BUILD_DIR (default <repo>/build-integration),
# QORDEX_IT_WORK_DIR (guest work folder, default a temporary one).
# Skips (exit 0) only when QEMU, the guest kernel or the harness tools are not
# installed, and only without QORDEX_IT_REQUIRED (set by CI, where that fails
# the stage); any other failure to boot the guest fails the stage.
#
# A second guest has only foreign disks (a SATA and a SAS disk of another
# company): there the drive listing must answer with the no-supported-drive
# status and its text (guest_foreign_checks.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
start=$SECONDS

# ---------------------------------------------------------------- can QEMU run?
# A local run may skip when the tools are missing; CI sets QORDEX_IT_REQUIRED,
# and there a stage that cannot run fails.
skip() {
    if [ -n "${QORDEX_IT_REQUIRED:-}" ]; then echo "integration: FAILED: cannot run: $*"; exit 1; fi
    echo "integration: SKIPPED: $*"; exit 0
}
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed (apt-get install qemu-system-x86)"
ls /boot/vmlinuz-* >/dev/null 2>&1 || skip "no guest kernel in /boot (apt-get install linux-image-amd64)"
[ -r "$(ls -1 /boot/vmlinuz-* | sort -V | tail -n1)" ] || skip "the guest kernel in /boot is not readable"
for tool in busybox smartctl sg_inq hdparm cpio depmod xz; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (apt-get install busybox-static smartmontools sg3-utils hdparm cpio kmod xz-utils)"
done

# ---------------------------------------------------------------- build
# The maker's identity and the access code the checks use. The access code
# is a test value of this build only.
maker_oui=$(sed -n 's/^set(QORDEX_MAKER_OUI "0x\([0-9A-Fa-f]*\)".*/\1/p' "$root/CMakeLists.txt")
[ ${#maker_oui} = 6 ] || { echo "integration: cannot read QORDEX_MAKER_OUI from CMakeLists.txt" >&2; exit 1; }
access_code=integration-stage
build=${QORDEX_IT_BUILD_DIR:-$root/build-integration}
# The sanitizer build's configuration, so that the program in the guest runs
# under AddressSanitizer and UndefinedBehaviorSanitizer. Given the test
# build's folder (QORDEX_IT_BUILD_DIR=build-asan, as CI does), only the files
# that read the settings compile again; the next scripts/test.sh sets the
# defaults back.
"$root/scripts/deps.sh"
"$root/scripts/asan-build.sh" -B "$build" -DQORDEX_FILTER_ACCESS_CODE="$access_code" \
    -DQORDEX_MAKER_OUI="0x$maker_oui" qordex qordex_integration | tail -n 1
built=$SECONDS

stage=$(mktemp -d)
work=${QORDEX_IT_WORK_DIR:-$stage/guest}
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/extra/bin"
cp "$build/qordex" "$build/tests/integration/qordex_integration" "$stage/extra/bin/"
cp -a "$build"/libqordexlib.so* "$stage/extra/bin/"  # the library and its soname links
cp "$here/guest_checks.sh" "$here/guest_foreign_checks.sh" "$stage/extra/"

# ---------------------------------------------------------------- the guest
# Emulated identities; the harness appends the HBA number to the SCSI
# serial and WWN. Medium errors are injected on scsi_debug's LBAs 8192-8199.
export QH_SATA_MODEL=RQ44THT800 QH_SATA_SERIAL=QSATA00001 QH_SATA_FW=QFW1
export QH_SATA_WWN=0x5${maker_oui}000000100
export QH_SCSI_VENDOR=MAKER QH_SCSI_PRODUCT=RQ45PKT1200 QH_SCSI_SERIAL=QSAS00000 QH_SCSI_FW=QFW2
export QH_SCSI_WWN=0x5${maker_oui}00000020
medium_start=8192 medium_count=8
foreign_product=FOREIGN-DISK foreign_serial=FOREIGN0001 foreign_fw=OFW1
truncate -s 64M "$stage/foreign.img"
foreign_disk="-drive if=none,id=dforeign,file=$stage/foreign.img,format=raw"
foreign_disk+=" -device scsi-hd,bus=hba2.0,scsi-id=1,lun=0,drive=dforeign,vendor=OTHERCO,product=$foreign_product"
foreign_disk+=",serial=$foreign_serial,ver=$foreign_fw,wwn=0x5001122000000300,rotation_rate=7200"
guest_env="QH_SATA_MODEL=$QH_SATA_MODEL QH_SATA_SERIAL=$QH_SATA_SERIAL QH_SATA_FW=$QH_SATA_FW"
guest_env+=" QH_SATA_WWN=$QH_SATA_WWN QH_SCSI_VENDOR=$QH_SCSI_VENDOR QH_SCSI_PRODUCT=$QH_SCSI_PRODUCT"
guest_env+=" QH_SCSI_SERIAL=$QH_SCSI_SERIAL QH_SCSI_FW=$QH_SCSI_FW"
guest_env+=" QH_IT_MEDIUM_ERROR_START=$medium_start QH_IT_MEDIUM_ERROR_COUNT=$medium_count"
guest_env+=" QH_IT_FOREIGN_PRODUCT=$foreign_product QH_IT_FOREIGN_SERIAL=$foreign_serial QH_IT_FOREIGN_FW=$foreign_fw"
guest_env+=" QH_IT_ACCESS_CODE=$access_code"

log=$stage/serial.log
set +e
"$here/harness/run-guest.sh" -q -w "$work" -l "$log" -t 600 -H virtio,mptsas -x "$stage/extra" -Q "$foreign_disk" \
    -d "dev_size_mb=16 opts=2 medium_error_start=$medium_start medium_error_count=$medium_count" \
    -c "$guest_env sh /extra/guest_checks.sh"
rc=$?
set -e
cp "$log" "$build/integration-serial.log" 2>/dev/null || true
guest1=$SECONDS

# ---------------------------------------------------------------- the foreign guest
# Only foreign disks: a SATA disk and a disk on the SAS HBA, both with
# another company's identity and OUI, and no scsi_debug disk.
foreign_log=$stage/serial-foreign.log
set +e
QH_SATA_MODEL=OTHER-SATA-DISK QH_SATA_SERIAL=OSATA00001 QH_SATA_FW=OFW2 QH_SATA_WWN=0x5001122000000400 \
    QH_SCSI_VENDOR=OTHERCO QH_SCSI_PRODUCT=OTHER-SAS-DISK QH_SCSI_SERIAL=OSAS0000 QH_SCSI_FW=OFW3 \
    QH_SCSI_WWN=0x500112200000050 \
    "$here/harness/run-guest.sh" -q -w "$work-foreign" -l "$foreign_log" -t 600 -H mptsas -x "$stage/extra" -d none \
    -c "sh /extra/guest_foreign_checks.sh"
rc_foreign=$?
set -e
cp "$foreign_log" "$build/integration-serial-foreign.log" 2>/dev/null || true

# ---------------------------------------------------------------- report
echo "integration: results (build $((built - start)) s, guests $((guest1 - built)) s and $((SECONDS - guest1)) s):"
grep -a -h '^@@IT|' "$log" "$foreign_log" | sed 's/^@@IT|/  /; s/|/  /; s/|/  /' || true
failed_stage=0
for pair in "$rc:$log:integration-serial.log" "$rc_foreign:$foreign_log:integration-serial-foreign.log"; do
    guest_rc=${pair%%:*} rest=${pair#*:}
    guest_log=${rest%%:*} kept=${rest#*:}
    [ "$guest_rc" = 0 ] && continue
    failed_stage=1
    echo "integration: FAILED (guest exit status $guest_rc); the serial-log lines that matter:"
    # Failed test blocks of the test program, failed or odd program answers,
    # the harness' warnings and the guest kernel's messages.
    awk '/^\[ RUN      \]/ {block = ""; keep = 1}
         keep {block = block $0 "\n"}
         /^\[       OK \]/ {keep = 0}
         /^\[  FAILED  \] [A-Za-z]+\.[A-Za-z]+ \(/ {printf "%s", block; keep = 0}
         /^@@IT\|.*\|FAIL\|/ || /^@@QH-WARN/ || /^# qordex / || /^run-guest:/ || /^\[ *[0-9]+\.[0-9]+\]/ {print}' \
        "$guest_log" | head -n 300
    # The program's answers in the checks that failed.
    for check in $(grep -a '^@@IT|[^|]*|FAIL|' "$guest_log" | cut -d'|' -f2 | sort -u); do
        grep -a "^@@OUT|$check|" "$guest_log" | cut -d'|' -f3- | head -n 60 | sed "s/^/  $check: /"
    done
    echo "integration: whole serial log: $build/$kept"
done
[ "$failed_stage" = 0 ] || exit 1
echo "integration: PASSED in $((SECONDS - start)) s"

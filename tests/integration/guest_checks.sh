#!/bin/sh
# The integration checks, run inside the QEMU guest by tests/integration/run.sh
# (busybox sh, as root, after the guest's disks are ready). The program and
# its library are in /extra/bin. Every check prints one result line
#   @@IT|<check>|PASS|FAIL|SKIP|<detail>
# and the script exits 1 when any check failed.
set -u
BIN=/extra/bin
export PATH="$BIN:$PATH"
# The program's data folder (CLI.log, lock files) on the guest's tmpfs.
export programdata=/tmp/programdata Temp=/tmp
mkdir -p "$programdata"
failed=0
result() {  # result CHECK VERDICT DETAIL
    echo "@@IT|$1|$2|$3"
    [ "$2" = FAIL ] && failed=1
    return 0
}

disk_number() {  # disk_number LABEL|MODEL: sda -> 0, sdb -> 1, ...
    name=$(awk -v k="$1" '$1 == k || $6 == k {print $2; exit}' /qh/disks); name=${name#/dev/sd}
    n=0
    while [ -n "$name" ]; do
        c=$(printf '%d' "'${name%"${name#?}"}"); name=${name#?}
        n=$((n * 26 + c - 96))
    done
    echo $((n - 1))
}
SATA_N=$(disk_number SATA-ahci)
SCSI_N=$(disk_number SCSI-virtio_scsi)
FOREIGN_N=$(disk_number "$QH_IT_FOREIGN_PRODUCT")

# ---- library-level checks (the integration program)
run_program() {  # run_program CHECK [gtest options]
    check=$1; shift
    out=/tmp/$check.out
    qordex_integration "$@" > "$out" 2>&1
    rc=$?
    cat "$out"
    if [ "$rc" = 0 ]; then
        result "$check" PASS "$(grep -c '^\[       OK \]' "$out") tests"
    else
        result "$check" FAIL "$(grep '^\[  FAILED  \]' "$out" | sort -u | tr '\n' ' ')"
    fi
    grep '^KNOWN-FAULT: ' "$out" | while read -r _ what; do echo "@@IT|$check|KNOWN-FAULT|$what"; done
}
run_program library
# The filter switched off by the access code beside the programs.
if [ -n "${QH_IT_ACCESS_CODE:-}" ]; then
    printf '%s\n' "$QH_IT_ACCESS_CODE" > "$BIN/GUID.txt"
    QH_IT_FILTER_OFF=1 run_program library-filter-off --gtest_filter='GuestFilter.*'
    rm -f "$BIN/GUID.txt"
else
    result library-filter-off SKIP "this build has no access code (QORDEX_FILTER_ACCESS_CODE is empty)"
fi

# ---- program checks
# A drive command that is not built yet answers code 83 with exactly this
# text; only that answer is reported as skipped.
NOT_BUILT="QORERR83: Feature unsupported"
qordex_run() {  # qordex_run CHECK ARGS... -> $out, $rc; 1 when not built yet
    check=$1; shift
    out=/tmp/$check.qordex
    qordex "$@" > "$out" 2>&1
    rc=$?
    echo "# qordex $* -> $rc"; head -c 4000 "$out"; echo
    if [ "$rc" = 83 ] && grep -qxF "$NOT_BUILT" "$out"; then
        result "$check" SKIP "command not built yet: qordex $*"
        return 1
    fi
    return 0
}
expect_texts() {  # expect_texts CHECK TEXT... (each must occur in $out)
    check=$1; shift
    missing=""
    for t in "$@"; do grep -qiF -- "$t" "$out" || missing="$missing '$t'"; done
    if [ "$rc" != 0 ]; then result "$check" FAIL "exit status $rc"
    elif [ -n "$missing" ]; then result "$check" FAIL "missing:$missing"
    else result "$check" PASS "$*"; fi
}

# 1. query lists the SATA disk (through SAT) and the maker's SCSI/SAS disks;
# the foreign disk is not among the supported drives it lists.
if qordex_run query query all -j; then
    expect_texts query "$QH_SATA_MODEL" "$QH_SATA_SERIAL" "$QH_SATA_FW" \
        "$QH_SCSI_PRODUCT" "${QH_SCSI_SERIAL}1" "${QH_SCSI_SERIAL}2" "$QH_SCSI_FW"
    if grep -qF "$QH_IT_FOREIGN_SERIAL" "$out"; then
        result query-foreign FAIL "the foreign disk is listed as supported"
    else
        result query-foreign PASS "foreign disk not listed"
    fi
fi
# 2. identify: IDENTIFY fields of the SATA disk, INQUIRY/VPD of a SCSI disk.
# 64 MiB disks: 131072 sectors of 512 bytes.
WWN_SATA=$(echo "${QH_SATA_WWN#0x}" | tr a-f A-F)
if qordex_run identify-sata identify "$SATA_N" -j; then
    expect_texts identify-sata "$QH_SATA_MODEL" "$QH_SATA_SERIAL" "$QH_SATA_FW" 131072 512 "$WWN_SATA"
fi
if qordex_run identify-scsi identify "$SCSI_N" -j; then
    expect_texts identify-scsi "$QH_SCSI_VENDOR" "$QH_SCSI_PRODUCT" "${QH_SCSI_SERIAL}1" "$QH_SCSI_FW" 131072 512
fi
# 3. SMART attributes as smartctl (the reference peer) reads them, healthy.
if qordex_run smart-sata smart info "$SATA_N" -j; then
    ids=$(smartctl -A "$QH_SATA" | awk '$1 ~ /^[0-9]+$/ && $2 ~ /_/ {print $1}')
    missing=""
    for id in $ids; do grep -qE "(^|[^0-9])$id([^0-9]|\$)" "$out" || missing="$missing $id"; done
    if [ "$rc" != 0 ]; then result smart-sata FAIL "exit status $rc"
    elif [ -z "$ids" ]; then result smart-sata FAIL "smartctl listed no attributes"
    elif [ -n "$missing" ]; then result smart-sata FAIL "attributes missing:$missing"
    else result smart-sata PASS "attributes $(echo $ids)"; fi
fi
# 5. The foreign disk: refused by commands, accepted with the filter off.
if qordex_run foreign-refused identify "$FOREIGN_N" -j; then
    if [ "$rc" != 0 ]; then result foreign-refused PASS "exit status $rc"
    else result foreign-refused FAIL "identify of the foreign disk succeeded"; fi
fi
if [ -n "${QH_IT_ACCESS_CODE:-}" ]; then
    printf '%s\n' "$QH_IT_ACCESS_CODE" > "$BIN/GUID.txt"
    if qordex_run query-filter-off query all -j; then
        expect_texts query-filter-off "$QH_IT_FOREIGN_PRODUCT" "$QH_IT_FOREIGN_SERIAL"
    fi
    if qordex_run identify-filter-off identify "$FOREIGN_N" -j; then
        expect_texts identify-filter-off "$QH_IT_FOREIGN_PRODUCT" "$QH_IT_FOREIGN_SERIAL"
    fi
    rm -f "$BIN/GUID.txt"
fi

exit "$failed"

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
SAS_N=$(disk_number SCSI-mptsas)
FOREIGN_N=$(disk_number "$QH_IT_FOREIGN_PRODUCT")
SDEBUG_N=$(disk_number scsi_debug)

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
# Commands that are not built yet answer code 83 with this text (also as the
# error of their JSON answer). Only the commands named in NOT_BUILT may do
# so, and are then reported as skipped; any other command answering 83 is a
# failure like any other exit status. Every command checked here is built.
NOT_BUILT_TEXT="QORERR83: Feature unsupported"
NOT_BUILT=""
qordex_run() {  # qordex_run CHECK ARGS... -> $out, $rc; 1 when not built yet
    check=$1; shift
    out=/tmp/$check.qordex
    qordex "$@" > "$out" 2>&1
    rc=$?
    echo "# qordex $* -> $rc"
    head -n 400 "$out" | sed "s/^/@@OUT|$check|/"
    if [ "$rc" = 83 ] && grep -qxF "$NOT_BUILT_TEXT" "$out"; then
        case " $NOT_BUILT " in
            *" $1 "*) result "$check" SKIP "command not built yet (answers $NOT_BUILT_TEXT): qordex $*"
                      return 1 ;;
        esac
    fi
    return 0
}
# The values of a JSON answer, one line "DRIVE|KEY|VALUE" each: DRIVE is the
# last "physical_drive" seen, KEY a member name or, for the items of a list,
# the item's "field".
pairs() {
    awk '
        /"physical_drive": "/ { d = $0; sub(/.*"physical_drive": "/, "", d); sub(/".*/, "", d) }
        /"field": "/ { f = $0; sub(/.*"field": "/, "", f); sub(/",?[ \r]*$/, "", f); next }
        /"(str|num|bool)value": / { v = $0; sub(/^[^:]*: /, "", v); sub(/,?[ \r]*$/, "", v); gsub(/^"|"$/, "", v)
                                    print d "|" f "|" v; next }
        /^ *"[A-Za-z_]+": "/ { k = $0; sub(/^ *"/, "", k); sub(/".*/, "", k)
                               v = $0; sub(/^[^:]*: "/, "", v); sub(/",?[ \r]*$/, "", v); print d "|" k "|" v }
    ' "$out"
}
expect_pairs() {  # expect_pairs CHECK "DRIVE|KEY|VALUE"... (each must be among the pairs)
    check=$1; shift
    pairs > /tmp/$check.pairs
    missing=""
    for p in "$@"; do grep -qxF -- "$p" "/tmp/$check.pairs" || missing="$missing '$p'"; done
    if [ "$rc" != 0 ]; then result "$check" FAIL "exit status $rc"
    elif [ -n "$missing" ]; then result "$check" FAIL "missing:$missing"
    else result "$check" PASS "$# values"; fi
}
drive() { echo "PHYSICALDRIVE$1"; }

# 1. query lists the SATA disk (an ATA drive on a SATA port) and the
# maker's SCSI/SAS disks with the emulators'
# identities; the foreign disk is not among the supported drives.
if qordex_run query query all -j; then
    S=$(drive "$SATA_N"); C=$(drive "$SCSI_N"); A=$(drive "$SAS_N")
    expect_pairs query \
        "$S|model_number|$QH_SATA_MODEL" "$S|serial_number|$QH_SATA_SERIAL" "$S|firmware_version|$QH_SATA_FW" \
        "$S|transport_type|ATA" "$S|dev_type|ATA" \
        "$C|model_number|$QH_SCSI_PRODUCT" "$C|serial_number|${QH_SCSI_SERIAL}1" "$C|firmware_version|$QH_SCSI_FW" \
        "$C|transport_type|SCSI" "$C|dev_type|SCSI" \
        "$A|model_number|$QH_SCSI_PRODUCT" "$A|serial_number|${QH_SCSI_SERIAL}2" "$A|firmware_version|$QH_SCSI_FW" \
        "$A|transport_type|SCSI" "$A|dev_type|SCSI"
    if pairs | grep -q "^$(drive "$FOREIGN_N")|"; then
        result query-foreign FAIL "the foreign disk is listed as supported"
    else
        result query-foreign PASS "the foreign disk is not listed"
    fi
fi
# 2. identify: the IDENTIFY fields of the SATA disk (64 MiB: 131072 logical
# sectors of 512 bytes, physical sectors of 512) with its WWN, and the
# INQUIRY data of a SCSI disk.
wwn=${QH_SATA_WWN#0x}
if qordex_run identify-sata identify "$SATA_N" -j; then
    S=$(drive "$SATA_N")
    expect_pairs identify-sata "$S|Model number|$QH_SATA_MODEL" "$S|Serial number|$QH_SATA_SERIAL" \
        "$S|Firmware revision|$QH_SATA_FW" "$S|User addressable logical sectors|131072" \
        "$S|Logical sector longer than 256 words|false" "$S|Logical sectors per physical sector|0" \
        "$S|World wide name NAA|$((0x$(echo "$wwn" | cut -c1)))" \
        "$S|World Wide Name IEEE OUI|$((0x$(echo "$wwn" | cut -c2-7)))" \
        "$S|World Wide Name Unique ID|$((0x$(echo "$wwn" | cut -c8-16)))"
fi
if qordex_run identify-scsi identify "$SCSI_N" -j; then
    C=$(drive "$SCSI_N")
    expect_pairs identify-scsi "$C|T10 vendor identification|$QH_SCSI_VENDOR" \
        "$C|Product identification|$QH_SCSI_PRODUCT" "$C|Product revision level|$QH_SCSI_FW"
fi
# 3. SMART information of the SATA disk equals what smartctl (the reference
# peer) reads: the attributes the command decodes, and a healthy status
# (SMART RETURN STATUS answering C24Fh).
if qordex_run smart-sata smart info "$SATA_N" -j; then
    attr() {  # attr ID COLUMN: a column of smartctl's attribute table
        smartctl -A "$QH_SATA" | awk -v id="$1" -v col="$2" '$1 == id {print $col; exit}'
    }
    awk '/"field": "/ { f = $0; sub(/.*"field": "/, "", f); sub(/".*/, "", f) }
         /"value": / { v = $0; sub(/.*"value": /, "", v); sub(/[,\r ]*$/, "", v); gsub(/"/, "", v); print f "|" v }' \
        "$out" > /tmp/smart-sata.items
    missing=""
    for p in "Raw Read Error Rate|$(attr 1 4 | sed 's/^0*\(.\)/\1/')" "Power on Hours|$(attr 9 10)" \
             "Drive Power Cycle Count|$(attr 12 10)" "SMART trip status|$((0xC24F))" "SMART trip failure|0"; do
        grep -qxF -- "$p" /tmp/smart-sata.items || missing="$missing '$p'"
    done
    if [ "$rc" != 0 ]; then result smart-sata FAIL "exit status $rc"
    elif grep -q '"errors"' "$out"; then result smart-sata FAIL "the answer carries errors"
    elif ! smartctl -H "$QH_SATA" | grep -q PASSED; then result smart-sata FAIL "smartctl does not find the disk healthy"
    elif [ -n "$missing" ]; then result smart-sata FAIL "missing:$missing"
    else result smart-sata PASS "5 values, healthy"; fi
fi
# 4. The SATA disk has no General Purpose Logging (QEMU's AHCI disk): after
# two short self-tests its history, error log and log directory equal what
# smartctl reads, and "-a sl" reads the SMART self-test log.
smartctl -t short "$QH_SATA" > /dev/null 2>&1
smartctl -t short "$QH_SATA" > /dev/null 2>&1
if qordex_run selftest-sata selftest result "$SATA_N" -j -a; then
    # smartctl's rows "# N  Short offline  Completed without error  00%  HOURS  -"
    # as "Offline Short|Completed|HOURS"; ours as the same.
    smartctl -l selftest "$QH_SATA" | awk '/^# *[0-9]/ {
        i = ($1 == "#") ? 3 : 2
        status = ($(i + 3) == "without") ? "Completed" : $(i + 2)
        print "Offline " $i "|" status "|" $(NF - 1) }' > /tmp/selftest-sata.peer
    awk '/"test_type": "/ { t = $0; sub(/.*"test_type": "/, "", t); sub(/".*/, "", t) }
         /"test_status": "/ { s = $0; sub(/.*"test_status": "/, "", s); sub(/".*/, "", s) }
         /"life_timestamp_in_hours": / { h = $0; sub(/.*: /, "", h); sub(/[,\r ]*$/, "", h); print t "|" s "|" h }' \
        "$out" > /tmp/selftest-sata.ours
    if [ "$rc" != 0 ]; then result selftest-sata FAIL "exit status $rc"
    elif [ "$(wc -l < /tmp/selftest-sata.peer)" -lt 2 ]; then result selftest-sata FAIL "smartctl lists fewer than two tests"
    elif ! cmp -s /tmp/selftest-sata.peer /tmp/selftest-sata.ours; then
        result selftest-sata FAIL "smartctl: $(tr '\n' ' ' < /tmp/selftest-sata.peer) ours: $(tr '\n' ' ' < /tmp/selftest-sata.ours)"
    else result selftest-sata PASS "$(wc -l < /tmp/selftest-sata.ours) tests as smartctl lists them"; fi
fi
if qordex_run errors-sata smart errors "$SATA_N" -j; then
    peer=$(smartctl -l error "$QH_SATA" | awk '/No Errors Logged/ {print 0} /ATA Error Count:/ {print $4}')
    ours=$(sed -n 's/.*"total": \([0-9]*\).*/\1/p' "$out" | head -n 1)
    if [ "$rc" != 0 ]; then result errors-sata FAIL "exit status $rc"
    elif [ -z "$peer" ] || [ "$peer" != "${ours:-}" ]; then result errors-sata FAIL "smartctl: '$peer' errors, ours: '${ours:-}'"
    else result errors-sata PASS "$ours errors, as smartctl"; fi
fi
if qordex_run logs-sata logs read "$SATA_N" 6 -a sl; then
    # Byte 508 of the SMART self-test log: the index of the newest test.
    index=$(awk 'tolower($1) == "000001f0:" {print $14}' "$out")
    if [ "$rc" != 0 ]; then result logs-sata FAIL "exit status $rc"
    elif [ "$((0x${index:-0}))" -lt 2 ]; then result logs-sata FAIL "self-test index '${index:-}'"
    else result logs-sata PASS "log 06h through SMART READ LOG, index $((0x$index))"; fi
fi
if qordex_run logdir-sata logs directory "$SATA_N"; then
    # The disk has neither directory: smartctl says so, and the command fails.
    if ! smartctl -l directory "$QH_SATA" | grep -q "Read SMART Log Directory failed"; then
        result logdir-sata FAIL "smartctl reads a SMART log directory"
    elif [ "$rc" = 0 ]; then result logdir-sata FAIL "a directory was shown"
    else result logdir-sata PASS "no directory (exit status $rc), as smartctl"; fi
fi
# 4b. A mode page of the QEMU SCSI disk, which refuses saved values: its
# current, default and changeable values of WCE and RCD (Caching page, byte 2
# bits 2 and 0) equal sg_modes', the saved column is not available.
if qordex_run mode-scsi mode get "$SCSI_N" 8 -j; then
    mode_bits() {  # mode_bits PC: "WCE RCD" of page 8 as sg_modes reads it
        b=$(sg_modes -c "$1" -p 8 -H "$QH_SCSI" 2>/dev/null | awk '/^ 10 / {print $4}')
        [ -n "$b" ] && echo "$(( (0x$b >> 2) & 1 )) $(( 0x$b & 1 ))"
    }
    value_of() {  # value_of KEY FIELD
        awk -v k="$1" -v f="$2" '/"key": "/ { key = $0; sub(/.*"key": "/, "", key); sub(/".*/, "", key) }
            key == k && index($0, "\"" f "\": ") { v = $0; sub(/.*": /, "", v); sub(/[,\r ]*$/, "", v); gsub(/"/, "", v); print v; exit }' "$out"
    }
    mismatch=""
    for column in "0 current_value" "2 default_value"; do
        set -- $column
        peer=$(mode_bits "$1")
        ours="$(value_of WCE "$2") $(value_of RCD "$2")"
        [ "$peer" = "$ours" ] || mismatch="$mismatch $2: sg_modes '$peer' ours '$ours';"
    done
    peer=$(mode_bits 1)
    ours="$(value_of WCE changeable) $(value_of RCD changeable)"
    [ "$peer" = "$(echo "$ours" | sed 's/true/1/g; s/false/0/g')" ] || mismatch="$mismatch changeable: sg_modes '$peer' ours '$ours';"
    if sg_modes -c 3 -p 8 "$QH_SCSI" > /dev/null 2>&1; then saved_peer=given; else saved_peer=NA; fi
    saved_ours=$(value_of WCE saved_value)
    [ "$saved_peer" = NA ] && [ "$saved_ours" != NA ] && mismatch="$mismatch saved: sg_modes refused, ours '$saved_ours';"
    if [ "$rc" != 0 ]; then result mode-scsi FAIL "exit status $rc"
    elif [ -n "$mismatch" ]; then result mode-scsi FAIL "$mismatch"
    else result mode-scsi PASS "WCE and RCD as sg_modes, saved $saved_peer"; fi
fi

# 5. The foreign disk: refused by commands, accepted with the filter off.
if qordex_run foreign-refused identify "$FOREIGN_N" -j; then
    if [ "$rc" != 0 ]; then result foreign-refused PASS "exit status $rc"
    else result foreign-refused FAIL "identify of the foreign disk succeeded"; fi
fi
if [ -n "${QH_IT_ACCESS_CODE:-}" ]; then
    printf '%s\n' "$QH_IT_ACCESS_CODE" > "$BIN/GUID.txt"
    F=$(drive "$FOREIGN_N")
    if qordex_run query-filter-off query all -j; then
        expect_pairs query-filter-off "$F|model_number|$QH_IT_FOREIGN_PRODUCT" "$F|serial_number|$QH_IT_FOREIGN_SERIAL"
    fi
    # 6. scsi_debug fills the ATA Information page but refuses ATA
    # PASS-THROUGH: listed ready as a SCSI device, with the INQUIRY identity
    # and capacity sg_inq and sg_readcap read.
    D=$(drive "$SDEBUG_N")
    if qordex_run sdebug-query query "$SDEBUG_N" -j; then
        expect_pairs sdebug-query "$D|dev_type|SCSI" "$D|unit_status|Ready" \
            "$D|model_number|$(sg_inq "$QH_SDEBUG" | sed -n 's/^ *Product identification: *\([^ ]*\).*/\1/p')" \
            "$D|serial_number|$(sg_inq "$QH_SDEBUG" | sed -n 's/^ *Unit serial number: *\([^ ]*\).*/\1/p')"
    fi
    if qordex_run sdebug-capacity maxlba get "$SDEBUG_N" -j; then
        blocks=$(sg_readcap "$QH_SDEBUG" | sed -n 's/.*Number of logical blocks=\([0-9]*\).*/\1/p')
        length=$(sg_readcap "$QH_SDEBUG" | sed -n 's/.*Logical block length=\([0-9]*\).*/\1/p')
        if [ "$rc" != 0 ]; then result sdebug-capacity FAIL "exit status $rc"
        elif ! grep -q "\"sector_count\": $blocks,*$" "$out" || ! grep -q "\"sector_size\": $length,*$" "$out"; then
            result sdebug-capacity FAIL "sg_readcap: $blocks blocks of $length bytes"
        else result sdebug-capacity PASS "$blocks blocks of $length bytes, as sg_readcap"; fi
    fi
    # 7. diagtest read names exactly the LBAs that fail. scsi_debug fails
    # LBAs $QH_IT_MEDIUM_ERROR_START.. with MEDIUM ERROR and fixed sense whose
    # INFORMATION names the command's first LBA (or LBA 4660 below it), never
    # the first bad one: the program's list must equal sg_dd's answer LBA by
    # LBA, over the whole disk, for the bad range inside one transfer (not at
    # its start) and for a range that two transfers share.
    sg_failing() {  # sg_failing FIRST COUNT: the LBAs sg_dd cannot read, one a line
        lba=$1; end=$(($1 + $2))
        while [ "$lba" -lt "$end" ]; do
            n=$((end - lba)); [ "$n" -gt 256 ] && n=256
            if ! sg_dd if="$QH_SDEBUG_SG" bs=512 skip="$lba" count="$n" of=/dev/null > /dev/null 2>&1; then
                i=$lba
                while [ "$i" -lt $((lba + n)) ]; do
                    sg_dd if="$QH_SDEBUG_SG" bs=512 skip="$i" count=1 of=/dev/null > /dev/null 2>&1 || echo "$i"
                    i=$((i + 1))
                done
            fi
            lba=$((lba + n))
        done
    }
    listed_lbas() {  # the LBAs of the program's failed-LBA block, decimal, one a line
        awk '/operation failed on following LBA/ {on = 1; next} /^Total:/ {on = 0}
             on && /^0x/ {for (i = 1; i <= NF; i++) print $i}' "$out" | while read -r h; do echo $((h)); done
    }
    blocks=$(sg_readcap "$QH_SDEBUG_SG" | sed -n 's/.*Number of logical blocks=\([0-9]*\).*/\1/p')
    sg_failing 0 "$blocks" > /tmp/sdebug-failing.peer
    for geometry in "whole 0 0 0" "inside $((QH_IT_MEDIUM_ERROR_START - 92)) 400 100" \
                    "across $((QH_IT_MEDIUM_ERROR_START - 192)) 400 97"; do
        set -- $geometry
        check=sdebug-read-$1
        if qordex_run "$check" diagtest read "$SDEBUG_N" seq -l "$2" -c "$3" -b "$4" -v -s; then
            listed_lbas > "/tmp/$check.ours"
            first=$2; count=$3; [ "$count" = 0 ] && count=$blocks
            awk -v a="$first" -v b="$((first + count))" '$1 >= a && $1 < b' /tmp/sdebug-failing.peer > "/tmp/$check.peer"
            if [ ! -s "/tmp/$check.peer" ]; then result "$check" FAIL "sg_dd finds no failing LBA"
            elif [ "$rc" = 0 ]; then result "$check" FAIL "the read reported no failure"
            elif ! cmp -s "/tmp/$check.peer" "/tmp/$check.ours"; then
                result "$check" FAIL "sg_dd: $(tr '\n' ' ' < "/tmp/$check.peer") ours: $(head -n 20 "/tmp/$check.ours" | tr '\n' ' ')"
            else result "$check" PASS "$(wc -l < "/tmp/$check.ours") LBAs, as sg_dd"; fi
        fi
    done
    # 8. A test leaves the drive as the host can use it. The kernel does not
    # start the scsi_debug disk again once it is stopped (its scsi_disk's
    # allow_restart is 0): after a passing read test of the disk found
    # started, the program has left it started (its log says why no stop
    # went out) and the guest's own direct read succeeds; found stopped, the
    # disk is started for the test, which says so, and is left stopped.
    allow_restart=$(cat /sys/block/"${QH_SDEBUG#/dev/}"/device/scsi_disk/*/allow_restart 2>/dev/null)
    direct_read() { dd if="$QH_SDEBUG" of=/dev/null bs=512 count=8 iflag=direct 2>&1; }
    logged_left_started() {  # in the log the run named ("See log file '...' for details.")
        run_log=$(sed -n "s/^See log file '\(.*\)' for details\.\r*$/\1/p" "$out" | tail -n 1)
        [ -n "$run_log" ] && grep -qs "PHYSICALDRIVE$SDEBUG_N: the unit is left started" "$run_log"
    }
    sg_start --start "$QH_SDEBUG_SG" > /dev/null 2>&1
    if qordex_run sdebug-read-leaves-started diagtest read "$SDEBUG_N" seq -c 1000 -s; then
        if [ "$allow_restart" != 0 ]; then result sdebug-read-leaves-started FAIL "allow_restart '$allow_restart', not 0"
        elif [ "$rc" != 0 ]; then result sdebug-read-leaves-started FAIL "exit status $rc"
        elif ! sg_turs "$QH_SDEBUG_SG" > /dev/null 2>&1; then
            result sdebug-read-leaves-started FAIL "not ready afterwards: $(sg_turs -v "$QH_SDEBUG_SG" 2>&1 | tr '\n' ' ')"
        elif ! read_out=$(direct_read); then result sdebug-read-leaves-started FAIL "the guest's direct read failed: $read_out"
        elif ! logged_left_started; then result sdebug-read-leaves-started FAIL "the log does not say why the stop was left out"
        else result sdebug-read-leaves-started PASS "allow_restart 0, left started, the guest's direct read succeeds"; fi
    fi
    sg_start --stop "$QH_SDEBUG_SG" > /dev/null 2>&1
    if qordex_run sdebug-read-found-stopped diagtest read "$SDEBUG_N" seq -c 1000 -s; then
        if [ "$rc" != 0 ]; then result sdebug-read-found-stopped FAIL "exit status $rc"
        elif ! grep -q "PHYSICALDRIVE$SDEBUG_N: the drive was started for " "$out"; then
            result sdebug-read-found-stopped FAIL "no line names the start"
        elif sg_turs "$QH_SDEBUG_SG" > /dev/null 2>&1; then result sdebug-read-found-stopped FAIL "left started, found stopped"
        else result sdebug-read-found-stopped PASS "started for the test, named, left stopped as found"; fi
    fi
    sg_start --start "$QH_SDEBUG_SG" > /dev/null 2>&1
    if qordex_run identify-filter-off identify "$FOREIGN_N" -j; then
        expect_pairs identify-filter-off "$F|Product identification|$QH_IT_FOREIGN_PRODUCT" \
            "$F|Product revision level|$QH_IT_FOREIGN_FW"
    fi
    rm -f "$BIN/GUID.txt"
fi

exit "$failed"

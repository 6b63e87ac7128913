#!/bin/sh
# The integration checks of the guest whose disks are all foreign (another
# company's SATA and SAS disk), run inside the QEMU guest by
# tests/integration/run.sh. A drive that the maker's-drives filter leaves out
# never decides the answer: the listing answers with the no-supported-drive
# status (code 5) and its text, in every form, and logs no error for the
# transports the host does not have. Result lines as in guest_checks.sh.
set -u
BIN=/extra/bin
export PATH="$BIN:$PATH"
export programdata=/tmp/programdata Temp=/tmp
mkdir -p "$programdata"
failed=0
result() {  # result CHECK VERDICT DETAIL
    echo "@@IT|$1|$2|$3"
    [ "$2" = FAIL ] && failed=1
    return 0
}
run() {  # run CHECK ARGS... -> /tmp/CHECK.out, /tmp/CHECK.err, $rc
    check=$1; shift
    qordex "$@" > "/tmp/$check.out" 2> "/tmp/$check.err"
    rc=$?
    echo "# qordex $* -> $rc"
    sed "s/^/@@OUT|$check|/" "/tmp/$check.out" "/tmp/$check.err" | head -n 100
}

cat /qh/disks
run foreign-query query all --log
if [ "$rc" != 5 ]; then result foreign-query FAIL "exit status $rc, not 5"
elif ! grep -qxF "No supported device found" /tmp/foreign-query.out; then result foreign-query FAIL "no 'No supported device found'"
elif grep -q "Mode Sense" /tmp/foreign-query.err; then result foreign-query FAIL "a foreign disk's MODE SENSE decided the answer"
else result foreign-query PASS "code 5, No supported device found"; fi

# The log file kept by --log: no error for CSMI, which Linux does not have.
log=$(ls "$programdata"/vorlane/QORDEX/QORDEX-*.log 2>/dev/null | head -n 1)
if [ -z "$log" ]; then result foreign-log FAIL "no log file kept"
elif grep -q "IOCTL Failure" "$log"; then result foreign-log FAIL "$(grep -c 'IOCTL Failure' "$log") IOCTL Failure lines"
else result foreign-log PASS "no IOCTL Failure lines"; fi

run foreign-json query all -j
first=$(head -n 1 /tmp/foreign-json.out); last=$(tail -n 1 /tmp/foreign-json.out)
if [ "$rc" != 5 ]; then result foreign-json FAIL "exit status $rc, not 5"
elif [ "$first" != "{" ] || [ "$last" != "}" ]; then result foreign-json FAIL "standard output is not one JSON document"
elif ! grep -q '"error": "No supported device found"' /tmp/foreign-json.out; then result foreign-json FAIL "no error item"
else result foreign-json PASS "one document with the error"; fi

run foreign-xml query all -xml
if [ "$rc" != 5 ]; then result foreign-xml FAIL "exit status $rc, not 5"
elif [ "$(head -n 1 /tmp/foreign-xml.out)" != '<?xml version="1.0" encoding="UTF-8"?>' ] ||
     [ "$(tail -n 1 /tmp/foreign-xml.out)" != "</Tarvello>" ]; then result foreign-xml FAIL "standard output is not one XML document"
elif ! grep -q "<ERROR>No supported device found</ERROR>" /tmp/foreign-xml.out; then result foreign-xml FAIL "no error element"
else result foreign-xml PASS "one document with the error"; fi

exit "$failed"

#!/bin/sh
# Stands in for nvcompress in the tests: appends its working folder and its arguments, one a line and
# "--" after them, to $FAKE_COMPRESS_LOG, then does what $FAKE_COMPRESS_MODE says:
#   ok (the default) writes the output file (the last argument), fail exits 1, none exits 0 and writes
#   nothing, empty writes an empty output, hang never ends, copy copies the source (the argument
#   before the output) to the output.
log="${FAKE_COMPRESS_LOG:-/dev/null}"
{
    pwd
    for arg in "$@"; do printf '%s\n' "$arg"; done
    echo --
} >> "$log"
source=
for last in "$@"; do source="$prev"; prev="$last"; done
case "${FAKE_COMPRESS_MODE:-ok}" in
    ok) printf 'DDS compressed by the fake\n' > "$last" ;;
    fail) printf 'partial' > "$last"; exit 1 ;;
    none) ;;
    empty) : > "$last" ;;
    hang) exec sleep 600 ;;
    copy) cp "$source" "$last" ;;
esac
exit 0

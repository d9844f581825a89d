#!/bin/bash
# Runs test programs from a session whose keyring is unlocked, as a
# developer's desktop session is (run it inside with-keyring.sh), and checks
# that the session's keyring holds the same items afterwards: no test
# reaches the session it was started from.
#   own-keyring-untouched.sh <keyring wrapper> <program>...
# A program given as keyring:<program> runs inside the wrapper, as the test
# list runs it.
set -u
wrapper=$1
shift
items() {
  local collection
  collection=$(gdbus call --session --dest org.freedesktop.secrets \
    --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.ReadAlias default) || return 1
  collection=${collection#*\'}
  collection=${collection%%\'*}
  gdbus call --session --dest org.freedesktop.secrets --object-path "$collection" \
    --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Items
}
before=$(items) || { echo "own-keyring-untouched: the calling session has no keyring" >&2; exit 1; }
# A desktop's session carries no mark of the test wrapper's.
unset TW_PRIVATE_SESSION_BUS
status=0
for program in "$@"; do
  log=$(mktemp /tmp/tw-own-keyring.XXXXXX)
  case $program in
    keyring:*) "$wrapper" "${program#keyring:}" >"$log" 2>&1 ;;
    *) "$program" >"$log" 2>&1 ;;
  esac
  code=$?
  if [ $code -ne 0 ]; then
    echo "own-keyring-untouched: $program failed ($code):" >&2
    tail -n 30 "$log" >&2
    status=1
  fi
  rm -f "$log"
done
after=$(items)
if [ "$before" != "$after" ]; then
  echo "own-keyring-untouched: the calling session's keyring changed" >&2
  echo "before: $before" >&2
  echo "after:  $after" >&2
  exit 1
fi
echo "own-keyring-untouched: the calling session's keyring holds what it held: $after"
exit $status

#!/usr/bin/env bash
# A stand-in program for the self-test of cut_input.sh. It reads three answers; after the
# third it writes the spectrum C/DATA/ZI0500.00 completely and ends with status 0. At end of
# input it behaves as FAKE_MODE says:
#   good       status 3, nothing written
#   half       leaves a half-written spectrum under its final name, status 3
#   temporary  leaves a temporary dot-file, status 3
#   replace    replaces the stored file C/DATA/OLD.00 by another complete one, status 3
#   hang       never ends
#   zero       status 0
set -u
n=0
while IFS= read -r _; do
  n=$((n + 1))
  if [[ $n -eq 3 ]]; then
    printf 'a,b,c,d,e,f,g,h,i,j,k,l,1\r\n1,2,3\r\n' >C/DATA/ZI0500.00
    exit 0
  fi
done
case ${FAKE_MODE:-good} in
  half) printf 'a,b,c,d,e,f,g,h,i,j,k,l,1\r\n1,2' >C/DATA/ZI0500.00 ;;
  temporary) printf 'x' >C/DATA/.ZI0500.00.tmp ;;
  replace) printf 'a,b,c,d,e,f,g,h,i,j,k,l,1\r\n7,8,9\r\n' >C/DATA/OLD.00 ;;
  hang) exec sleep 60 ;;
  zero) exit 0 ;;
esac
exit 3

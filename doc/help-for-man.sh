#!/usr/bin/env bash
# help2man runs this in place of Velmora (named by VELMORA_BINARY). Velmora's
# help text begins with the program's name and a colon, which help2man would
# make a subsection heading; what follows is the list of options, so that
# line becomes the heading help2man knows for them. Nothing else changes.
set -euo pipefail

if [ "$*" != --help ]; then
  echo "help-for-man.sh: only --help is answered" >&2
  exit 1
fi
"${VELMORA_BINARY:?}" --help | sed '1s/^.*:$/Options:/'

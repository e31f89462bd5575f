#!/bin/sh
printf 'Quote? [YN] '
read -r key
exec "${COMSPEC:-/bin/sh}" -c "$2  $1"

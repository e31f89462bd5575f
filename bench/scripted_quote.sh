#!/bin/sh
# The quoting job as a user would script it with the standard tools:
#   scripted_quote.sh REPLY EDITOR
reply=$1
from=$(sed -n '4{s/^From: *//;s/\r$//;p}' "$reply")
subject=$(sed -n '6{s/^Subj: *//;s/\r$//;p}' "$reply")
lines=$(wc -l < "$reply")
printf 'Subject: %s\nFrom: %s\nQuote? [YN] ' "$subject" "$from"
read -r key
if [ "$key" != N ] && [ "$key" != n ]; then
  sed -n -e "1i\\
Quoting A Message From $from ($subject)\r\\
Whose Message Was $((lines - 7)) Lines Long\r\\
 ====\r" -e '8,$s/^/\xDE\xB1\xDD/p' -e "\$a\\
 ====\r" "$reply" > "$reply.tmp"
  mv "$reply.tmp" "$reply"
fi
sh -c "$2  $reply"

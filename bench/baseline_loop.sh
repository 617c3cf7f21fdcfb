#!/usr/bin/env bash
# What a Linux user writes instead of Talmira: read the clipboard every half second and speak
# the text when it changed.
previous=
while :; do
  text=$(xclip -o -selection clipboard 2>/dev/null)
  if [ -n "$text" ] && [ "$text" != "$previous" ]; then
    previous=$text
    say -r 175 -- "$text" &
  fi
  sleep 0.5
done

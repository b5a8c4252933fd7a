#!/bin/sh
# A sample port's setup for bench/window.sh: a step line every half second and compiler-like
# output between them, for half a minute, so that the work screen's bar moves throughout.
i=1
while [ $i -le 60 ]; do
  printf '[%d/60] Compiling part %d of the port\n' "$i" "$i"
  for f in a b c; do
    printf '  cc -O2 -c src/part%d/%s.c -o build/part%d/%s.o\n' "$i" "$f" "$i" "$f"
    sleep 0.12
  done
  i=$((i + 1))
done
echo "Setup stopped: this sample only prints"
exit 1

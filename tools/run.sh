#!/usr/bin/env bash
# What `make run` starts: kelo-phone with the phone in build/<preset>/run-device.
# On a desktop it opens the phone's window with the camera in it. Without a
# display it runs a short scripted visit headless and says where its screenshots are.
set -euo pipefail
build=${1:-build/default}
phone="$build/simulator/kelo-phone"
device="$build/run-device"
if [ ! -x "$phone" ]; then
  echo "kelo-phone is not built in $build." >&2
  exit 1
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$phone" --device "$device"
fi
script="$build/simulator/scripts/headless-visit.txt"
echo "No display here: running a short camera visit headless on the virtual clock ($script)."
"$phone" --device "$device" --headless --script "$script"
echo "Screenshots: the preview in $build/simulator/scripts/headless-visit.png, the picture's review page in $build/simulator/scripts/headless-review.png"

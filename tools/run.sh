#!/usr/bin/env bash
# What `make run` starts. The phone simulator is not built yet; until it is, this
# boots a phone in build/run-device and shows what the platform and the camera's
# settings store can show so far.
set -euo pipefail
build=${1:-build/default}
if [ -x "$build/simulator/kelo-phone" ]; then
  exec "$build/simulator/kelo-phone" "${@:2}"
fi
if [ -x "$build/tools/kelo-demo" ]; then
  echo "kelo-phone does not exist yet. Running kelo-demo: it boots a phone in $build/run-device,"
  echo "loads the camera library, and prints the camera settings read from the phone's registry."
  exec "$build/tools/kelo-demo" "$build/run-device"
fi
echo "Nothing to run yet: the build has neither kelo-phone nor kelo-demo." >&2
exit 1

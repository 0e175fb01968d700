#!/usr/bin/env bash
# Starts the local cloud service with the demo tenant (kept in the user's data folder
# between runs), then Kavoro against it; stops the service when the program ends.
set -euo pipefail
build=$1; shift || true
data=${KAVORO_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/kavoro/service}
port=${KAVORO_LOCAL_PORT:-8765}
mkdir -p "$data"
log=$(mktemp)
"$build/service/kavoro-service" --data "$data" --listen "127.0.0.1:$port" >"$log" 2>&1 &
svc=$!
trap 'kill $svc 2>/dev/null; wait $svc 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 1 100); do
  grep -q "listening on" "$log" && break
  if ! kill -0 $svc 2>/dev/null; then cat "$log"; echo "The local service did not start." >&2; exit 1; fi
  sleep 0.1
done
cat "$log"
# The demo tenant made by the service on its first start (its passwords are printed by the
# service only then; they stay valid until someone changes them in the program).
echo
echo "Demo sign-in: customer code DEMO, user jdupont, password Dupont-2024"
echo "  (also mmartin / Martin-2024; super user SU\\admin / Admin-2024)"
echo
export KAVORO_LOCAL_PORT=$port
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting Kavoro inside a virtual X server (xvfb-run)."
  xvfb-run -a "$build/src/app/kavoro" Env=Local "$@"
else
  "$build/src/app/kavoro" Env=Local "$@"
fi

# Starts a private Docker Engine for the tests when none is reachable, and stops it again.
# Source this file, then call engine_start; engine_stop runs from the caller's EXIT trap.

engine_reachable() {
  docker version >/dev/null 2>&1
}

engine_start() {
  if [ -n "${DOCKER_HOST:-}" ] && engine_reachable; then return 0; fi
  if [ -z "${DOCKER_HOST:-}" ] && [ -S /var/run/docker.sock ] && engine_reachable; then return 0; fi
  if [ "$(id -u)" -ne 0 ] || ! command -v dockerd >/dev/null 2>&1; then
    echo "engine: no Docker Engine reachable and none can be started (needs root and dockerd)" >&2
    return 1
  fi
  ENGINE_DIR=$(mktemp -d /tmp/tarvimedic-engine.XXXXXX)
  export DOCKER_HOST="unix://$ENGINE_DIR/docker.sock"
  dockerd --storage-driver=vfs --iptables=false --ip6tables=false --bridge=none \
    --data-root "$ENGINE_DIR/data" --exec-root "$ENGINE_DIR/exec" \
    --pidfile "$ENGINE_DIR/docker.pid" -H "$DOCKER_HOST" >"$ENGINE_DIR/dockerd.log" 2>&1 &
  ENGINE_PID=$!
  for _ in $(seq 1 60); do
    engine_reachable && { echo "engine: started at $DOCKER_HOST"; return 0; }
    kill -0 "$ENGINE_PID" 2>/dev/null || break
    sleep 0.5
  done
  echo "engine: dockerd did not come up; its log:" >&2
  tail -20 "$ENGINE_DIR/dockerd.log" >&2 || true
  engine_stop
  return 1
}

engine_stop() {
  if [ -n "${ENGINE_PID:-}" ]; then
    kill "$ENGINE_PID" 2>/dev/null || true
    for _ in $(seq 1 40); do kill -0 "$ENGINE_PID" 2>/dev/null || break; sleep 0.25; done
    kill -9 "$ENGINE_PID" 2>/dev/null || true
    ENGINE_PID=
  fi
  if [ -n "${ENGINE_DIR:-}" ]; then
    # Containers' vfs layers may hold read-only directories; make them removable first.
    chmod -R u+w "$ENGINE_DIR" 2>/dev/null || true
    rm -rf "$ENGINE_DIR"
    ENGINE_DIR=
  fi
}

# Sourced by the scripts that install or remove system packages. apt_get
# runs apt-get (through $sudo when it is set) waiting up to ten minutes for
# the package manager's locks instead of failing at once while another
# install runs beside it (unattended upgrades, another build's script):
# apt-get waits for dpkg's own lock by DPkg::Lock::Timeout; the locks it
# does not wait for (the package lists' during an update, the downloads')
# are tried again every five seconds, with a word on standard error.
apt_lock_wait=600

apt_get() {
  local said waited=0 status
  said="$(mktemp -t pupil-register-apt.XXXXXX)"
  while :; do
    status=0
    ${sudo:-} apt-get -o DPkg::Lock::Timeout="$apt_lock_wait" "$@" 2>"$said" || status=$?
    if [ "$status" -ne 0 ] && grep -q "Could not get lock" "$said" && [ "$waited" -lt "$apt_lock_wait" ]; then
      [ "$waited" -gt 0 ] || echo "apt-get $1: another program is using the package manager; waiting for it" >&2
      sleep 5
      waited=$((waited + 5))
      continue
    fi
    cat "$said" >&2
    rm -f "$said"
    return "$status"
  done
}

# Runs the script that sources it again in a mount and process namespace of its own, with an
# empty /dev/shm: for the tests and benchmarks that run a JACK server. JACK keeps one registry
# of eight server names for the whole machine in /dev/shm, and a name left by a server that was
# killed stays for good; in a private /dev/shm no run can take another's slot or find its own
# taken. When the script ends, however it ends, the kernel ends every process it started (the
# namespace's first process is gone) and the mount goes with the namespace.
#
# Source it first of all, with the script's arguments: private_shm "$0" "$@". Returns in the
# namespace; exits 77 (skipped) with the cause and the fix where the machine cannot give one.

private_shm() {
    [ "${GLOWMASTERIAN_PRIVATE_SHM:-}" = "$$" ] && return 0
    local script=$1 as_user=()
    shift
    command -v unshare >/dev/null || {
        echo "SKIP: unshare is missing (Debian's util-linux): no private /dev/shm for JACK" >&2
        exit 77
    }
    # Root makes the namespaces itself; anyone else through a user namespace of their own.
    [ "$(id -u)" -eq 0 ] || as_user=(--map-root-user)
    local probe
    if ! probe=$(unshare "${as_user[@]}" --mount --propagation private --pid --fork \
            sh -c 'mount -t tmpfs -o mode=1777 glowmasterian-shm /dev/shm' 2>&1); then
        echo "SKIP: cannot give JACK a private /dev/shm ($(echo "$probe" | head -n1)): run as root," \
            "or allow user namespaces (sysctl kernel.unprivileged_userns_clone=1)" >&2
        exit 77
    fi
    # The shell becomes the namespace's first process; its $$ is then 1, which the check at the
    # top reads to know it has arrived.
    exec unshare "${as_user[@]}" --mount --propagation private --pid --kill-child --mount-proc \
        sh -c 'mount -t tmpfs -o mode=1777 glowmasterian-shm /dev/shm &&
               GLOWMASTERIAN_PRIVATE_SHM=1 exec bash "$@"' sh "$script" "$@"
}

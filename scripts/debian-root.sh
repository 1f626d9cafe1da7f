#!/usr/bin/env bash
# Minimal Debian roots for the tests: made with debootstrap from the Debian archive that apt
# already uses on this machine, and entered with chroot in a private mount namespace, so that
# the mounts made for a run (proc, dev, the checkout) vanish with its last process, however
# the run ends. Sourced by the scripts that use it:
#
#     debian_root_make SUITE DIR [PACKAGE ...]   makes DIR, or reuses it if an earlier call made
#                                                it completely, and installs the packages inside
#     debian_root_run DIR [--bind SRC DST] ... -- COMMAND ...
#                                                runs COMMAND as root inside DIR; each --bind
#                                                shows the host's SRC at DST inside
#
# Both need root rights, debootstrap, unshare and mount; without them they say so and fail.

# The first URI of the Debian archive that apt reads the packages of this system's release
# from, and the one of its security archive, if any.
debian_root_archive() {
    local codename kind=${1:-main}
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(ORIGIN)' 2>/dev/null |
        awk -v c="$codename" -v kind="$kind" '
            $3 != "Debian" { next }
            kind == "main" && $2 == c { print $1; exit }
            kind == "security" && $2 == c "-security" { print $1; exit }'
}

debian_root_fail() {
    echo "Debian root: $*" >&2
    return 1
}

debian_root_check_host() {
    [[ $(id -u) -eq 0 ]] || debian_root_fail "needs root rights (debootstrap, chroot and mount)" || return
    command -v debootstrap >/dev/null || debian_root_fail "debootstrap is not installed" || return
    command -v unshare >/dev/null || debian_root_fail "unshare is not installed" || return
    unshare --mount --propagation private true 2>/dev/null ||
        debian_root_fail "this machine lets no private mount namespace be made (unshare --mount)"
}

# True while something is mounted at or below DIR: such a folder is never removed.
debian_root_has_mounts() {
    local dir
    dir=$(realpath -m "$1")
    awk -v d="$dir" '$5 == d || index($5, d "/") == 1 { found = 1 } END { exit !found }' \
        /proc/self/mountinfo
}

debian_root_make() {
    local suite=$1 dir=$2
    shift 2
    local packages=("$@")
    debian_root_check_host || return
    local stamp=$dir/.labcore-root
    if [[ ! -f $stamp || $(head -n 1 "$stamp") != "$suite" ]]; then
        if [[ -e $dir ]]; then
            debian_root_has_mounts "$dir" && debian_root_fail "$dir has mounts; not removing it" && return 1
            echo "Debian root: $dir is incomplete or of another release; making it anew"
            rm -rf "$dir"
        fi
        local archive security
        archive=$(debian_root_archive main)
        [[ -n $archive ]] || debian_root_fail "apt names no Debian archive here (apt-get update first?)" || return
        security=$(debian_root_archive security)
        echo "Debian root: debootstrap $suite into $dir"
        mkdir -p "$dir"
        # debootstrap mounts proc and sys inside while it works: in a namespace of its own
        # they go with it, also when it is killed half-way.
        debian_root_unshare debootstrap --variant=minbase "$suite" "$dir" "$archive" \
            >"$dir.debootstrap.log" 2>&1 ||
            { tail -n 20 "$dir.debootstrap.log" >&2; debian_root_fail "debootstrap $suite failed"; return 1; }
        {
            echo "deb $archive $suite main"
            echo "deb $archive $suite-updates main"
            [[ -n $security ]] && echo "deb $security $suite-security main"
        } >"$dir/etc/apt/sources.list"
        rm -f "$dir.debootstrap.log"
        echo "$suite" >"$stamp"
    fi
    # The packages asked for are installed once; the stamp lists what is there.
    local missing=() p
    for p in "${packages[@]}"; do
        grep -qx "$p" <(tail -n +2 "$stamp") || missing+=("$p")
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0
    echo "Debian root: installing ${missing[*]} in $dir"
    # An install that an earlier run broke off is finished first.
    debian_root_run "$dir" -- sh -c 'export DEBIAN_FRONTEND=noninteractive &&
        dpkg --configure -a && apt-get update -qq &&
        apt-get install -y -qq --no-install-recommends "$@" >/dev/null' \
        sh "${missing[@]}" || debian_root_fail "installing packages in $dir failed" || return
    printf '%s\n' "${missing[@]}" >>"$stamp"
}

debian_root_run() {
    local dir binds=()
    dir=$(realpath "$1")
    shift
    while [[ ${1:-} == --bind ]]; do
        binds+=("$(realpath "$2")" "$3")
        shift 3
    done
    [[ ${1:-} == -- ]] && shift
    debian_root_check_host || return
    cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
    local script='
        set -e
        dir=$1; shift
        mount -t proc proc "$dir/proc"
        mount --rbind /dev "$dir/dev"
        while [ "$1" != -- ]; do
            mkdir -p "$dir$2"
            mount --bind "$1" "$dir$2"
            shift 2
        done
        shift
        exec chroot "$dir" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
            LANG=C.UTF-8 TERM=dumb "$@"'
    debian_root_unshare sh -c "$script" sh "$dir" "${binds[@]}" -- "$@"
}

# Runs COMMAND in a mount namespace and process tree of its own: when unshare ends, however it
# ends, every process inside is killed, and with the last one its mounts go. An interrupt or
# SIGTERM of the calling script ends it too: by SIGKILL, as unshare ignores both while it waits
# for its child, and so does the first process of a namespace.
debian_root_unshare() {
    unshare --mount --propagation private --pid --fork --kill-child "$@" &
    local child=$! status=0 saved
    saved=$(trap -p INT TERM)
    trap 'kill -KILL "$child" 2>/dev/null; wait "$child" 2>/dev/null; exit 130' INT
    trap 'kill -KILL "$child" 2>/dev/null; wait "$child" 2>/dev/null; exit 143' TERM
    wait "$child" || status=$?
    trap - INT TERM
    eval "$saved"
    return "$status"
}

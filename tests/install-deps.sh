#!/bin/sh
# Installs with apt-get the packages listed in tests/packages, and any named as arguments.
# Usage: tests/install-deps.sh [PACKAGE...]   (as root, or through sudo)
set -eu
list=$(dirname "$0")/packages
packages=$(sed -e 's/#.*//' "$list" | tr -s ' \t\n' ' ')
sudo_cmd=
[ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -qq || true  # stale lists still serve an install
# shellcheck disable=SC2086  # one word per package
$sudo_cmd apt-get install -y -qq --no-install-recommends $packages "$@"

#!/usr/bin/env bash
# usage: scripts/fresh-root --then tests/package/in-fresh-root.sh
# The package on the fresh Debian 12 machine of scripts/fresh-root, after the README's two
# commands there, as its user (who has sudo), from the clone's top: made there by
# scripts/package, then installed with apt, run as a new player and purged by
# tests/package/installed.sh. That apt alone brings every dependency is shown before the
# README's commands, on the still clean root (--first tests/package/installed.sh).
set -euo pipefail
scripts/package
debs=(build-package/cabinet_*_*.deb)
sudo bash tests/package/installed.sh "${debs[0]}"

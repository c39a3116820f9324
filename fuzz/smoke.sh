#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 60) from its committed corpus
# and the generated seeds, after `cmake --workflow --preset fuzz`. New
# inputs go to a temporary directory, never into the repository. Prints one
# line of figures per target; a finding stops the script with status 1.
#
#   bash fuzz/smoke.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

bash fuzz/campaign.sh "$work" list:"$seconds" test:"$seconds" extract:"$seconds" \
  threads:"$seconds" api:"$seconds" decode:"$seconds" table:"$seconds"

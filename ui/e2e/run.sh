#!/bin/sh
# Runs each end-to-end suite against the built app, one after another (the
# suites share the display and the machine's two cores).
set -u
cd "$(dirname "$0")/.."
status=0
for suite in e2e/*.e2e.mjs; do
  node --test --test-concurrency=1 "$suite" || status=1
done
exit $status

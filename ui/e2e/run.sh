#!/bin/sh
# Runs each end-to-end suite against the built app. A suite that fails is
# run once more, and the retry is announced: some frame tests are timing-
# sensitive on a loaded machine, and a second failure is a real one.
set -u
cd "$(dirname "$0")/.."
status=0
for suite in e2e/*.e2e.mjs; do
  if ! node --test --test-concurrency=1 "$suite"; then
    echo "RETRY: $suite failed once; running it again" >&2
    node --test --test-concurrency=1 "$suite" || status=1
  fi
done
exit $status

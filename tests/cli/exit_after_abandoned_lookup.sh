#!/usr/bin/env bash
# `tarvik-cli ping` to a name whose DNS server never answers: the command gives the lookup up,
# prints its summary, and must exit at once, not when the abandoned resolver call ends.
# Runs in a network namespace of its own whose only route leads into a veth pair that ends in
# the same namespace: nothing there answers for the resolver's address, so its queries are sent
# and never answered.
#   exit_after_abandoned_lookup.sh TARVIK_CLI
set -euo pipefail
cli=$1
ns=t18-dns-$$
cleanup() {
    ip netns del "$ns" 2>/dev/null || true
    rm -rf "/etc/netns/$ns"
}
trap cleanup EXIT
ip netns add "$ns"
ip -n "$ns" link set lo up
ip -n "$ns" link add void type veth peer name void-end
ip -n "$ns" addr add 10.98.0.1/24 dev void
ip -n "$ns" link set void up
ip -n "$ns" link set void-end up
ip -n "$ns" route add default dev void
mkdir -p "/etc/netns/$ns"
# Each try waits 5 s and there are three: the resolver call lasts 15 s unless it is left behind.
printf 'nameserver 10.98.0.53\noptions timeout:5 attempts:3\n' >"/etc/netns/$ns/resolv.conf"

stamp() { while IFS= read -r line; do printf '%s %s\n' "$(date +%s.%N)" "$line"; done; }
log=$(mktemp)
start=$(date +%s.%N)
ip netns exec "$ns" env HOME="$(mktemp -d)" timeout 40 "$cli" ping never-answers.example \
    --count 2 2>&1 | stamp >"$log" || true
end=$(date +%s.%N)
cat "$log"
last=$(tail -n 1 "$log" | cut -d' ' -f1)
awk -v s="$start" -v l="$last" -v e="$end" 'BEGIN {
    printf "summary at %.1f s, exit at %.1f s\n", l - s, e - s
    if (e - l > 1.0) { print "FAIL: the command waited for the abandoned lookup"; exit 1 }
    if (e - s > 14) { print "FAIL: the command took the resolver'"'"'s whole time"; exit 1 }
}'

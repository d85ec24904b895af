# Sourced, not run: brings up the loopback interface of a fresh network
# namespace with multicast routed to it, and tells the tests they may send
# multicast there. scripts/netns.sh and scripts/test-case.sh source it inside
# the namespace they made. One ip process for both steps: every test case pays
# for each process started here.
ip -batch - <<'END'
link set lo up multicast on
route add 224.0.0.0/4 dev lo
END
export BROLIX_IN_NETNS=1

"""What the Python peers measure of their own process besides the clock."""


def peak_kb():
    """The process's peak resident memory (VmHWM) in KB. Not getrusage's ru_maxrss: that one
    carries over the resident size of the parent at the fork, so a peer started by a larger
    benchmark process would show the benchmark's size."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0

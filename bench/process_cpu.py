#!/usr/bin/env python3
"""Prints the steady clock and, for each PID given, the process's CPU time, all in ns, on one line:
"NOW CPU1 CPU2 ...". The CPU time is the kernel's own sum of the run time of all the process's
threads, ended ones included (its process CPU clock), exact where /proc/PID/stat counts 10 ms ticks.
Usage: process_cpu.py PID..."""
import sys
import time


def process_clock(pid):
    # The clock id Linux gives a process's CPU clock (what clock_getcpuclockid returns): scheduler
    # time, the pid in the high bits.
    return (~pid << 3) | 2


def main():
    now = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    print(" ".join([str(now)] + [str(time.clock_gettime_ns(process_clock(int(p)))) for p in sys.argv[1:]]))


if __name__ == "__main__":
    main()

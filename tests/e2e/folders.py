"""Folders that one run of the suite keeps to itself. Runs side by side (scripts/test.sh starts
several) would otherwise write over each other's kit, sessions and Wine prefix: each run takes the
first of a folder's places that no running run holds, so runs one after another keep using the
same folder, and a second run at once gets one of its own."""
import fcntl
import itertools
import os


def claim_folder(path):
    """(folder, lock): path itself, else path.2, path.3, ..., the first that no running run holds,
    made when missing. It is held until lock is closed or the process ends."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    for place in itertools.count(1):
        folder = path if place == 1 else f"{path}.{place}"
        lock = open(folder + ".lock", "w")
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            lock.close()
            continue
        os.makedirs(folder, exist_ok=True)
        return folder, lock

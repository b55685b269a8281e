"""The journal: one JSON object a line for every exchange of the server."""

import collections
import json
import threading
import time


class Journal:
    """Appends events to a file (optional) and keeps the latest in memory."""

    def __init__(self, path=None, keep=20000):
        self._lock = threading.Lock()
        self._changed = threading.Condition(self._lock)
        self._entries = collections.deque(maxlen=keep)
        self._seq = 0
        self._file = open(path, "a", encoding="utf-8") if path else None

    def write(self, event, **fields):
        with self._lock:
            self._seq += 1
            entry = {"seq": self._seq, "time": round(time.time(), 3), "event": event}
            entry.update(fields)
            self._entries.append(entry)
            if self._file:
                self._file.write(json.dumps(entry, ensure_ascii=False) + "\n")
                self._file.flush()
            self._changed.notify_all()
        return entry

    def since(self, seq=0):
        """Entries with a sequence number above seq, oldest first."""
        with self._lock:
            return [e for e in self._entries if e["seq"] > seq]

    def wait_for(self, predicate, timeout):
        """The first entry that satisfies predicate, waiting up to timeout seconds."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for entry in self._entries:
                    if predicate(entry):
                        return entry
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self._changed.wait(remaining)

    def close(self):
        with self._lock:
            if self._file:
                self._file.close()
                self._file = None

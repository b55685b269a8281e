"""A server per test on free ports, and the steps most tests share."""

import base64
import os
import tempfile
import time
import unittest

from refcloud.server import CloudServer, Config, Limits, Timeouts

from . import client

ACCOUNTS = {"acme": "secret", "a&b=c": "key&=", "用户": "密钥"}
PACKAGE = b"PK\x03\x04 not a real archive: the server never opens it"


class CloudTestCase(unittest.TestCase):
    limits = Limits(message_bytes=4096, token_bytes=256, reply_bytes=65536,
                    upload_bytes=65536, label_bytes=65536)

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.package_path = os.path.join(self.tmp.name, "shipping.zip")
        with open(self.package_path, "wb") as f:
            f.write(PACKAGE)
        config = Config(address_port=0, http_port=0, admin_port=0, accounts=dict(ACCOUNTS),
                        journal_path=os.path.join(self.tmp.name, "journal.jsonl"),
                        limits=self.limits, timeouts=Timeouts(session_idle=30, channel_accept=10,
                                                              token=5, reply=10, http=5))
        self.cloud = CloudServer(config).start()
        self.addCleanup(self.cloud.stop)
        self.sockets = []
        self.addCleanup(lambda: [s.close() for s in self.sockets])

    def connect(self, port=None):
        sock = client.NulSocket(port or self.cloud.address_port)
        self.sockets.append(sock)
        return sock

    def login(self, printers=(("LPT", "LPT1", "label printer"),)):
        service = self.connect()
        service.send(client.login_message("acme", "secret", printers))
        self.assertEqual(service.receive()["ret"], 0)
        return service

    def admin(self, method, path, value=None):
        return client.admin(self.cloud.admin_port, method, path, value)

    def submit(self, **order):
        order.setdefault("printer", "LPT1")
        order.setdefault("label_file", self.package_path)
        status, job = self.admin("POST", "/jobs", order)
        self.assertEqual(status, 200, job)
        return job

    def open_channel(self, notification):
        """Connects the job's data channel and receives the command."""
        channel = self.connect(notification["port"])
        channel.send({"token": notification["token"]})
        return channel, channel.receive()

    def upload_page(self, label_id, page, **fields):
        body = client.upload_body(page, label_id=label_id.encode(), **fields)
        status, answer = client.upload(self.cloud.http_port, b"acme", client.key_of("secret"),
                                       body)
        return status, answer

    def wait_event(self, predicate, timeout=client.TIMEOUT):
        entry = self.cloud.journal.wait_for(predicate, timeout)
        self.assertIsNotNone(entry, "no such journal entry")
        return entry

    def wait_count(self, name, count, timeout=client.TIMEOUT):
        """The entries of an event once there are at least count of them."""
        deadline = time.monotonic() + timeout
        while True:
            entries = self.events(name)
            if len(entries) >= count:
                return entries
            last = self.cloud.journal.since()[-1]["seq"]
            remaining = deadline - time.monotonic()
            self.assertGreater(remaining, 0, f"fewer than {count} {name} entries")
            self.cloud.journal.wait_for(lambda e: e["seq"] > last, remaining)

    def events(self, name):
        return [e for e in self.cloud.journal.since() if e["event"] == name]

    @staticmethod
    def label_of(command):
        return base64.b64decode(command["label"], validate=True)

"""A print job from submission over the data channel and uploads to the reply."""

import json
import unittest

from .harness import PACKAGE, CloudTestCase


def reply_for(pages):
    items = [{"index": i, "ret": 0, "msg": "打印成功"} for i in range(pages)]
    return {"ret": 0, "msg": f"共打印{pages}条记录，成功{pages}，失败0", "data": items}


class Job(CloudTestCase):
    def test_job_from_submission_to_reply(self):
        service = self.login()
        records = [{"name": "甲"}, {"name": "乙"}]
        job = self.submit(data=records, copies=2, interval=0, dataid="D7", mode=1, unique=1)
        notification = service.receive()
        self.assertEqual(set(notification), {"ret", "port", "token"})
        self.assertEqual(notification["ret"], 100)
        self.assertEqual(notification["port"], job["port"])

        # A wrong token is turned away; the channel still waits for the right one.
        stranger = self.connect(notification["port"])
        stranger.send({"token": notification["token"] + "x"})
        self.assertTrue(stranger.closed_by_peer())

        channel, command = self.open_channel(notification)
        self.assertEqual(self.label_of(command), PACKAGE)
        del command["label"]
        self.assertEqual(command, {"id": command["id"], "name": "shipping", "printer": "LPT1",
                                   "default": 0, "unique": 1, "copies": 2, "data": records,
                                   "interval": 0, "dataid": "D7", "mode": 1})

        for page in records:
            status, answer = self.upload_page(command["id"], json.dumps(page).encode(),
                                              copies=b"2", unique=b"1", data_id=b"D7",
                                              mode=b"1")
            self.assertEqual(json.loads(answer)["data"], page)
            self.assertEqual(self.events("upload")[-1]["mismatches"], [])
        channel.send(reply_for(2))

        status, view = self.admin("GET", f"/jobs/{job['job']}?wait=10")
        self.assertEqual((view["state"], view["uploads"], view["reply_problems"]),
                         ("replied", 2, []))
        self.assertEqual(view["reply"], reply_for(2))
        order = [(e["event"], e.get("ok")) for e in self.cloud.journal.since()
                 if e.get("job") == job["job"]]
        self.assertEqual(order, [("job", None), ("send", None), ("channel_connect", None),
                                 ("token", False), ("channel_connect", None), ("token", True),
                                 ("command", None), ("upload", None), ("upload", None),
                                 ("reply", None)])
        # The journal file holds the same entries, one object a line.
        with open(self.cloud.config.journal_path, encoding="utf-8") as f:
            lines = [json.loads(line) for line in f]
        self.assertEqual(lines, self.cloud.journal.since())

    def test_reply_checks(self):
        good = reply_for(2)
        cases = [
            ("good", good, 0),
            ("items out of order", dict(good, data=good["data"][::-1]), 2),
            ("ret as text", dict(good, ret="0"), 1),
            ("no data", {"ret": 0, "msg": "x"}, 1),
            ("item without msg", dict(good, data=[{"index": 0, "ret": 0}]), 1),
            ("not an object", [good], 1),
        ]
        service = self.login()
        for name, reply, problems in cases:
            with self.subTest(name):
                job = self.submit()
                channel, _ = self.open_channel(service.receive())
                channel.send(reply)
                status, view = self.admin("GET", f"/jobs/{job['job']}?wait=10")
                self.assertEqual(view["state"], "replied")
                self.assertEqual(len(view["reply_problems"]), problems, view["reply_problems"])

    def test_channel_endings(self):
        service = self.login()
        cases = [
            ("closed without a reply", b"", "closed"),
            ("reply without its NUL", b'{"ret":0', "closed"),
            ("reply not JSON", b"{ret:0}\0", "replied"),
            ("reply over the limit", b" " * (self.limits.reply_bytes + 1), "failed"),
        ]
        for name, sent, state in cases:
            with self.subTest(name):
                job = self.submit()
                channel, _ = self.open_channel(service.receive())
                channel.send_raw(sent)
                channel.sock.shutdown(1)
                status, view = self.admin("GET", f"/jobs/{job['job']}?wait=10")
                self.assertEqual(view["state"], state)

    def test_token_faults(self):
        service = self.login()
        job = self.submit()
        notification = service.receive()
        cases = [
            ("not JSON", b"token\0"),
            ("extra member", json.dumps({"token": notification["token"], "x": 1}).encode()
             + b"\0"),
            ("over the limit", b'{"token":"' + b"a" * self.limits.token_bytes),
        ]
        for name, sent in cases:
            with self.subTest(name):
                channel = self.connect(notification["port"])
                channel.send_raw(sent)
                self.assertTrue(channel.closed_by_peer())
        channel, command = self.open_channel(notification)
        self.assertEqual(command["printer"], "LPT1")
        self.wait_event(lambda e: e["event"] == "command" and e["job"] == job["job"])
        # One channel per job: once the token is taken the port is closed.
        with self.assertRaises(ConnectionRefusedError):
            self.connect(notification["port"])

    def test_submissions(self):
        self.login(printers=(("COM", "COM1", "serial"),))
        status, answer = self.admin("POST", "/jobs", {"printer": "LPT1",
                                                      "label_file": self.package_path})
        self.assertEqual(status, 409)
        cases = [
            ("unknown member", {"printer": "COM1", "label_file": self.package_path, "x": 1}),
            ("no package", {"printer": "COM1"}),
            ("package missing", {"printer": "COM1", "label_file": self.package_path + "x"}),
            ("package not Base64", {"printer": "COM1", "label_base64": "%%"}),
            ("printer not a string", {"printer": 1, "label_file": self.package_path}),
            ("not an object", []),
        ]
        for name, order in cases:
            with self.subTest(name):
                status, answer = self.admin("POST", "/jobs", order)
                self.assertEqual(status, 400)
                self.assertIn("error", answer)

    def test_members_can_be_set_and_omitted(self):
        service = self.login()
        # Wrong types and missing members reach the service as asked.
        self.submit(set={"copies": "2", "extra": None}, omit=["label", "name"])
        channel, command = self.open_channel(service.receive())
        self.assertEqual(sorted(command), ["copies", "data", "default", "extra", "id",
                                           "printer", "unique"])
        self.assertEqual(command["copies"], "2")


if __name__ == "__main__":
    unittest.main()

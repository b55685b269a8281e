"""Each misbehaviour switch, set through the admin endpoint."""

import http.client
import json
import unittest

from . import client
from .harness import CloudTestCase


class Switches(CloudTestCase):
    def switch(self, **changes):
        status, answer = self.admin("POST", "/switches", changes)
        self.assertEqual(status, 200, answer)

    def test_close_after_login(self):
        self.switch(close_after_login=True)
        service = self.connect()
        service.send(client.login_message("acme", "secret"))
        self.assertEqual(service.receive()["ret"], 0)
        self.assertTrue(service.closed_by_peer())

    def test_upload_faults(self):
        service = self.login()
        job = self.submit(id="L1")
        self.open_channel(service.receive())
        cases = [
            # switches, pages uploaded, expected (status, JSON answer or None) per page
            ({"upload_ret": 42}, 1, [(200, {"ret": 42, "msg": "上传被拒绝"})]),
            ({"upload_status": 500}, 1, [(500, None)]),
            ({"upload_malformed": True}, 1, [(200, None)]),
            ({"upload_ret": 9, "upload_fault_pages": [4]}, 2,
             [(200, {"ret": 0, "msg": "成功", "data": {"p": 3}}),
              (200, {"ret": 9, "msg": "上传被拒绝"})]),
        ]
        off = {"upload_ret": 0, "upload_status": 0, "upload_malformed": False,
               "upload_close": False, "upload_drop": False, "upload_fault_pages": []}
        for changes, pages, expected in cases:
            with self.subTest(changes):
                self.switch(**dict(off, **changes))
                for want_status, want in expected:
                    status, answer = self.upload_page("L1", b'{"p":3}')
                    self.assertEqual(status, want_status)
                    if want is None:
                        with self.assertRaises(ValueError):
                            json.loads(answer)
                    else:
                        self.assertEqual(json.loads(answer), want)
        self.assertEqual(self.cloud.job(job["job"]).uploads, 5)

    def test_uploads_over_one_kept_connection_and_its_endings(self):
        service = self.login()
        self.submit(id="L1")
        self.open_channel(service.receive())
        target = client.signed_target(b"acme", client.key_of("secret"), client.upload_body(b"{}"))
        cases = [
            # switches, then per upload on the connection: answered, connection closed after it
            ({}, [(True, False), (True, False), (True, False)]),
            ({"upload_close": True, "upload_fault_pages": [4]}, [(True, False), (True, True)]),
            ({"upload_close": False, "upload_drop": True, "upload_fault_pages": [6]},
             [(True, False), (False, True)]),
        ]
        for changes, uploads in cases:
            with self.subTest(changes):
                self.switch(**changes)
                connection = http.client.HTTPConnection("127.0.0.1", self.cloud.http_port,
                                                        timeout=client.TIMEOUT)
                self.addCleanup(connection.close)
                for answered, closed in uploads:
                    connection.request("POST", target.decode(), client.upload_body(b"{}"),
                                       {"Content-Type": "multipart/form-data; boundary="
                                        + client.BOUNDARY.decode()})
                    if answered:
                        response = connection.getresponse()
                        self.assertEqual(json.loads(response.read())["ret"], 0)
                    else:
                        with self.assertRaises(http.client.RemoteDisconnected):
                            connection.getresponse()
                    if closed and answered:
                        self.assertEqual(connection.sock.recv(1), b"")
                entries = self.events("upload")[-len(uploads):]
                # One connection carried them all, and each was taken once.
                self.assertEqual(len({e["connection"] for e in entries}), 1)
                self.assertEqual(len(self.events("upload")), entries[-1]["page"] + 1)
                self.assertEqual(entries[-1]["response"] is None, not uploads[-1][0])

    def test_command_sent_slowly_arrives_whole(self):
        self.switch(command_delay_ms=5, command_chunk_bytes=64)
        service = self.login()
        records = [{"n": i} for i in range(20)]
        job = self.submit(data=records)
        _, command = self.open_channel(service.receive())
        self.assertEqual(command["data"], records)
        entry = self.wait_event(lambda e: e["event"] == "command" and e["job"] == job["job"])
        self.assertGreater(entry["chunks"], 1)
        self.assertEqual(entry["chunks"], -(-(entry["bytes"] + 1) // 64))

    def test_command_never_sent(self):
        self.cloud.config.timeouts.reply = 0.3
        self.switch(command_never=True)
        service = self.login()
        job = self.submit()
        channel = self.connect(service.receive()["port"])
        channel.send({"token": self.cloud.job(job["job"]).token})
        self.assertTrue(channel.closed_by_peer())
        status, view = self.admin("GET", f"/jobs/{job['job']}?wait=10")
        self.assertEqual(view["state"], "timeout")
        self.assertEqual(self.events("command"), [])

    def test_two_notifications_in_one_packet(self):
        self.switch(coalesce_notifications=True)
        service = self.login()
        first = self.submit()
        second = self.submit()
        notes = [service.receive(), service.receive()]
        self.assertEqual([n["port"] for n in notes], [first["port"], second["port"]])
        self.assertEqual(len(service.reads), 2)  # the login answer, then both notifications
        sent = self.events("send")[-1]
        self.assertEqual((sent["coalesced"], sent["jobs"]), (True, [first["job"], second["job"]]))

    def test_bad_switches_change_nothing(self):
        cases = [{"no_such_switch": True}, {"close_after_login": 1}, {"upload_ret": "5"},
                 {"upload_status": 999}, {"command_chunk_bytes": 0},
                 {"upload_fault_pages": [1.5]}, {"upload_ret": 5, "command_never": "yes"}]
        for changes in cases:
            with self.subTest(changes):
                status, answer = self.admin("POST", "/switches", changes)
                self.assertEqual(status, 400)
        status, switches = self.admin("GET", "/switches")
        self.assertEqual((switches["upload_ret"], switches["command_never"]), (0, False))


if __name__ == "__main__":
    unittest.main()

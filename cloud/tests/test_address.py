"""The address server: login checks, heartbeats, framing and bounds."""

import json
import unittest

from . import client
from .harness import CloudTestCase


def good_login():
    return client.login_message("acme", "secret", (("LPT", "LPT1", "front"),
                                                   ("LOCAL", "办公室", "back")))


def changed(change):
    message = good_login()
    change(message)
    return message


class Login(CloudTestCase):
    def test_good_login_registers_printers_and_takes_heartbeats(self):
        service = self.connect()
        # Login and first heartbeat in one packet are both handled, in order.
        service.send_raw(json.dumps(good_login()).encode() + b"\0"
                         + b'{"type": 100}\0{"type":\n 100}')
        self.assertEqual(service.receive(), {"ret": 0, "msg": "登录成功"})
        service.send_raw(b"\0")  # completes the second heartbeat
        self.wait_count("heartbeat", 2)
        status, sessions = self.admin("GET", "/sessions")
        self.assertEqual(sessions[0]["printers"], ["LPT1", "办公室"])
        self.assertTrue(self.events("login")[0]["ok"])

    def test_bad_logins_are_answered_and_dropped(self):
        def drop(name):
            return lambda m: m.pop(name)

        def put(name, value):
            return lambda m: m.__setitem__(name, value)

        def put_printer(name, value):
            return lambda m: m["printers"][0].__setitem__(name, value)

        cases = [(f"{name} missing", changed(drop(name)))
                 for name in ("type", "id", "name", "account", "password", "printers")]
        cases += [
            ("type as text", changed(put("type", "200"))),
            ("type with a fraction", changed(put("type", 200.0))),
            ("type 100", changed(put("type", 100))),
            ("id a number", changed(put("id", 5))),
            ("name null", changed(put("name", None))),
            ("account an array", changed(put("account", []))),
            ("password true", changed(put("password", True))),
            ("printers an object", changed(put("printers", {}))),
            ("extra member", changed(put("extra", 1))),
            ("printer type lower case", changed(put_printer("type", "lpt"))),
            ("printer type unknown", changed(put_printer("type", "NET"))),
            ("printer desc missing", changed(lambda m: m["printers"][0].pop("desc"))),
            ("printer not an object", changed(lambda m: m["printers"].append("LPT2"))),
            ("unknown account", changed(put("account", "nobody"))),
            ("wrong password", client.login_message("acme", "Secret")),
            ("lower-case digest", changed(lambda m: m.__setitem__("password",
                                                                  m["password"].lower()))),
            ("heartbeat first", {"type": 100}),
            ("array", [good_login()]),
        ]
        raw_cases = [("not JSON", b"{type: 200}\0"), ("empty message", b"\0"),
                     ("NaN", b'{"type": NaN}\0'), ("broken UTF-8", b'{"id": "\xff"}\0'),
                     ("nested deeper than the parser goes", b"[" * 4000 + b"\0")]
        cases += [(name, raw) for name, raw in raw_cases]
        for name, message in cases:
            with self.subTest(name):
                service = self.connect()
                if isinstance(message, bytes):
                    service.send_raw(message)
                else:
                    service.send(message)
                answer = service.receive()
                self.assertNotEqual(answer["ret"], 0)
                self.assertIsInstance(answer["msg"], str)
                self.assertTrue(service.closed_by_peer())
        status, sessions = self.admin("GET", "/sessions")
        self.assertEqual(sessions, [])

    def test_unexpected_message_after_login_drops(self):
        service = self.login()
        service.send({"type": 300})
        self.assertNotEqual(service.receive()["ret"], 0)
        self.assertTrue(service.closed_by_peer())
        # Its printers are gone with it.
        status, answer = self.admin("POST", "/jobs", {"printer": "LPT1",
                                                      "label_file": self.package_path})
        self.assertEqual(status, 409)

    def test_message_without_nul_is_bounded(self):
        service = self.connect()
        service.send_raw(b"{" + b" " * self.limits.message_bytes)
        self.assertTrue(service.closed_by_peer())
        self.wait_event(lambda e: e["event"] == "disconnect"
                        and e["reason"] == "message too long")


if __name__ == "__main__":
    unittest.main()

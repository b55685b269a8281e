"""A small client of the cloud service, written apart from the server's code."""

import hashlib
import http.client
import json
import socket
import time

TIMEOUT = 10.0


def md5_upper(data):
    return hashlib.md5(data).hexdigest().upper().encode()


def key_of(password):
    return md5_upper(password.encode("utf-8"))


def login_message(account, password, printers=(("LPT", "LPT1", "label printer"),),
                  machine="0f3a2c1e-5b6d-4e7f-8091-a2b3c4d5e6f7", name="Velmorad"):
    return {"type": 200, "id": machine, "name": name, "account": account,
            "password": key_of(password).decode(),
            "printers": [{"type": t, "name": n, "desc": d} for t, n, d in printers]}


class NulSocket:
    """A TCP connection carrying NUL-ended messages."""

    def __init__(self, port, host="127.0.0.1"):
        self.sock = socket.create_connection((host, port), timeout=TIMEOUT)
        self.pending = b""
        self.reads = []  # sizes of the received chunks

    def send_raw(self, data):
        self.sock.sendall(data)

    def send(self, message):
        self.send_raw(json.dumps(message, ensure_ascii=False).encode() + b"\0")

    def receive_raw(self, timeout=TIMEOUT):
        """The bytes of the next message, or None when the peer closed first."""
        deadline = time.monotonic() + timeout
        while b"\0" not in self.pending:
            self.sock.settimeout(max(deadline - time.monotonic(), 0.01))
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.reads.append(len(chunk))
            self.pending += chunk
        message, _, self.pending = self.pending.partition(b"\0")
        return message

    def receive(self, timeout=TIMEOUT):
        raw = self.receive_raw(timeout)
        return None if raw is None else json.loads(raw)

    def closed_by_peer(self, timeout=TIMEOUT):
        """True when the peer closes without sending another message."""
        return self.receive_raw(timeout) is None

    def close(self):
        self.sock.close()


def post(port, target, body, content_type, extra=b""):
    """POSTs raw bytes; target holds the path and the raw query, sent byte for byte.

    extra: more header lines, each ended by CR LF.
    """
    if isinstance(target, str):
        target = target.encode("latin-1")
    sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
    try:
        sock.sendall(b"POST " + target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     b"Content-Type: " + content_type.encode() + b"\r\n"
                     b"Content-Length: " + str(len(body)).encode() + b"\r\n"
                     b"Connection: close\r\n" + extra + b"\r\n" + body)
        response = http.client.HTTPResponse(sock)
        response.begin()
        return response.status, response.read()
    finally:
        sock.close()


def admin(port, method, path, value=None, timeout=TIMEOUT):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        body = json.dumps(value).encode() if value is not None else None
        connection.request(method, path, body=body)
        response = connection.getresponse()
        return response.status, json.loads(response.read())
    finally:
        connection.close()


# --- the page upload -----------------------------------------------------------

BOUNDARY = b"----------ei4Ij5I5Ef1gL6KM7Ef1ch2ae0ei412345"


def upload_body(page, label_id=b"L1", copies=b"1", primary=b"", data_id=b"", mode=b"0",
                unique=b"0", flow=b"", owner=b"", boundary=BOUNDARY):
    """The multipart body of one page, part by part as the service writes it."""
    def part(name):
        return b"\r\nContent-Disposition: form-data; name=\"" + name + b"\"\r\n\r\n"
    body = b"--" + boundary + part(b"FLabelID") + label_id
    for name, value in ((b"FPrintCount", copies), (b"FOwner", owner), (b"FPrimaryKey", primary),
                        (b"FPrintDataID", data_id), (b"FPrintMode", mode),
                        (b"FUniqueKey", unique)):
        body += b"\r\n--" + boundary + part(name) + value
    body += b"\r\n--" + boundary
    if flow:
        body += part(b"FFlowDataSource") + flow + b"\r\n--" + boundary
    body += (b"\r\nContent-Disposition: form-data; name=\"FPrintData\"; "
             b"filename=\"C:\\1.json\"\r\nContent-Type: application/octet-stream\r\n\r\n")
    return body + page + b"\r\n--" + boundary + b"--\r\n"


def signed_target(account, key, body, nonce=b"abcDEF1234", timestamp=b"1700000000"):
    signature = md5_upper(key + b"access_token" + account + b"method" + b"PrintLabel"
                          + b"nonce" + nonce + b"timestamp" + timestamp + body + key)
    return (b"/DataService.ashx?access_token=" + account + b"&method=PrintLabel&nonce=" + nonce
            + b"&timestamp=" + timestamp + b"&signature=" + signature)


def upload(port, account, key, body, boundary=BOUNDARY, **sign):
    status, answer = post(port, signed_target(account, key, body, **sign), body,
                          "multipart/form-data; boundary=" + boundary.decode())
    return status, answer


def login_form(appid, key, nonce=b"abcDEF1234", timestamp=b"1700000000"):
    signature = md5_upper(key + b"/Login.ashx" + b"appid" + appid + b"nonce" + nonce
                          + b"timestamp" + timestamp + key)
    return (b"appid=" + appid + b"&nonce=" + nonce + b"&timestamp=" + timestamp
            + b"&signature=" + signature)

"""The reference cloud service.

One asyncio loop on its own thread serves the address server and the
per-job data channels; two threaded HTTP servers serve the data interface
with the account test, and the local admin endpoint that submits jobs.
"""

import asyncio
import base64
import dataclasses
import http.server
import itertools
import os
import secrets
import socket
import threading
import urllib.parse

from . import protocol
from .journal import Journal
from .protocol import ProtocolError

# Answers of the address server and the HTTP endpoints.
RET_OK = 0
RET_BAD_REQUEST = 1
RET_UNKNOWN_ACCOUNT = 2
RET_BAD_SIGNATURE = 3
RET_UNKNOWN_LABEL = 4
RET_LOGIN_FAILED = 5
RET_PROTOCOL = 6

MSG_OK = "成功"
MSG_LOGIN_OK = "登录成功"
MSG_BAD_REQUEST = "请求格式不正确"
MSG_UNKNOWN_ACCOUNT = "账号不存在"
MSG_BAD_SIGNATURE = "签名错误"
MSG_UNKNOWN_LABEL = "标签不存在"
MSG_PROTOCOL = "消息格式不正确"
MSG_FAULT = "上传被拒绝"


@dataclasses.dataclass
class Limits:
    message_bytes: int = 1 << 20   # one address-server message
    token_bytes: int = 4096        # the token message of a data channel
    reply_bytes: int = 16 << 20    # the reply of a data channel
    upload_bytes: int = 16 << 20   # one HTTP request body
    admin_bytes: int = 64 << 20    # one admin request body
    label_bytes: int = 32 << 20    # one template package
    sessions: int = 256            # address-server connections at once


@dataclasses.dataclass
class Timeouts:
    session_idle: float = 60.0     # heartbeats come every 10 s
    channel_accept: float = 120.0  # notification to token
    token: float = 30.0            # connection to token
    reply: float = 900.0           # command to reply, all pages included
    http: float = 30.0             # idle HTTP connection


@dataclasses.dataclass
class Switches:
    """Deliberate misbehaviour, for reliability tests; all off by default."""
    close_after_login: bool = False
    upload_ret: int = 0
    upload_status: int = 0
    upload_malformed: bool = False
    upload_fault_pages: list = dataclasses.field(default_factory=list)
    upload_close: bool = False
    upload_drop: bool = False
    command_delay_ms: int = 0
    command_chunk_bytes: int = 1024
    command_never: bool = False
    coalesce_notifications: bool = False

    def update(self, changes):
        """Applies a dict of changes; raises ValueError and changes nothing on a bad one."""
        if not isinstance(changes, dict):
            raise ValueError("switches must be an object")
        checked = {}
        for name, value in changes.items():
            if name not in self.__dataclass_fields__:
                raise ValueError(f"unknown switch {name}")
            current = getattr(self, name)
            if isinstance(current, bool):
                ok = isinstance(value, bool)
            elif isinstance(current, int):
                ok = protocol.is_int32(value)
                if name in ("command_delay_ms", "command_chunk_bytes"):
                    ok = ok and value >= (1 if name == "command_chunk_bytes" else 0) \
                        and value <= 60000
                if name == "upload_status":
                    ok = ok and (value == 0 or 100 <= value <= 599)
            else:
                ok = isinstance(value, list) and all(protocol.is_int32(v) for v in value)
            if not ok:
                raise ValueError(f"bad value for switch {name}")
            checked[name] = value
        for name, value in checked.items():
            setattr(self, name, value)

    def as_dict(self):
        return dataclasses.asdict(self)


@dataclasses.dataclass
class Config:
    host: str = "127.0.0.1"
    address_port: int = 19200
    http_port: int = 19000
    admin_port: int = 19100
    accounts: dict = dataclasses.field(default_factory=dict)  # account -> password
    journal_path: str = None
    limits: Limits = dataclasses.field(default_factory=Limits)
    timeouts: Timeouts = dataclasses.field(default_factory=Timeouts)
    switches: Switches = dataclasses.field(default_factory=Switches)


class MessageTooLong(Exception):
    pass


class Session:
    def __init__(self, number, peer, writer):
        self.id = f"session-{number}"
        self.peer = peer
        self.writer = writer
        self.logged_in = False
        self.account = None
        self.printers = []
        self.held = []  # notifications waiting to be coalesced
        self.open = True


TERMINAL = ("replied", "closed", "timeout", "failed")


class Job:
    def __init__(self, number, command, printer, session):
        self.id = f"job-{number}"
        self.command = command
        self.printer = printer
        self.label_id = command.get("id") if isinstance(command.get("id"), str) else None
        self.session = session
        self.port = None
        self.token = secrets.token_hex(16)
        self.state = "submitted"
        self.reason = None
        self.reply = None
        self.reply_problems = None
        self.uploads = 0
        self.done = threading.Event()
        self.accepted = None  # asyncio.Event, made on the loop
        self.channel = None   # the listening asyncio server

    def finish(self, state, reason=None):
        if self.state not in TERMINAL:
            self.state = state
            self.reason = reason
        self.done.set()

    def view(self):
        return {"job": self.id, "state": self.state, "reason": self.reason,
                "printer": self.printer, "label_id": self.label_id,
                "session": self.session.id, "port": self.port, "token": self.token,
                "uploads": self.uploads, "reply": self.reply,
                "reply_problems": self.reply_problems}


def _command_summary(command):
    """The command for the journal, the Base64 package replaced by its length."""
    members = dict(command)
    if isinstance(members.get("label"), str):
        members["label"] = f"<{len(members['label'])} Base64 characters>"
    return members


class CloudServer:
    def __init__(self, config):
        self.config = config
        self.switches = config.switches
        self.journal = Journal(config.journal_path)
        self._lock = threading.Lock()
        self._numbers = itertools.count(1)
        self._http_connections = itertools.count(1)
        self._sessions = {}
        self._printers = {}  # announced printer name -> latest session
        self._jobs = {}
        self._labels = {}    # label id -> latest job
        self._loop = None
        self._thread = None
        self._address = None
        self._http = None
        self._admin = None
        self.address_port = self.http_port = self.admin_port = None

    # --- life cycle ---------------------------------------------------------

    def start(self):
        self._loop = asyncio.new_event_loop()
        ready = threading.Event()
        errors = []
        self._thread = threading.Thread(target=self._run_loop, args=(ready, errors),
                                        name="cloud-loop", daemon=True)
        self._thread.start()
        if not ready.wait(10) or errors:
            self.stop()
            raise errors[0] if errors else RuntimeError("the event loop did not start")
        try:
            self._http = self._serve_http(self.config.http_port, _DataHandler)
            self._admin = self._serve_http(self.config.admin_port, _AdminHandler)
        except OSError:
            self.stop()
            raise
        self.http_port = self._http.server_address[1]
        self.admin_port = self._admin.server_address[1]
        self.journal.write("listen", host=self.config.host, address_port=self.address_port,
                           http_port=self.http_port, admin_port=self.admin_port)
        return self

    def _serve_http(self, port, handler):
        server = http.server.ThreadingHTTPServer((self.config.host, port), handler)
        server.daemon_threads = True
        server.cloud = self
        threading.Thread(target=server.serve_forever, args=(0.05,), name="cloud-http",
                         daemon=True).start()
        return server

    def _run_loop(self, ready, errors):
        loop = self._loop
        asyncio.set_event_loop(loop)
        try:
            self._address = loop.run_until_complete(asyncio.start_server(
                self._serve_address, self.config.host, self.config.address_port))
            self.address_port = self._address.sockets[0].getsockname()[1]
        except OSError as error:
            errors.append(error)
            ready.set()
            loop.close()
            return
        ready.set()
        loop.run_forever()
        tasks = asyncio.all_tasks(loop)
        for task in tasks:
            task.cancel()
        loop.run_until_complete(asyncio.gather(*tasks, return_exceptions=True))
        loop.close()

    def _shutdown_loop(self):
        if self._address:
            self._address.close()
        for session in list(self._sessions.values()):
            session.writer.close()
        for job in list(self._jobs.values()):
            if job.channel:
                job.channel.close()
        self._loop.stop()

    def stop(self):
        for server in (self._http, self._admin):
            if server:
                server.shutdown()
                server.server_close()
        self._http = self._admin = None
        if self._thread and self._thread.is_alive():
            self._loop.call_soon_threadsafe(self._shutdown_loop)
            self._thread.join(10)
        for job in list(self._jobs.values()):
            job.finish("failed", "server stopped")
        self.journal.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # --- address server -----------------------------------------------------

    async def _serve_address(self, reader, writer):
        session = Session(next(self._numbers), _peer(writer), writer)
        with self._lock:
            full = len(self._sessions) >= self.config.limits.sessions
            if not full:
                self._sessions[session.id] = session
        if full:
            self.journal.write("connect", session=session.id, peer=session.peer,
                               problem="too many connections")
            writer.close()
            return
        self.journal.write("connect", session=session.id, peer=session.peer)
        reason = "closed by the client"
        pending = bytearray()
        try:
            while session.open:
                try:
                    chunk = await asyncio.wait_for(reader.read(65536),
                                                   self.config.timeouts.session_idle)
                except asyncio.TimeoutError:
                    reason = "idle"
                    break
                if not chunk:
                    break
                pending += chunk
                while session.open:
                    end = pending.find(0)
                    if end < 0:
                        break
                    raw = bytes(pending[:end])
                    del pending[:end + 1]
                    if not await self._on_address_message(session, raw):
                        reason = "closed by the server"
                        session.open = False
                if len(pending) > self.config.limits.message_bytes:
                    self.journal.write("received", session=session.id, bytes=len(pending),
                                       problem="message longer than the limit")
                    reason = "message too long"
                    break
        except (ConnectionError, OSError) as error:
            reason = f"connection error: {error}"
        except asyncio.CancelledError:
            # The server is stopping. Ending normally keeps asyncio from
            # reporting each cancelled connection as an error on the console.
            reason = "server stopped"
        finally:
            session.open = False
            with self._lock:
                self._sessions.pop(session.id, None)
                for name in session.printers:
                    if self._printers.get(name) is session:
                        del self._printers[name]
            writer.close()
            self.journal.write("disconnect", session=session.id, reason=reason)

    async def _on_address_message(self, session, raw):
        """Handles one message; False closes the connection."""
        try:
            message = protocol.loads_strict(raw)
        except ProtocolError as error:
            self.journal.write("received", session=session.id,
                               text=raw.decode("utf-8", "replace"), problem=str(error))
            await self._send(session, [{"ret": RET_PROTOCOL, "msg": MSG_PROTOCOL}])
            return False
        if not session.logged_in:
            return await self._on_login(session, message)
        if protocol.is_heartbeat(message):
            self.journal.write("heartbeat", session=session.id)
            return True
        self.journal.write("received", session=session.id, message=message,
                           problem="neither a heartbeat nor a login")
        await self._send(session, [{"ret": RET_PROTOCOL, "msg": MSG_PROTOCOL}])
        return False

    async def _on_login(self, session, message):
        problem, member = protocol.check_login(message, self.config.accounts)
        if problem:
            self.journal.write("login", session=session.id, message=message, ok=False,
                               problem=problem)
            await self._send(session, [{"ret": RET_LOGIN_FAILED,
                                        "msg": f"登录失败：{member}不正确"}])
            return False
        session.logged_in = True
        session.account = message["account"]
        session.printers = [p["name"] for p in message["printers"]]
        with self._lock:
            for name in session.printers:
                self._printers[name] = session
        self.journal.write("login", session=session.id, message=message, ok=True)
        await self._send(session, [{"ret": RET_OK, "msg": MSG_LOGIN_OK}])
        if self.switches.close_after_login:
            self.journal.write("misbehave", session=session.id, switch="close_after_login")
            return False
        return True

    async def _send(self, session, messages, **extra):
        """Writes messages, each with its NUL, in one write; errors end quietly."""
        data = b"".join(protocol.dumps(m) + b"\0" for m in messages)
        self.journal.write("send", session=session.id, messages=messages, **extra)
        try:
            session.writer.write(data)
            await session.writer.drain()
            return True
        except (ConnectionError, OSError):
            return False

    # --- jobs ---------------------------------------------------------------

    def build_command(self, order):
        """The print command for an admin job order; raises ValueError."""
        allowed = {"printer", "label_file", "label_base64", "data", "copies", "id", "name",
                   "default", "unique", "interval", "dataid", "mode", "set", "omit"}
        if not isinstance(order, dict):
            raise ValueError("the job must be an object")
        unknown = sorted(set(order) - allowed)
        if unknown:
            raise ValueError(f"unknown job member {unknown[0]}")
        if not isinstance(order.get("printer"), str):
            raise ValueError("printer must be a string")
        package, name = self._read_package(order)
        number = next(self._numbers)
        command = {
            "id": order.get("id", f"label-{number}"),
            "name": order.get("name", name),
            "printer": order["printer"],
            "default": order.get("default", 0),
            "unique": order.get("unique", 0),
            "copies": order.get("copies", 1),
            "data": order.get("data", []),
            "label": base64.b64encode(package).decode("ascii"),
        }
        for member in ("interval", "dataid", "mode"):
            if member in order:
                command[member] = order[member]
        overrides = order.get("set", {})
        omitted = order.get("omit", [])
        if not isinstance(overrides, dict) or not isinstance(omitted, list):
            raise ValueError("set must be an object and omit an array")
        command.update(overrides)
        for member in omitted:
            command.pop(member, None)
        return command

    def _read_package(self, order):
        limit = self.config.limits.label_bytes
        if "label_file" in order:
            path = order["label_file"]
            if not isinstance(path, str):
                raise ValueError("label_file must be a string")
            try:
                with open(path, "rb") as f:
                    package = f.read(limit + 1)
            except OSError as error:
                raise ValueError(f"cannot read {path}: {error.strerror}") from None
            name = os.path.splitext(os.path.basename(path))[0]
        elif isinstance(order.get("label_base64"), str):
            try:
                package = base64.b64decode(order["label_base64"], validate=True)
            except ValueError:
                raise ValueError("label_base64 is not Base64") from None
            name = "label"
        else:
            raise ValueError("label_file or label_base64 is required")
        if len(package) > limit:
            raise ValueError("template package larger than the limit")
        return package, name

    def submit(self, order):
        """Announces a job to the service that announced its printer.

        Raises ValueError for a bad job order and LookupError when no logged-in
        service announced the printer.
        """
        command = self.build_command(order)
        with self._lock:
            session = self._printers.get(order["printer"])
            if session is None:
                raise LookupError(f"no logged-in service announced printer {order['printer']}")
            job = Job(next(self._numbers), command, order["printer"], session)
            self._jobs[job.id] = job
            if job.label_id is not None:
                self._labels[job.label_id] = job
        future = asyncio.run_coroutine_threadsafe(self._announce(job), self._loop)
        future.result(10)
        return job

    def job(self, job_id):
        with self._lock:
            return self._jobs.get(job_id)

    def sessions(self):
        with self._lock:
            return [{"session": s.id, "peer": s.peer, "logged_in": s.logged_in,
                     "account": s.account, "printers": list(s.printers)}
                    for s in self._sessions.values()]

    async def _announce(self, job):
        job.accepted = asyncio.Event()
        job.channel = await asyncio.start_server(
            lambda r, w: self._serve_channel(job, r, w), self.config.host, 0)
        job.port = job.channel.sockets[0].getsockname()[1]
        self.journal.write("job", job=job.id, session=job.session.id, printer=job.printer,
                           port=job.port, token=job.token,
                           command=_command_summary(job.command))
        job.state = "announced"
        notification = {"ret": 100, "port": job.port, "token": job.token}
        session = job.session
        if not session.open:
            sent = False
        elif self.switches.coalesce_notifications:
            session.held.append((job, notification))
            sent = True
            if len(session.held) >= 2:
                held, session.held = session.held, []
                sent = await self._send(session, [n for _, n in held],
                                        jobs=[j.id for j, _ in held], coalesced=True)
        else:
            sent = await self._send(session, [notification], job=job.id)
        if not sent:
            job.channel.close()
            job.finish("failed", "the service's connection is gone")
            return
        asyncio.ensure_future(self._expire_channel(job))

    async def _expire_channel(self, job):
        try:
            await asyncio.wait_for(job.accepted.wait(), self.config.timeouts.channel_accept)
        except asyncio.TimeoutError:
            job.channel.close()
            self.journal.write("channel_closed", job=job.id,
                               reason="no connection with the token in time")
            job.finish("timeout", "no data-channel connection with the token")

    async def _serve_channel(self, job, reader, writer):
        peer = _peer(writer)
        self.journal.write("channel_connect", job=job.id, peer=peer)
        try:
            await self._run_channel(job, reader, writer)
        except (ConnectionError, OSError) as error:
            self.journal.write("channel_closed", job=job.id, reason=f"connection error: {error}")
            if job.accepted.is_set():
                job.finish("closed", f"connection error: {error}")
        except asyncio.CancelledError:
            # Stopping, as for the address server's connections.
            self.journal.write("channel_closed", job=job.id, reason="server stopped")
        finally:
            writer.close()

    async def _run_channel(self, job, reader, writer):
        limits, timeouts = self.config.limits, self.config.timeouts
        try:
            raw = await asyncio.wait_for(_read_until_nul(reader, limits.token_bytes),
                                         timeouts.token)
        except (asyncio.TimeoutError, EOFError, MessageTooLong) as error:
            self.journal.write("token", job=job.id, ok=False, problem=_describe(error))
            return
        problem = None
        try:
            message = protocol.loads_strict(raw)
            if not isinstance(message, dict) or set(message) != {"token"} \
                    or not isinstance(message["token"], str):
                problem = "not an object with exactly a string token"
            elif message["token"] != job.token:
                problem = "wrong token"
            elif job.accepted.is_set() or job.state in TERMINAL:
                problem = "the job's channel is already taken"
        except ProtocolError as error:
            problem = str(error)
        if problem:
            self.journal.write("token", job=job.id, ok=False, problem=problem,
                               text=raw.decode("utf-8", "replace"))
            return
        job.accepted.set()
        job.channel.close()
        job.state = "connected"
        self.journal.write("token", job=job.id, ok=True)

        data = protocol.dumps(job.command) + b"\0"
        switches = self.switches
        if switches.command_never:
            self.journal.write("misbehave", job=job.id, switch="command_never")
        else:
            delay, size = switches.command_delay_ms, switches.command_chunk_bytes
            if delay <= 0:
                size = len(data)
            # Journaled before sending, so that the journal keeps the peer's order.
            self.journal.write("command", job=job.id, bytes=len(data) - 1,
                               chunks=-(-len(data) // size),
                               command=_command_summary(job.command))
            for start in range(0, len(data), size):
                if delay > 0:
                    await asyncio.sleep(delay / 1000)
                writer.write(data[start:start + size])
                await writer.drain()
            job.state = "sent"

        try:
            raw = await asyncio.wait_for(_read_until_nul(reader, limits.reply_bytes),
                                         timeouts.reply)
        except asyncio.TimeoutError:
            self.journal.write("channel_closed", job=job.id, reason="no reply in time")
            job.finish("timeout", "no reply in time")
            return
        except EOFError as error:
            self.journal.write("channel_closed", job=job.id, reason="closed without a reply",
                               bytes=error.args[0] if error.args else 0)
            job.finish("closed", "closed without a reply")
            return
        except MessageTooLong:
            self.journal.write("channel_closed", job=job.id, reason="reply longer than the limit")
            job.finish("failed", "reply longer than the limit")
            return
        try:
            reply = protocol.loads_strict(raw)
            problems = protocol.check_reply(reply)
        except ProtocolError as error:
            reply, problems = None, [f"reply is not JSON: {error}"]
        job.reply, job.reply_problems = reply, problems
        self.journal.write("reply", job=job.id, reply=reply, problems=problems,
                           text=None if reply is not None else raw.decode("utf-8", "replace"))
        job.finish("replied")

    # --- data interface and account test -------------------------------------

    def next_http_connection(self):
        return next(self._http_connections)

    def handle_upload(self, query, content_type, body, connection=None):
        """Answers one page upload: (HTTP status, response body bytes, ending).

        ending: None keeps the connection; "close" closes it after the
        answer without saying so; "drop" closes it without an answer.
        connection: the number of the HTTP connection, for the journal.
        """
        record = {"query": query.decode("utf-8", "replace"), "body_bytes": len(body),
                  "connection": connection}
        ret, msg, data, job = self._check_upload(query, content_type, body, record)
        status, answer = 200, protocol.dumps({"ret": ret, "msg": msg, "data": data}
                                             if ret == RET_OK else {"ret": ret, "msg": msg})
        ending = None
        switches = self.switches
        if job is not None and (not switches.upload_fault_pages
                                or record["page"] in switches.upload_fault_pages):
            if switches.upload_drop:
                status, answer, ending = None, None, "drop"
                record["misbehave"] = "upload_drop"
            elif switches.upload_status:
                status, answer = switches.upload_status, b"Internal Server Error"
                record["misbehave"] = "upload_status"
            elif switches.upload_malformed:
                answer = answer[:len(answer) // 2]
                record["misbehave"] = "upload_malformed"
            elif switches.upload_ret:
                answer = protocol.dumps({"ret": switches.upload_ret, "msg": MSG_FAULT})
                record["misbehave"] = "upload_ret"
            elif switches.upload_close:
                ending = "close"
                record["misbehave"] = "upload_close"
        record["response"] = None if answer is None else \
            {"status": status, "body": answer.decode("utf-8", "replace")}
        self.journal.write("upload", **record)
        return status, answer, ending

    def _check_upload(self, query, content_type, body, record):
        """(ret, msg, data, job) of an upload; fills record for the journal."""
        try:
            values = protocol.parse_data_query(query)
            values = {k: v.decode("utf-8") for k, v in values.items()}
        except (ProtocolError, UnicodeDecodeError) as error:
            record["problem"] = f"query: {error}"
            return RET_BAD_REQUEST, MSG_BAD_REQUEST, None, None
        record["params"] = values
        if values["method"] != "PrintLabel":
            record["problem"] = "method is not PrintLabel"
            return RET_BAD_REQUEST, MSG_BAD_REQUEST, None, None
        account = values["access_token"]
        if account not in self.config.accounts:
            record["problem"] = "unknown account"
            return RET_UNKNOWN_ACCOUNT, MSG_UNKNOWN_ACCOUNT, None, None
        key = protocol.account_key(self.config.accounts[account])
        expected = protocol.data_signature(key, account, values["method"], values["nonce"],
                                           values["timestamp"], body)
        record["signature_ok"] = expected == values["signature"]
        if not record["signature_ok"]:
            record["expected_signature"] = expected
            return RET_BAD_SIGNATURE, MSG_BAD_SIGNATURE, None, None
        try:
            boundary = protocol.boundary_from_content_type(content_type or "")
            parts = protocol.parse_multipart(body, boundary)
            record["parts"] = [p["name"] for p in parts]
            record["file"] = {"filename": parts[-1]["filename"],
                              "content_type": parts[-1]["content_type"]}
            fields, print_data = protocol.read_upload(parts)
        except ProtocolError as error:
            record["problem"] = f"form: {error}"
            return RET_BAD_REQUEST, MSG_BAD_REQUEST, None, None
        record["fields"] = fields
        record["print_data"] = print_data
        with self._lock:
            job = self._labels.get(fields["FLabelID"])
            if job is not None:
                record["job"], record["page"] = job.id, job.uploads
                job.uploads += 1
        if job is None:
            record["problem"] = "unknown label id"
            return RET_UNKNOWN_LABEL, MSG_UNKNOWN_LABEL, None, None
        record["mismatches"] = _upload_mismatches(job.command, fields)
        # The page's print data are the records as uploaded.
        return RET_OK, MSG_OK, print_data, job

    def handle_login_test(self, content_type, body):
        record = {"body": body.decode("utf-8", "replace"), "content_type": content_type}
        ret, msg = self._check_login_test(body, record)
        answer = protocol.dumps({"ret": ret, "msg": msg})
        record["response"] = {"status": 200, "body": answer.decode("utf-8")}
        self.journal.write("account_test", **record)
        return 200, answer

    def _check_login_test(self, body, record):
        try:
            values = protocol.parse_login_form(body)
            values = {k: v.decode("utf-8") for k, v in values.items()}
        except (ProtocolError, UnicodeDecodeError) as error:
            record["problem"] = str(error)
            return RET_BAD_REQUEST, MSG_BAD_REQUEST
        record["params"] = values
        if values["appid"] not in self.config.accounts:
            record["problem"] = "unknown account"
            return RET_UNKNOWN_ACCOUNT, MSG_UNKNOWN_ACCOUNT
        key = protocol.account_key(self.config.accounts[values["appid"]])
        expected = protocol.login_signature(key, values["appid"], values["nonce"],
                                            values["timestamp"])
        record["signature_ok"] = expected == values["signature"]
        if not record["signature_ok"]:
            record["expected_signature"] = expected
            return RET_BAD_SIGNATURE, MSG_BAD_SIGNATURE
        return RET_OK, MSG_LOGIN_OK


def _upload_mismatches(command, fields):
    """Upload fields that differ from what the job's command implies."""
    def integer(member, default):
        value = command.get(member, default)
        return value if protocol.is_int32(value) else None
    expected = {"FOwner": "", "FPrimaryKey": "", "FFlowDataSource": None}
    if integer("copies", None) is not None:
        expected["FPrintCount"] = str(command["copies"])
    if integer("unique", None) is not None:
        expected["FUniqueKey"] = "1" if command["unique"] else "0"
    dataid = command.get("dataid")
    expected["FPrintDataID"] = dataid if isinstance(dataid, str) else ""
    mode = integer("mode", 0)
    expected["FPrintMode"] = str(mode if mode is not None else 0)
    return [f"{name} is {fields.get(name)!r}, expected {value!r}"
            for name, value in expected.items() if fields.get(name) != value]


def _peer(writer):
    peer = writer.get_extra_info("peername")
    return f"{peer[0]}:{peer[1]}" if peer else None


def _describe(error):
    if isinstance(error, asyncio.TimeoutError):
        return "no token in time"
    if isinstance(error, EOFError):
        return "closed before the token"
    return "token message longer than the limit"


async def _read_until_nul(reader, limit):
    """Bytes before the first NUL (later bytes are dropped).

    Raises EOFError (with the byte count) when the peer closes first and
    MessageTooLong beyond limit bytes.
    """
    buffer = bytearray()
    while True:
        chunk = await reader.read(65536)
        if not chunk:
            raise EOFError(len(buffer))
        end = chunk.find(0)
        if end >= 0:
            buffer += chunk[:end]
            if len(buffer) > limit:
                raise MessageTooLong()
            return bytes(buffer)
        buffer += chunk
        if len(buffer) > limit:
            raise MessageTooLong()


# --- HTTP ---------------------------------------------------------------------

class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # connections are kept between requests
    server_version = "refcloud"
    # The header and the body of an answer go out in two writes; with Nagle
    # the body would wait for the peer's delayed acknowledgement of the
    # header on a kept connection.
    disable_nagle_algorithm = True

    def setup(self):
        self.timeout = self.server.cloud.config.timeouts.http
        super().setup()
        self.connection_number = self.server.cloud.next_http_connection()

    def log_message(self, *args):
        pass

    def _read_body(self, limit):
        """The request body, or None after an error answer."""
        if self.headers.get("Transfer-Encoding"):
            self._answer(411, b"Content-Length required", close=True)
            return None
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = -1
        if length < 0:
            self._answer(400, b"bad Content-Length", close=True)
            return None
        if length > limit:
            self._answer(413, b"request body too large", close=True)
            return None
        body = self.rfile.read(length)
        if len(body) != length:
            self.close_connection = True
            return None
        return body

    def _answer(self, status, body, content_type="application/json; charset=utf-8",
                close=False):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)


class _DataHandler(_Handler):
    def do_POST(self):
        cloud = self.server.cloud
        # The request line was decoded as Latin-1: back to the bytes sent.
        target = self.path.encode("latin-1")
        path, _, query = target.partition(b"?")
        if path not in (b"/DataService.ashx", b"/Login.ashx"):
            self._answer(404, b"not found", "text/plain", close=True)
            return
        body = self._read_body(cloud.config.limits.upload_bytes)
        if body is None:
            return
        content_type = self.headers.get("Content-Type")
        ending = None
        if path == b"/DataService.ashx":
            status, answer, ending = cloud.handle_upload(query, content_type, body,
                                                         self.connection_number)
        else:
            status, answer = cloud.handle_login_test(content_type, body)
        if ending == "drop":
            self.close_connection = True
            return
        if ending == "close":
            # The answer and the end of the connection leave together, so
            # that the peer sees the end before it could send again.
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 1)
            self._answer(status, answer)
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_WR)
            return
        self._answer(status, answer)


class _AdminHandler(_Handler):
    def _json(self, status, value):
        self._answer(status, protocol.dumps(value))

    def do_GET(self):
        cloud = self.server.cloud
        url = urllib.parse.urlsplit(self.path)
        params = urllib.parse.parse_qs(url.query)
        try:
            if url.path == "/journal":
                self._json(200, cloud.journal.since(int(params.get("since", ["0"])[0])))
            elif url.path == "/sessions":
                self._json(200, cloud.sessions())
            elif url.path == "/switches":
                self._json(200, cloud.switches.as_dict())
            elif url.path.startswith("/jobs/"):
                job = cloud.job(url.path[len("/jobs/"):])
                if job is None:
                    self._json(404, {"error": "no such job"})
                    return
                wait = min(float(params.get("wait", ["0"])[0]), 600.0)
                if wait > 0:
                    job.done.wait(wait)
                self._json(200, job.view())
            else:
                self._json(404, {"error": "not found"})
        except ValueError as error:
            self._json(400, {"error": str(error)})

    def do_POST(self):
        cloud = self.server.cloud
        body = self._read_body(cloud.config.limits.admin_bytes)
        if body is None:
            return
        try:
            value = protocol.loads_strict(body)
            if self.path == "/jobs":
                self._json(200, cloud.submit(value).view())
            elif self.path == "/switches":
                cloud.switches.update(value)
                cloud.journal.write("switches", switches=cloud.switches.as_dict())
                self._json(200, cloud.switches.as_dict())
            else:
                self._json(404, {"error": "not found"})
        except LookupError as error:
            self._json(409, {"error": str(error)})
        except ValueError as error:
            self._json(400, {"error": str(error)})
        except OSError as error:  # no channel port, or the loop did not answer
            self._json(500, {"error": str(error)})

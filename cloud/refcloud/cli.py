"""Command line: serve, submit a job, flip switches."""

import argparse
import base64
import http.client
import json
import signal
import sys
import threading

from .server import CloudServer, Config, Switches


def _account(text):
    name, sep, password = text.partition(":")
    if not sep or not name or not password:
        raise argparse.ArgumentTypeError("expected ACCOUNT:PASSWORD")
    return name, password


def _pages(text):
    try:
        return [int(v) for v in text.split(",") if v]
    except ValueError:
        raise argparse.ArgumentTypeError("expected page numbers like 0,2") from None


def _serve(args):
    accounts = dict(args.account or [])
    if args.accounts:
        with open(args.accounts, encoding="utf-8") as f:
            listed = json.load(f)
        if not isinstance(listed, dict) or not all(
                isinstance(k, str) and isinstance(v, str) for k, v in listed.items()):
            sys.exit("the accounts file must hold an object of account: password")
        accounts.update(listed)
    if not accounts:
        print("warning: no accounts, every login fails", file=sys.stderr)
    switches = Switches(
        close_after_login=args.close_after_login, upload_ret=args.upload_ret,
        upload_status=args.upload_status, upload_malformed=args.upload_malformed,
        upload_fault_pages=args.upload_fault_pages, upload_close=args.upload_close,
        upload_drop=args.upload_drop, command_delay_ms=args.command_delay_ms,
        command_chunk_bytes=args.command_chunk_bytes, command_never=args.command_never,
        coalesce_notifications=args.coalesce_notifications)
    try:
        Switches().update(switches.as_dict())
    except ValueError as error:
        sys.exit(str(error))
    config = Config(host=args.host, address_port=args.address_port, http_port=args.http_port,
                    admin_port=args.admin_port, accounts=accounts, journal_path=args.journal,
                    switches=switches)
    if args.accept_timeout:
        config.timeouts.channel_accept = args.accept_timeout
    if args.reply_timeout:
        config.timeouts.reply = args.reply_timeout
    stop = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: stop.set())
    server = CloudServer(config).start()
    print(json.dumps({"host": args.host, "address_port": server.address_port,
                      "http_port": server.http_port, "admin_port": server.admin_port}),
          flush=True)
    try:
        while not stop.wait(1):
            pass
    finally:
        server.stop()
    return 0


def _admin_request(address, method, path, body=None, timeout=30):
    host, _, port = address.rpartition(":")
    connection = http.client.HTTPConnection(host, int(port), timeout=timeout)
    try:
        data = json.dumps(body).encode("utf-8") if body is not None else None
        connection.request(method, path, body=data,
                           headers={"Content-Type": "application/json"})
        response = connection.getresponse()
        return response.status, json.loads(response.read() or b"null")
    finally:
        connection.close()


def _submit(args):
    try:
        with open(args.label, "rb") as f:
            package = f.read()
        if args.data_file:
            with open(args.data_file, encoding="utf-8") as f:
                data = json.load(f)
        else:
            data = json.loads(args.data)
    except (OSError, ValueError) as error:
        sys.exit(f"cannot read the job: {error}")
    order = {"printer": args.printer, "label_base64": base64.b64encode(package).decode(),
            "data": data, "copies": args.copies}
    for member in ("id", "name", "default", "unique", "interval", "dataid", "mode"):
        value = getattr(args, member)
        if value is not None:
            order[member] = value
    status, job = _admin_request(args.admin, "POST", "/jobs", order)
    if status == 200 and args.wait > 0:
        status, job = _admin_request(args.admin, "GET", f"/jobs/{job['job']}?wait={args.wait}",
                                     timeout=args.wait + 30)
        print(json.dumps(job, ensure_ascii=False, indent=2))
        return 0 if _printed(job) else 1
    print(json.dumps(job, ensure_ascii=False, indent=2))
    return 0 if status == 200 else 1


def _printed(job):
    """Whether the service answered the job and reports every page printed."""
    reply = job.get("reply")
    if job.get("state") != "replied" or not isinstance(reply, dict) or reply.get("ret") != 0:
        return False
    items = reply.get("data")
    return isinstance(items, list) and all(
        isinstance(item, dict) and item.get("ret") == 0 for item in items)


def _switch(args):
    changes = {}
    for item in args.changes:
        name, sep, value = item.partition("=")
        if not sep:
            sys.exit(f"expected NAME=VALUE, got {item}")
        try:
            changes[name] = json.loads(value)
        except ValueError:
            sys.exit(f"the value of {name} is not JSON")
    status, answer = _admin_request(args.admin, "POST", "/switches", changes)
    print(json.dumps(answer, ensure_ascii=False, indent=2))
    return 0 if status == 200 else 1


def main(argv=None):
    parser = argparse.ArgumentParser(prog="serve.py", description="Reference cloud service.")
    commands = parser.add_subparsers(dest="command")

    serve = commands.add_parser(
        "serve", help="run the server (the default)",
        description="Runs the reference cloud service; this is the command when none is given. "
                    "Other commands: 'submit' submits a print job and 'switch' changes switches "
                    "of a running server (serve.py submit --help, serve.py switch --help).")
    serve.add_argument("--host", default="127.0.0.1", help="address to listen on (%(default)s)")
    serve.add_argument("--address-port", type=int, default=19200, metavar="PORT",
                       help="address server port (%(default)s; 0 picks a free one)")
    serve.add_argument("--http-port", type=int, default=19000, metavar="PORT",
                       help="data interface and account test port (%(default)s; 0 picks a free one)")
    serve.add_argument("--admin-port", type=int, default=19100, metavar="PORT",
                       help="admin endpoint port (%(default)s; 0 picks a free one)")
    serve.add_argument("--account", type=_account, action="append", metavar="ACCOUNT:PASSWORD",
                       help="an account and its key; may be repeated")
    serve.add_argument("--accounts", metavar="FILE", help='accounts from a JSON file {"account": "password"}')
    serve.add_argument("--journal", metavar="FILE", help="write the journal (JSON lines) to this file")
    serve.add_argument("--accept-timeout", type=float, default=0, metavar="SECONDS",
                       help="how long a job's channel waits for its token (0: 120 s)")
    serve.add_argument("--reply-timeout", type=float, default=0, metavar="SECONDS",
                       help="how long a job's channel waits for the reply (0: 900 s)")
    switches = serve.add_argument_group(
        "switches", "deliberate misbehaviour for reliability tests; a running server takes "
                    "them as 'serve.py switch NAME=JSON' with the name in snake case")
    switches.add_argument("--close-after-login", action="store_true",
                          help="answer the login, then close the connection")
    switches.add_argument("--upload-ret", type=int, default=0, metavar="N",
                          help='answer uploads {"ret": N, "msg": ...} (0: accept them)')
    switches.add_argument("--upload-status", type=int, default=0, metavar="N",
                          help="answer uploads with HTTP status N, e.g. 500 (0: 200)")
    switches.add_argument("--upload-malformed", action="store_true",
                          help="answer uploads with truncated JSON")
    switches.add_argument("--upload-close", action="store_true",
                          help="close the connection after answering an upload, without saying so")
    switches.add_argument("--upload-drop", action="store_true",
                          help="read an upload, then close the connection without an answer")
    switches.add_argument("--upload-fault-pages", type=_pages, default=[], metavar="0,2",
                          help="limit the upload faults to these uploads of a job, counted from 0 "
                               "(empty: all)")
    switches.add_argument("--command-delay-ms", type=int, default=0, metavar="N",
                          help="send the command in pieces, pausing N ms before each")
    switches.add_argument("--command-chunk-bytes", type=int, default=1024, metavar="N",
                          help="size of those pieces (%(default)s)")
    switches.add_argument("--command-never", action="store_true",
                          help="accept the token, never send the command")
    switches.add_argument("--coalesce-notifications", action="store_true",
                          help="hold notifications and send them two at a time in one write")

    submit = commands.add_parser(
        "submit", help="submit a print job to a running server",
        description="Submits a print job through the admin endpoint of a running server and "
                    "prints the job as JSON.")
    submit.add_argument("--admin", default="127.0.0.1:19100", metavar="HOST:PORT",
                        help="the server's admin endpoint (%(default)s)")
    submit.add_argument("--printer", required=True, help="a printer the service announced")
    submit.add_argument("--label", required=True, metavar="PACKAGE", help="the template package (zip)")
    group = submit.add_mutually_exclusive_group()
    group.add_argument("--data", default="[]", help="the records as JSON (%(default)s)")
    group.add_argument("--data-file", metavar="FILE", help="the records from a JSON file")
    submit.add_argument("--copies", type=int, default=1, help="copies of each page (%(default)s)")
    submit.add_argument("--id", help="the label id")
    submit.add_argument("--name", help="the job's name")
    for member in ("default", "unique", "interval", "mode"):
        submit.add_argument("--" + member, type=int, help=f'the command\'s "{member}"')
    submit.add_argument("--dataid", help='the command\'s "dataid"')
    submit.add_argument("--wait", type=float, default=0, metavar="SECONDS",
                        help="wait for the job to end; the exit status is then 0 only when the "
                             "service answered and printed every page")

    switch = commands.add_parser("switch", help="change switches of a running server")
    switch.add_argument("--admin", default="127.0.0.1:19100", metavar="HOST:PORT",
                        help="the server's admin endpoint (%(default)s)")
    switch.add_argument("changes", nargs="+", metavar="NAME=JSON",
                        help="a switch (see serve.py --help) and its value, e.g. upload_ret=3")

    argv = list(sys.argv[1:] if argv is None else argv)
    # The server is the default command, so the program's help is the server's.
    if not argv or argv[0] not in ("serve", "submit", "switch"):
        argv.insert(0, "serve")
    args = parser.parse_args(argv)
    handlers = {"serve": _serve, "submit": _submit, "switch": _switch}
    try:
        return handlers[args.command](args)
    except OSError as error:
        sys.exit(f"error: {error}")

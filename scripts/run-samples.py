#!/usr/bin/env python3
"""Prints the sample labels end to end; scripts/run builds the programs and
starts this. See scripts/run for what it does."""

import argparse
import datetime
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVE = os.path.join(ROOT, "cloud", "serve.py")
ACCOUNT, KEY = "demo", "demo"
# The queues, which the configuration names as printers: one takes the
# printer language as it is, the other PDF pages of the label bitmaps.
LANGUAGE_PRINTER, PAGE_PRINTER = "LabelPrinter", "PagePrinter"
PRINTERS = (LANGUAGE_PRINTER, PAGE_PRINTER)
CONFIGURATION = f"""[Server]
ServiceName=Velmorad
LogLevel=5
Interval=10
Account={ACCOUNT}
Password={KEY}
[{LANGUAGE_PRINTER}]
Enable=1
Type=LOCAL
Name=Label printer (printer language)
LangSet=1
AutoAdaptive=0
SingleColor=0
[{PAGE_PRINTER}]
Enable=1
Type=LOCAL
Name=Page printer (page bitmaps)
LangSet=0
AutoAdaptive=0
SingleColor=0
"""
WAIT_SECONDS = 120


class Failed(Exception):
    """A step of the run did not work; the message says which and why."""


class Run:
    def __init__(self, build_dir, run_dir):
        self.build_dir = build_dir
        self.run_dir = run_dir
        self.output = os.path.join(run_dir, "output")
        self.packages = os.path.join(run_dir, "packages")
        self.journal = os.path.join(run_dir, "cloud-journal.jsonl")
        self.children = []

    # --- the programs -------------------------------------------------------

    def start(self, name, args, **kwargs):
        try:
            child = subprocess.Popen(args, **kwargs)
        except OSError as error:
            raise Failed(f"cannot start {name}: {error}") from None
        self.children.append((name, child))
        return child

    def first_line(self, name, child, hint=""):
        """The JSON line a program prints once it is up."""
        line = child.stdout.readline()
        if not line:
            child.wait()
            raise Failed(f"{name} did not start (exit status {child.returncode}); its messages are above{hint}")
        return json.loads(line)

    def stop_all(self):
        for _, child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
        for _, child in reversed(self.children):
            try:
                child.wait(10)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        self.children.clear()

    def check_running(self):
        for name, child in self.children:
            if child.poll() is not None:
                raise Failed(f"{name} ended (exit status {child.returncode})" + self.service_errors())

    def service_errors(self):
        try:
            with open(os.path.join(self.run_dir, "Log", "error.log"), encoding="utf-8") as f:
                return "; Velmorad's error log says:\n" + f.read()
        except OSError:
            return ""

    # --- the steps ----------------------------------------------------------

    def prepare(self):
        for folder in (self.output, self.packages):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        done = subprocess.run([sys.executable, os.path.join(ROOT, "samples", "build.py"), self.packages],
                              stdout=subprocess.DEVNULL)
        if done.returncode != 0:
            raise Failed("the sample packages could not be built")
        # Velmorad keeps its configuration and logs beside itself, so it runs
        # from a copy in the run folder; renamed into place, so that a copy
        # still running elsewhere is not disturbed.
        program = os.path.join(self.build_dir, "service", "Velmorad")
        target = os.path.join(self.run_dir, "Velmorad")
        try:
            shutil.copy2(program, target + ".new")
            os.replace(target + ".new", target)
        except OSError as error:
            raise Failed(f"cannot copy the service program: {error}") from None
        # The key is a secret: the file is for its owner alone.
        path = os.path.join(self.run_dir, "Velmorad.ini")
        fd = os.open(path + ".new", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w", encoding="utf-8", newline="\r\n") as f:
            f.write(CONFIGURATION)
        os.replace(path + ".new", path)

    def start_cloud(self, *options):
        """Starts the cloud with these options besides the account and the
        journal; the ports it got."""
        if os.path.exists(self.journal):
            os.remove(self.journal)
        cloud = self.start("the reference cloud service",
                           [sys.executable, SERVE, "--account", f"{ACCOUNT}:{KEY}", "--journal", self.journal,
                            *options],
                           stdout=subprocess.PIPE, text=True)
        try:
            return self.first_line("the reference cloud service", cloud,
                                   ". Are ports 19200, 19000 and 19100 free?")
        finally:
            cloud.stdout.close()

    def start_cups(self):
        program = os.path.join(self.build_dir, "tests", "CupsFolder")
        cups = self.start("the private CUPS server", [program, self.output, *PRINTERS],
                          stdout=subprocess.PIPE, text=True)
        try:
            return self.first_line("the private CUPS server", cups)["socket"]
        finally:
            cups.stdout.close()

    def start_service(self, cups_socket):
        self.start("Velmorad", [os.path.join(self.run_dir, "Velmorad"), "/run"],
                   env=dict(os.environ, CUPS_SERVER=cups_socket), cwd=self.run_dir)
        deadline = time.monotonic() + 60
        while not self.logged_in():
            self.check_running()
            if time.monotonic() > deadline:
                raise Failed("Velmorad did not log in to the reference cloud within 60 s")
            time.sleep(0.2)

    def logged_in(self):
        try:
            with open(self.journal, encoding="utf-8") as f:
                return any(e.get("event") == "login" and e.get("ok") for e in map(json.loads, f))
        except (OSError, ValueError):
            return False

    def submit(self, printer, package, records, interval=None, wait=WAIT_SECONDS):
        """Submits one job and waits up to wait seconds for its end; the pages
        printed and failed. interval: the command's pause after each page in
        ms (None: the configured one)."""
        pause = [] if interval is None else ["--interval", str(interval)]
        done = subprocess.run(
            [sys.executable, SERVE, "submit", "--printer", printer, "--label", package,
             "--data-file", records, "--wait", str(wait), *pause],
            stdout=subprocess.PIPE, text=True)
        try:
            job = json.loads(done.stdout)
        except ValueError:
            raise Failed(f"the job for {printer} was not submitted") from None
        reply = job.get("reply") if isinstance(job, dict) else None
        items = reply.get("data") if isinstance(reply, dict) else None
        if not isinstance(items, list):
            raise Failed(f"the job for {printer} ended without printing: {json.dumps(job, ensure_ascii=False)}")
        printed = sum(1 for item in items if isinstance(item, dict) and item.get("ret") == 0)
        for item in items:
            if isinstance(item, dict) and item.get("ret") != 0:
                print(f"  page {item.get('index')} failed: {item.get('ret')} {item.get('msg')}")
        return printed, len(items) - printed

    def wait_for_outputs(self, expected):
        """Waits until the queues delivered every printed page; the files."""
        deadline = time.monotonic() + 60
        while True:
            files = {printer: sorted(glob.glob(os.path.join(self.output, printer + "-*.pdf")) +
                                     glob.glob(os.path.join(self.output, printer + "-*.prn")))
                     for printer in PRINTERS}
            if all(len(files[printer]) >= expected[printer] for printer in PRINTERS):
                return files
            self.check_running()
            if time.monotonic() > deadline:
                raise Failed("the print queues did not deliver every page within 60 s")
            time.sleep(0.2)

    def follow_log(self):
        """Shows the service's daily log as it grows, until Ctrl+C."""
        logs = os.path.join(self.run_dir, "Logs")
        shown = {}
        while True:
            self.check_running()
            path = os.path.join(logs, datetime.date.today().isoformat() + ".log")
            try:
                with open(path, "rb") as f:
                    f.seek(shown.get(path, 0))
                    text = f.read()
                    shown[path] = f.tell()
                sys.stdout.write(text.decode("utf-8", "replace").replace("\r\n", "\n"))
                sys.stdout.flush()
            except OSError:
                pass
            time.sleep(0.5)


def relative(path):
    here = os.getcwd()
    return os.path.relpath(path, here) if path.startswith(here + os.sep) else path


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--run-dir", required=True)
    parser.add_argument("--once", action="store_true", help="end after the samples")
    args = parser.parse_args()
    os.makedirs(args.run_dir, exist_ok=True)
    run = Run(os.path.abspath(args.build_dir), os.path.abspath(args.run_dir))
    # Ctrl+C and SIGTERM end the run through the clean-up below, even when
    # this was started with SIGINT ignored.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        run.prepare()
        run.start_cloud()
        run.start_service(run.start_cups())

        expected = dict.fromkeys(PRINTERS, 0)
        failed = 0
        samples = sorted(glob.glob(os.path.join(run.packages, "*.zip")))
        for printer in PRINTERS:
            for package in samples:
                name = os.path.splitext(os.path.basename(package))[0]
                records = os.path.join(ROOT, "samples", name, "records.json")
                printed, failures = run.submit(printer, package, records)
                print(f"{name} on {printer}: {printed} pages printed, {failures} failed")
                expected[printer] += printed
                failed += failures
        pdfs = run.wait_for_outputs(expected)[PAGE_PRINTER]
        merged = os.path.join(run.output, "labels.pdf")
        if pdfs and subprocess.run(["pdfunite", *pdfs, merged]).returncode != 0:
            raise Failed("pdfunite could not join the PDF pages")

        out = relative(run.output)
        print()
        print(f"PDF pages:         {relative(merged)} (each job also as {out}/{PAGE_PRINTER}-NNN.pdf)")
        print(f"printer language:  {out}/{LANGUAGE_PRINTER}-NNN.prn (ZPL, one file per page)")
        print(f"cloud journal:     {relative(run.journal)}")
        print(f"configuration:     {relative(os.path.join(run.run_dir, 'Velmorad.ini'))}")
        print(f"service logs:      {relative(os.path.join(run.run_dir, 'Logs'))}/ "
              f"(start-up failures: {relative(os.path.join(run.run_dir, 'Log', 'error.log'))})")
        if args.once:
            return 1 if failed else 0
        print()
        print("Submit more while this runs (printers " + ", ".join(PRINTERS) + "); each page lands in "
              f"{out}/:")
        print(f"  python3 {relative(SERVE)} submit --printer {PAGE_PRINTER} "
              f"--label {relative(os.path.join(run.packages, 'shipping.zip'))} \\")
        print(f"      --data-file {relative(os.path.join(ROOT, 'samples', 'shipping', 'records.json'))} --wait 60")
        print("Ctrl+C ends the service, the cloud and the CUPS server. The service's log follows.")
        print()
        run.follow_log()
    except Failed as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    finally:
        run.stop_all()


if __name__ == "__main__":
    sys.exit(main())

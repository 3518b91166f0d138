#!/usr/bin/env python3
"""A stand-in for the account service, for tests and local play.

HTTP/1.0 on 127.0.0.1; the first line written to standard output is the
port it listens on. Everything is kept in memory and forgotten on exit.

    python3 tests/standin_account_service.py [--port N] [--rank N]
        [--match-server HOST:PORT] [--match-password PW]
        [--doc NAME=VERSION:TEXT]... [--exit-on-eof]

Requests: GET or POST to /k2/api.php (or /kestrocom/k2/api.php) with the
query keys _udata, _vinfo, _version, _osinfo, _lid, _name, _token, _passwd,
_udid, _suuid, _sname and _action; form bodies carry sync=, friends=, rdata=
or data=. Replies carry X-Response "OK" and X-Type, plus for "login"
X-UID, X-Name, X-Server, X-Token and X-News, and a JSON body.

Actions:
  login, create      log in (a named account when _name is set and _lid is
                     not "q:...", else quick play under the _name sent or a
                     made-up one) and answer with the identity, news, rank, receipt
                     validation and the documents the client lacks
  receipts           validate the receipts of rdata (--receipts-reply makes
                     it answer with an X-Error or a malformed body)
  store              the store page: {header, footer, recent, limit, data
                     {"1": {id, ready, price, coins, title}, ...}}
                     (--store-json replaces the whole body)
  test_error         X-Response OK with an X-Error text
  test_noresponse    no X-Response header
  test_lowercase     X-Response "ok"
  test_notype        X-Response OK, no X-Type, body "plain"
  test_echo          X-Type "echo", the data= text as body
  test_cut           announces a longer body than it sends
  test_long          a login with over-long X-UID, X-Name, X-Token and
                     X-News values and a one-character body
Anything else is answered with X-Error "Unknown action".

Front-end pages:
  GET /k2/preboard.php   the policy text (--preboard-text); --preboard 404
                         answers 404, --preboard close drops the connection,
                         --preboard huge sends --huge-bytes of text,
                         --preboard drip one byte every --drip-ms
  --news N               the X-News value of a login (default 1)
  --news-html TEXT       the news markup of a login ("html" of the body); the
                         default is a line and a Play button ("tab:play")

A broken or hostile service (--api-reply, for every /k2/api.php request):
  normal                 the answers above
  huge                   X-Response OK and the action as X-Type, then a body
                         of --huge-bytes bytes
  invalid                no X-Response, a body of --huge-bytes bytes of
                         noise with control characters and terminal escapes
  drip                   X-Response OK and a header, then one body byte every
                         --drip-ms milliseconds until the client leaves
  --no-length            huge and invalid bodies without a Content-Length

Online play: --match-server names the home server the client joins after
login (X-Server). With --match-password (the password that server hosts
with), X-Token is made so that the client's join password, mk_mask(token,
login key) cut to 15 characters, is the one the server expects of that uid
and name: md5hex(password|uid|name) cut to 15 characters.
"""

import argparse
import base64
import hashlib
import http.server
import json
import os
import sys
import threading
import time
import urllib.parse


def md5hex(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


# ---- online play: the join token ----

def hex_xor(a, b):
    """Two hexadecimal texts combined digit by digit over the shorter length,
    as the client's mk_mask does (any non-hex character counts as 0)."""
    def digit(c):
        try:
            return int(c, 16)
        except ValueError:
            return 0
    return "".join("%x" % (digit(x) ^ digit(y)) for x, y in zip(a, b))


def login_key(uid, q):
    """The per-login key the client derives from the reply and its identity."""
    if q.get("_lid", "").startswith("g:"):
        return md5hex(uid + "|" + md5hex(q.get("_name", "")))
    return md5hex(uid + "|" + q.get("_udid", ""))


def join_token(password, uid, name, q):
    """X-Token for a home server hosting with password: the transport sends
    uid and name in 15-character fields, and the challenge uses 15 digits."""
    want = md5hex(password + "|" + uid[:15] + "|" + name[:15])[:15]
    return hex_xor(want, login_key(uid, q)[:15])


class Service:
    def __init__(self, args):
        self.rank = args.rank
        self.match_server = args.match_server
        self.match_password = args.match_password
        self.docs = {
            "standin-welcome.txt": (1, b"Welcome to the stand-in account service.\n"),
            "standin-maps.json": (2, b'{"maps": ["one", "two"]}\n'),
        }
        for spec in args.doc or []:
            name, _, rest = spec.partition("=")
            version, _, text = rest.partition(":")
            self.docs[name] = (int(version), text.encode("utf-8"))
        self.quick_names = {}  # udid -> assigned quick-play name
        self.requests = []  # (action, query, form) of every request, for inspection
        # Front-end pages.
        self.preboard = args.preboard
        self.preboard_text = args.preboard_text
        self.news = args.news
        self.news_html = args.news_html
        # The store's options.
        self.store_json = args.store_json
        self.receipts_reply = args.receipts_reply
        self.request_log = args.request_log
        # A broken or hostile service.
        self.api_reply = args.api_reply
        self.huge_bytes = args.huge_bytes
        self.no_length = args.no_length
        self.drip_ms = args.drip_ms
        # Connections are served on threads of their own; the answers (and
        # the state they keep) are made one at a time.
        self.lock = threading.Lock()

    def identity(self, q):
        name = q.get("_name", "")
        udid = q.get("_udid", "")
        if name and not q.get("_lid", "").startswith("q:"):
            return "g" + md5hex("name|" + name)[:12], name
        # Quick play: the device's account, under the guest name the client
        # shows (one is made up only when it sends none).
        if name:
            self.quick_names[udid] = name
        if udid not in self.quick_names:
            self.quick_names[udid] = "Guest%04d" % (len(self.quick_names) + 1)
        return "q" + md5hex("udid|" + udid)[:12], self.quick_names[udid]

    def sync_message(self, client_sync_text):
        try:
            have = json.loads(client_sync_text) if client_sync_text.strip() else {}
        except ValueError:
            have = {}
        if not isinstance(have, dict):
            have = {}
        cur = {name: version for name, (version, _) in self.docs.items()}
        data = {}
        for name, (version, body) in self.docs.items():
            if have.get(name) != version:
                data[name] = base64.b64encode(body).decode("ascii")
        return json.dumps({"sync": cur, "data": data})

    @staticmethod
    def validate(rdata_text):
        try:
            rdata = json.loads(rdata_text) if rdata_text.strip() else {}
        except ValueError:
            rdata = {}
        receipts = rdata.get("receipts") if isinstance(rdata, dict) else None
        if not isinstance(receipts, dict):
            return {}
        return {pid: 1 for pid in receipts}

    def answer(self, action, q, form):
        """Returns (headers, body bytes, announced length or None)."""
        with self.lock:
            return self.answer_locked(action, q, form)

    def answer_locked(self, action, q, form):
        self.requests.append((action, q, form))
        if self.request_log:
            with open(self.request_log, "a", encoding="utf-8") as f:
                f.write(json.dumps({"action": action, "query": q, "form": form}) + "\n")
        ok = [("X-Response", "OK")]
        if action in ("login", "create"):
            if action == "create" and not q.get("_name"):
                return ok + [("X-Error", "Please choose a name.")], b"", None
            uid, name = self.identity(q)
            headers = ok + [
                ("X-Type", "login"),
                ("X-UID", uid),
                ("X-Name", name),
                ("X-Server", self.match_server),
                ("X-Token", join_token(self.match_password, uid, name, q)
                 if self.match_password else md5hex("token|" + uid)),
                ("X-News", self.news),
            ]
            body = {
                "html": self.news_html,
                "sync": self.sync_message(form.get("sync", "")),
                "rank": self.rank,
                "valid": self.validate(form.get("rdata", "")),
            }
            return headers, json.dumps(body).encode("utf-8"), None
        if action == "receipts" and self.receipts_reply == "error":
            return ok + [("X-Type", "receipts"), ("X-Error", "The store is closed.")], b"{}", None
        if action == "receipts" and self.receipts_reply == "malformed":
            return ok + [("X-Type", "receipts")], b'{"valid": {"x": 1', None
        if action == "receipts":
            valid = self.validate(form.get("rdata", ""))
            headers = ok + [("X-Type", "receipts")]
            if valid:
                headers.append(("X-Receipt", ",".join(sorted(valid))))
            return headers, json.dumps({"valid": valid}).encode("utf-8"), None
        if action == "store":
            if self.store_json is not None:
                return ok + [("X-Type", "store")], self.store_json.encode("utf-8"), None
            return ok + [("X-Type", "store")], json.dumps(STORE_PAGE).encode("utf-8"), None
        if action == "test_error":
            return ok + [("X-Type", "login"), ("X-Error", "Something went wrong.")], b"{}", None
        if action == "test_noresponse":
            return [("X-Type", "login")], b"{}", None
        if action == "test_lowercase":
            return [("X-Response", "ok"), ("X-Type", "login")], b"{}", None
        if action == "test_notype":
            return ok, b"plain", None
        if action == "test_echo":
            return ok + [("X-Type", "echo")], form.get("data", "").encode("utf-8"), None
        if action == "test_long":
            headers = ok + [
                ("X-Type", "login"),
                ("X-UID", "u" * 100),
                ("X-Name", "n" * 100),
                ("X-Server", "s" * 300),
                ("X-Token", "t" * 300),
                ("X-News", "99999999999999999999"),
            ]
            return headers, b"x", None
        if action == "test_cut":
            return ok + [("X-Type", "echo")], b"short", 100
        return ok + [("X-Error", "Unknown action '%s'." % action)], b"", None


# The news a login shows by default: its Play button goes on to the play
# menu, so the road from login to the galaxy map never stops here.
DEFAULT_NEWS = ("<table><tr><td><p>News from the stand-in service.</p>"
                "<tr><td><input type='button' class='button1' name='play' value='Play' onclick='tab:play' />"
                "</table>")


# The store page the service describes: two coin packs on sale, one not yet.
STORE_PAGE = {
    "header": "Kestrocoins",
    "footer": "Coins arrive a few moments after the purchase.",
    "recent": 0,
    "limit": 100000,
    "data": {
        "1": {"id": "coins1000", "ready": True, "price": "0.99", "coins": 1000, "title": "Pouch"},
        "2": {"id": "coins25000", "ready": True, "price": "19.99", "coins": 25000, "title": "Chest"},
        "3": {"id": "coins99000", "ready": False, "price": "49.99", "coins": 99000, "title": "Vault"},
    },
}


# Noise for invalid answers: text, control characters and a terminal escape
# that would clear the screen if a log printed it as it came.
NOISE = b"<html>proxy page\r\n\x00\x07\x1b[2J\x1b]0;title\x07\xff\xfe\tend\n"


def make_handler(service, verbose):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"
        timeout = 10  # a client that stops sending is dropped, not waited for

        def log_message(self, fmt, *args):
            if verbose:
                sys.stderr.write("standin: " + (fmt % args) + "\n")

        def reply(self, status, headers, body, announced=None):
            self.send_response(status)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body) if announced is None else announced))
            for key, value in headers:
                self.send_header(key, value)
            self.end_headers()
            self.wfile.write(body)

        def stream(self, status, headers, size, pattern):
            """A body of size bytes written in pieces, so a huge answer costs
            the service no memory; stops when the client leaves."""
            self.send_response(status)
            if not service.no_length:
                self.send_header("Content-Length", str(size))
            for key, value in headers:
                self.send_header(key, value)
            self.end_headers()
            piece = (pattern * (65536 // len(pattern) + 1))[:65536]
            try:
                left = size
                while left > 0:
                    self.wfile.write(piece[:left])
                    left -= len(piece)
            except OSError:
                pass
            self.close_connection = True

        def drip(self, headers):
            """A header, then one byte every drip_ms until the client leaves
            (or ten minutes)."""
            self.send_response(200)
            for key, value in headers:
                self.send_header(key, value)
            self.end_headers()
            try:
                self.wfile.flush()
                end = time.monotonic() + 600
                while time.monotonic() < end:
                    time.sleep(service.drip_ms / 1000.0)
                    self.wfile.write(b"x")
                    self.wfile.flush()
            except OSError:
                pass
            self.close_connection = True

        def handle_any(self, form_text):
            parsed = urllib.parse.urlsplit(self.path)
            if parsed.path == "/k2/preboard.php":
                if service.preboard == "404":
                    return self.reply(404, [], b"not found\n")
                if service.preboard == "close":
                    self.close_connection = True
                    return None
                if service.preboard == "huge":
                    return self.stream(200, [], service.huge_bytes, b"Terms of service. ")
                if service.preboard == "drip":
                    return self.drip([])
                return self.reply(200, [], service.preboard_text.encode("utf-8"))
            if parsed.path == "/k2/store.php":
                return self.reply(200, [], b"<html><body>Stand-in store.</body></html>\n")
            if parsed.path not in ("/k2/api.php", "/kestrocom/k2/api.php"):
                return self.reply(404, [], b"not found\n")
            q = dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True))
            form = dict(urllib.parse.parse_qsl(form_text, keep_blank_values=True))
            action = q.get("_action", "")
            kind = "login" if action == "create" else action
            if service.api_reply != "normal":
                service.requests.append((action, q, form))
            if service.api_reply == "huge":
                return self.stream(200, [("X-Response", "OK"), ("X-Type", kind)], service.huge_bytes, b"x")
            if service.api_reply == "invalid":
                return self.stream(502, [("X-Type", kind)], service.huge_bytes, NOISE)
            if service.api_reply == "drip":
                return self.drip([("X-Response", "OK"), ("X-Type", kind)])
            headers, body, announced = service.answer(action, q, form)
            self.reply(200, headers, body, announced)

        def do_GET(self):
            self.handle_any("")

        def do_POST(self):
            try:
                length = int(self.headers.get("Content-Length", "0"))
            except ValueError:
                length = 0
            if length < 0 or length > 16 << 20:
                return self.reply(413, [], b"too large\n")
            self.handle_any(self.rfile.read(length).decode("utf-8", "replace"))

    return Handler


class Server(http.server.ThreadingHTTPServer):
    """One thread per connection: a client may open a connection and send its
    request much later (a page left before its text came keeps its fetch),
    and a dripping or huge answer holds only its own connection. The service
    answers one request at a time (Service.lock). A long backlog leaves room
    for a client's burst of connections: a short one would make the kernel
    drop some and the client retry them a second later."""
    daemon_threads = True
    request_queue_size = 128


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--rank", type=int, default=3)
    parser.add_argument("--match-server", default="127.0.0.1",
                        help="HOST:PORT of the home server for online play")
    parser.add_argument("--match-password", default="",
                        help="the password the home server hosts with")
    parser.add_argument("--doc", action="append", help="NAME=VERSION:TEXT, a document to push")
    # Front-end pages.
    parser.add_argument("--preboard", choices=("ok", "404", "close", "huge", "drip"), default="ok")
    parser.add_argument("--preboard-text", default="Stand-in terms of service.\n")
    parser.add_argument("--news", default="1")
    parser.add_argument("--news-html", default=DEFAULT_NEWS)
    parser.add_argument("--exit-on-eof", action="store_true",
                        help="stop when standard input closes (tests)")
    parser.add_argument("--verbose", action="store_true")
    # The store's options.
    parser.add_argument("--store-json", help="the body of the \"store\" answer, as given")
    parser.add_argument("--receipts-reply", choices=("ok", "error", "malformed"), default="ok",
                        help="error: an X-Error answer; malformed: a cut JSON body")
    parser.add_argument("--request-log", help="appends {action, query, form} of every request, one JSON line each")
    # A broken or hostile service.
    parser.add_argument("--api-reply", choices=("normal", "huge", "invalid", "drip"), default="normal",
                        help="how every /k2/api.php request is answered")
    parser.add_argument("--huge-bytes", type=int, default=20 << 20,
                        help="the body size of huge and invalid answers")
    parser.add_argument("--no-length", action="store_true",
                        help="huge and invalid bodies without a Content-Length")
    parser.add_argument("--drip-ms", type=int, default=1000,
                        help="milliseconds between the bytes of a dripping answer")
    args = parser.parse_args()

    server = Server(("127.0.0.1", args.port), make_handler(Service(args), args.verbose))
    print(server.server_address[1], flush=True)
    if args.exit_on_eof:
        def watch():
            sys.stdin.read()
            os._exit(0)
        threading.Thread(target=watch, daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

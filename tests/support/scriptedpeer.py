#!/usr/bin/python3
"""A scripted XMPP peer for the tests (driven by ScriptedPeer in scriptedpeer.h).

Talks JSON lines: the first line on stdin holds the settings
  {"jid", "password", "host", "port", "ca", and "script" (Python text) or "scriptFile"};
every later line is a command {"cmd": name, "id": n, "args": {...}}, answered by the
event "reply" {"id": n, "result": ...} or {"id": n, "error": text}. On stdout the peer
writes events {"event": name, "data": {...}}: "ready" {"jid"} once the session is up,
"failed" {"error"} when it cannot get there (the peer then ends), "error" {"error"} when
a handler of the script raised, and whatever the script emits. The peer ends when stdin
closes. Its own log and anything a script prints go to stderr.

The script runs before the login with these names: peer (peer.command(name) registers a
command handler that takes the args and returns a JSON value, plain or async;
peer.on_start registers a coroutine run after the login and before "ready";
peer.emit(name, data) sends an event), xmpp (the slixmpp client), slixmpp, asyncio, ET
(xml.etree.ElementTree), and for a script file __file__, with its folder on the import
path. Built-in commands: "echo" (returns its args), "send_raw" {"xml"}, "send_message"
{"to", "body", "type", and optionally "id", "receipt" (true asks for a delivery
receipt) and "chat_state" ("active", "composing", ...)}, "send_receipt" {"to", "id",
optionally "type"} (confirms the message of that id) and "watch_messages" {}: from then
on each message the peer receives is the event "message" {"from", "to", "id", "type",
"body", "receipt_request" (bool), "receipt_for" (the id a receipt confirms, else ""),
"chat_state" (else "")}.
"""

import asyncio
import json
import logging
import os
import sys
import traceback
import xml.etree.ElementTree as ET

import slixmpp
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import StanzaPath

RECEIPTS = "urn:xmpp:receipts"
CHAT_STATES = "http://jabber.org/protocol/chatstates"

protocol_out = sys.stdout
# What a script prints must not end up among the events.
sys.stdout = sys.stderr


class Peer:
    def __init__(self, xmpp):
        self.xmpp = xmpp
        self.commands = {
            "echo": lambda args: args,
            "send_raw": self._send_raw,
            "send_message": self._send_message,
            "send_receipt": self._send_receipt,
            "watch_messages": self._watch_messages,
        }
        self.watching = False
        self.start_hooks = []

    def command(self, name):
        def register(handler):
            self.commands[name] = handler
            return handler

        return register

    def on_start(self, hook):
        self.start_hooks.append(hook)
        return hook

    def emit(self, name, data=None):
        protocol_out.write(json.dumps({"event": name, "data": data if data is not None else {}}) + "\n")
        protocol_out.flush()

    def _send_raw(self, args):
        self.xmpp.send_raw(args["xml"])
        return {}

    def _send_message(self, args):
        message = self.xmpp.make_message(mto=args["to"], mbody=args.get("body", ""), mtype=args.get("type", "chat"))
        if args.get("id"):
            message["id"] = args["id"]
        if args.get("receipt"):
            message.xml.append(ET.Element("{%s}request" % RECEIPTS))
        if args.get("chat_state"):
            message.xml.append(ET.Element("{%s}%s" % (CHAT_STATES, args["chat_state"])))
        message.send()
        return {"id": message["id"]}

    def _send_receipt(self, args):
        message = self.xmpp.make_message(mto=args["to"], mtype=args.get("type"))
        message.xml.append(ET.Element("{%s}received" % RECEIPTS, {"id": args["id"]}))
        message.send()
        return {}

    def _watch_messages(self, _args):
        if not self.watching:
            self.watching = True
            # Every message stanza, those without a body (receipts) included.
            self.xmpp.register_handler(Callback("watched messages", StanzaPath("message"), self._report_message))
        return {}

    def _report_message(self, message):
        received = message.xml.find("{%s}received" % RECEIPTS)
        self.emit("message", {
            "from": str(message["from"]),
            "to": str(message["to"]),
            "id": message["id"],
            "type": message["type"],
            "body": message["body"],
            "receipt_request": message.xml.find("{%s}request" % RECEIPTS) is not None,
            "receipt_for": received.get("id", "") if received is not None else "",
            "chat_state": next((child.tag.split("}")[1] for child in message.xml
                                if child.tag.startswith("{%s}" % CHAT_STATES)), ""),
        })

    async def run_command(self, line):
        try:
            request = json.loads(line)
        except ValueError as e:
            self.emit("error", {"error": "unreadable command: %s" % e})
            return
        reply = {"id": request.get("id")}
        try:
            handler = self.commands[request["cmd"]]
            result = handler(request.get("args") or {})
            if asyncio.iscoroutine(result):
                result = await result
            reply["result"] = result
        except Exception:
            reply["error"] = traceback.format_exc()
        self.emit("reply", reply)


async def read_lines(loop):
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            return
        if line.strip():
            yield line.decode("utf-8")


async def main(loop):
    lines = read_lines(loop)
    try:
        settings = json.loads(await lines.__anext__())
    except (StopAsyncIteration, ValueError) as e:
        print("no settings: %r" % e, file=sys.stderr)
        return 2

    xmpp = slixmpp.ClientXMPP(settings["jid"], settings["password"])
    xmpp.ca_certs = settings["ca"]

    async def greet():
        xmpp.send_presence()
        await xmpp.get_roster()

    failures = {
        "failed_all_auth": lambda _e: "authentication failed",
        "connection_failed": lambda e: "connection failed: %s" % e,
    }
    return await drive(loop, lines, settings, xmpp,
                       lambda: xmpp.connect(address=(settings["host"], int(settings["port"]))), greet, failures)


async def drive(loop, lines, settings, xmpp, connect, greet, failures):
    """Runs the test's script against the session xmpp (a client or a component), connects
    with connect(), reports "ready" once the session has started, greet() (when given)
    and the script's start hooks have run, then runs commands until stdin ends. failures
    maps slixmpp events to the text of the failure they mean."""
    peer = Peer(xmpp)
    ended = asyncio.Event()
    outcome = loop.create_future()

    def report(exception):
        peer.emit("error", {"error": "".join(traceback.format_exception(exception))})

    xmpp.exception = report

    async def session_start(_event):
        try:
            if greet is not None:
                await greet()
            for hook in peer.start_hooks:
                await hook()
        except Exception:
            if not outcome.done():
                outcome.set_result(traceback.format_exc())
            return
        if not outcome.done():
            outcome.set_result(None)

    def failed(text):
        if not outcome.done():
            outcome.set_result(text)

    xmpp.add_event_handler("session_start", session_start)
    for event, describe in failures.items():
        xmpp.add_event_handler(event, lambda e, describe=describe: failed(describe(e)))
    xmpp.add_event_handler("disconnected", lambda _e: ended.set())

    try:
        namespace = {"peer": peer, "xmpp": xmpp, "slixmpp": slixmpp, "asyncio": asyncio, "ET": ET}
        if "scriptFile" in settings:
            with open(settings["scriptFile"], encoding="utf-8") as f:
                source, name = f.read(), settings["scriptFile"]
            # A script file imports the modules beside it, and finds others from its own place.
            namespace["__file__"] = name
            sys.path.insert(0, os.path.dirname(os.path.abspath(name)))
        else:
            source, name = settings.get("script", ""), "<test script>"
        exec(compile(source, name, "exec"), namespace)
    except Exception:
        peer.emit("failed", {"error": traceback.format_exc()})
        return 1

    # Commands that come early wait for the session; the end of stdin ends the peer at
    # any time, a login that hangs included.
    commands = asyncio.Queue()

    async def pump():
        async for line in lines:
            await commands.put(line)
        await commands.put(None)

    pumping = loop.create_task(pump())
    connect()
    await asyncio.wait({outcome, pumping}, return_when=asyncio.FIRST_COMPLETED)
    if not outcome.done():
        xmpp.abort()
        return 1
    if outcome.result() is not None:
        peer.emit("failed", {"error": outcome.result()})
        xmpp.abort()
        return 1
    peer.emit("ready", {"jid": str(xmpp.boundjid)})

    running = set()
    while (line := await commands.get()) is not None:
        task = loop.create_task(peer.run_command(line))
        running.add(task)
        task.add_done_callback(running.discard)

    xmpp.disconnect()
    try:
        await asyncio.wait_for(ended.wait(), 5)
    except asyncio.TimeoutError:
        xmpp.abort()
    return 0

if __name__ == "__main__":
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr, format="%(levelname)s %(name)s: %(message)s")
    event_loop = asyncio.new_event_loop()
    asyncio.set_event_loop(event_loop)
    sys.exit(event_loop.run_until_complete(main(event_loop)))

#!/usr/bin/python3
"""A scripted external component for the tests (driven by ScriptedComponent in
scriptedcomponent.h): a slixmpp ComponentXMPP on the private prosody's component port.

It talks the JSON lines of scriptedpeer.py. The first line on stdin holds the settings
  {"jid" (the component's domain), "secret", "host", "port", and "script" or "scriptFile"};
"ready" {"jid"} comes once the server accepted the component. The script gets the same
names as a scripted peer's (peer, xmpp, slixmpp, asyncio, ET), xmpp being the component;
it registers the plug-ins it needs (xmpp.register_plugin) and its handlers, and may
answer as any address of its domain.
"""

import asyncio
import json
import logging
import os
import sys
import traceback
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scriptedpeer  # noqa: E402

import slixmpp  # noqa: E402
from slixmpp.componentxmpp import ComponentXMPP  # noqa: E402


async def main(loop):
    lines = scriptedpeer.read_lines(loop)
    try:
        settings = json.loads(await lines.__anext__())
    except (StopAsyncIteration, ValueError) as e:
        print("no settings: %r" % e, file=sys.stderr)
        return 2

    xmpp = ComponentXMPP(settings["jid"], settings["secret"], settings["host"], int(settings["port"]))
    peer = scriptedpeer.Peer(xmpp)
    ended = asyncio.Event()
    outcome = loop.create_future()

    def report(exception):
        peer.emit("error", {"error": "".join(traceback.format_exception(exception))})

    xmpp.exception = report

    async def session_start(_event):
        try:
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
    xmpp.add_event_handler("connection_failed", lambda e: failed("connection failed: %s" % e))
    xmpp.add_event_handler("stream_error", lambda e: failed("stream error: %s" % e))
    xmpp.add_event_handler("disconnected", lambda _e: ended.set())

    try:
        if "scriptFile" in settings:
            with open(settings["scriptFile"], encoding="utf-8") as f:
                source, name = f.read(), settings["scriptFile"]
        else:
            source, name = settings.get("script", ""), "<test script>"
        namespace = {"peer": peer, "xmpp": xmpp, "slixmpp": slixmpp, "asyncio": asyncio, "ET": ET}
        exec(compile(source, name, "exec"), namespace)
    except Exception:
        peer.emit("failed", {"error": traceback.format_exc()})
        return 1

    commands = asyncio.Queue()

    async def pump():
        async for line in lines:
            await commands.put(line)
        await commands.put(None)

    pumping = loop.create_task(pump())
    xmpp.connect()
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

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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scriptedpeer  # noqa: E402

from slixmpp.componentxmpp import ComponentXMPP  # noqa: E402


async def main(loop):
    lines = scriptedpeer.read_lines(loop)
    try:
        settings = json.loads(await lines.__anext__())
    except (StopAsyncIteration, ValueError) as e:
        print("no settings: %r" % e, file=sys.stderr)
        return 2

    xmpp = ComponentXMPP(settings["jid"], settings["secret"], settings["host"], int(settings["port"]))
    failures = {
        "connection_failed": lambda e: "connection failed: %s" % e,
        "stream_error": lambda e: "stream error: %s" % e,
    }
    return await scriptedpeer.drive(loop, lines, settings, xmpp, xmpp.connect, None, failures)

if __name__ == "__main__":
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr, format="%(levelname)s %(name)s: %(message)s")
    event_loop = asyncio.new_event_loop()
    asyncio.set_event_loop(event_loop)
    sys.exit(event_loop.run_until_complete(main(event_loop)))

#!/usr/bin/python3
"""An independent OMEMO device for the tests: python-omemo with its legacy backend.

Reads one JSON request per line on stdin and answers with one JSON line on stdout.
Bundles, device lists and messages cross as the XML the backend itself writes and reads.
"""
import asyncio
import json
import os
import sys
import xml.etree.ElementTree as ET

import omemo
import oldmemo
import oldmemo.etree
import xeddsa

# The device is the demo's, which the demo ships beside its own peers.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo"))
from omemodevice import NS, TrustingDevice, create_device, fingerprint  # noqa: E402

ET.register_namespace("", NS)


class Peer(TrustingDevice):
    published_bundle = None
    own_list = {}
    device_lists = {}
    bundles = {}
    sent = []

    @staticmethod
    async def _upload_bundle(bundle):
        Peer.published_bundle = ET.tostring(oldmemo.etree.serialize_bundle(bundle), encoding="unicode")

    @staticmethod
    async def _download_bundle(namespace, bare_jid, device_id):
        xml = Peer.bundles.get((bare_jid, device_id))
        if xml is None:
            raise omemo.BundleDownloadFailed("no bundle for %s/%d" % (bare_jid, device_id))
        return oldmemo.etree.parse_bundle(ET.fromstring(xml), bare_jid, device_id)

    @staticmethod
    async def _delete_bundle(namespace, device_id):
        pass

    @staticmethod
    async def _upload_device_list(namespace, device_list):
        Peer.own_list = dict(device_list)

    @staticmethod
    async def _download_device_list(namespace, bare_jid):
        if bare_jid == Peer.jid:
            return dict(Peer.own_list)
        return dict(Peer.device_lists.get(bare_jid, {}))

    @staticmethod
    async def _send_message(message, bare_jid):
        Peer.sent.append(ET.tostring(oldmemo.etree.serialize_message(message), encoding="unicode"))


async def handle(manager, request):
    op = request["op"]
    if op == "bundle":
        info, _ = await manager.get_own_device_information()
        return {"device": info.device_id, "bundle": Peer.published_bundle}
    if op == "devices":
        ids = oldmemo.etree.parse_device_list(ET.fromstring(request["list"]))
        Peer.device_lists[request["jid"]] = ids
        for device, xml in request.get("bundles", {}).items():
            Peer.bundles[(request["jid"], int(device))] = xml
        await manager.refresh_device_list(NS, request["jid"])
        return {"ok": True}
    if op == "encrypt":
        messages, errors = await manager.encrypt(frozenset([request["to"]]), {NS: request["text"].encode("utf-8")})
        message = next(m for m in messages if m.namespace == NS)
        return {"encrypted": ET.tostring(oldmemo.etree.serialize_message(message), encoding="unicode"),
                "errors": [repr(e) for e in errors]}
    if op == "decrypt":
        message = await oldmemo.etree.parse_message(ET.fromstring(request["encrypted"]), request["from"], Peer.jid, manager)
        plaintext, device, _ = await manager.decrypt(message)
        curve = xeddsa.ed25519_pub_to_curve25519_pub(device.identity_key)
        return {"text": None if plaintext is None else plaintext.decode("utf-8"), "device": device.device_id,
                "fingerprint": fingerprint(curve)}
    raise ValueError("unknown request " + op)


async def main():
    Peer.jid = sys.argv[1]
    manager = await create_device(Peer, Peer.jid)
    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            break
        try:
            answer = await handle(manager, json.loads(line))
        except Exception as error:  # the test shows what went wrong
            answer = {"error": "%s: %s" % (type(error).__name__, error)}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


asyncio.run(main())

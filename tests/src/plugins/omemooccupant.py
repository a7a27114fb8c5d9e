# An independent OMEMO device on the private prosody: python-omemo with its legacy
# backend inside a slixmpp session. It keeps its keys on PEP as any client does, joins
# rooms, writes and reads encrypted chat and room messages, opens encrypted file links,
# and can start over with a new identity key under its old device id. The keys of an
# account whose PEP it may not read, as a stranger may not, can be handed to it.
import hashlib
import os
import secrets
import ssl
import sys
import urllib.request

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

import omemo.session_manager
import oldmemo.etree
import xeddsa

# The device itself is the demo's, which the demo ships beside its own peers.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "demo"))
import omemodevice  # noqa: E402
from omemodevice import FALLBACK, NS, create_device, pep_device  # noqa: E402

MUC = "http://jabber.org/protocol/muc"
MUC_USER = MUC + "#user"
MUC_OWNER = MUC + "#owner"

state = {"manager": None, "forget_own_list": False}
real_jids = {}
joined = {}


def send_device_message(message, bare_jid):
    msg = xmpp.make_message(mto=bare_jid, mtype="chat")
    msg.xml.append(oldmemo.etree.serialize_message(message))
    msg.send()


PepDevice = pep_device(xmpp, send_device_message, lambda: state["forget_own_list"])
handed_lists = {}
handed_bundles = {}


class Device(PepDevice):
    """Takes what was handed over before it asks PEP."""

    @staticmethod
    async def _download_bundle(namespace, bare_jid, device_id):
        xml = handed_bundles.get((bare_jid, device_id))
        if xml is None:
            return await PepDevice._download_bundle(namespace, bare_jid, device_id)
        return oldmemo.etree.parse_bundle(ET.fromstring(xml), bare_jid, device_id)

    @staticmethod
    async def _download_device_list(namespace, bare_jid):
        if bare_jid in handed_lists:
            return dict(handed_lists[bare_jid])
        return await PepDevice._download_device_list(namespace, bare_jid)


async def new_device():
    state["manager"] = await create_device(Device, xmpp.boundjid.bare)


def fingerprint(identity_key):
    return omemodevice.fingerprint(xeddsa.ed25519_pub_to_curve25519_pub(identity_key))


@peer.on_start
async def start():
    await new_device()


@peer.command("device")
async def device(args):
    info, _ = await state["manager"].get_own_device_information()
    return {"device": info.device_id, "fingerprint": fingerprint(info.identity_key)}


@peer.command("new_identity")
async def new_identity(args):
    info, _ = await state["manager"].get_own_device_information()
    # The next device id drawn is the old one; the old list must not rule it out.
    omemo.session_manager.secrets = type("Fixed", (), {"randbelow": staticmethod(
        lambda _n: info.device_id - Device.DEVICE_ID_MIN)})
    state["forget_own_list"] = True
    try:
        await new_device()
    finally:
        omemo.session_manager.secrets = secrets
        state["forget_own_list"] = False
    return await device(args)


@peer.command("hand_keys")
def hand_keys(args):
    """The device list {"list"} and bundles {"bundles": {device id: XML}} of the bare JID
    {"jid"}, as that account published them."""
    handed_lists[args["jid"]] = oldmemo.etree.parse_device_list(ET.fromstring(args["list"]))
    for device, xml in args.get("bundles", {}).items():
        handed_bundles[(args["jid"], int(device))] = xml
    return {}


def fetch_link(link, ca):
    url, _, anchor = link.partition("#")
    if not url.startswith("aesgcm://"):
        raise ValueError("not an aesgcm link: " + link)
    context = ssl.create_default_context(cafile=ca)
    with urllib.request.urlopen("https://" + url[len("aesgcm://"):], context=context, timeout=20) as answer:
        sealed = answer.read()
    key = bytes.fromhex(anchor)
    plain = AESGCM(key[12:]).decrypt(key[:12], sealed, None)
    return {"sha256": hashlib.sha256(plain).hexdigest(), "size": len(plain), "sealedSize": len(sealed)}


@peer.command("fetch")
async def fetch(args):
    """Downloads an "aesgcm" link over https, trusting the CA file "ca", and opens it."""
    return await asyncio.get_event_loop().run_in_executor(None, fetch_link, args["link"], args["ca"])


@peer.command("subscribe")
def subscribe(args):
    xmpp.send_presence(pto=args["jid"], ptype="subscribe")
    return {}


async def enter(room, nick):
    joined[room] = asyncio.get_event_loop().create_future()
    xmpp.send_raw("<presence to='%s/%s'><x xmlns='%s'/></presence>" % (room, nick, MUC))
    return await asyncio.wait_for(joined[room], 10)


@peer.command("create")
async def create(args):
    room = args["room"]
    await enter(room, args["nick"])
    form = ("<query xmlns='%s'><x xmlns='jabber:x:data' type='submit'>"
            "<field var='FORM_TYPE'><value>http://jabber.org/protocol/muc#roomconfig</value></field>"
            "<field var='muc#roomconfig_whois'><value>%s</value></field></x></query>") % (
                MUC_OWNER, "moderators" if args.get("anonymous") else "anyone")
    iq = xmpp.make_iq_set(ito=room)
    iq.xml.append(ET.fromstring(form))
    await iq.send(timeout=10)
    return {}


@peer.command("join")
async def join(args):
    await enter(args["room"], args["nick"])
    return {}


@peer.command("send")
async def send(args):
    """Encrypts text for the bare JIDs in "for" and sends it to "to" with its type,
    without an id when "noId" is set."""
    # Device lists are read when needed rather than followed by notifications.
    for jid in args["for"]:
        await state["manager"].refresh_device_list(NS, jid)
    messages, errors = await state["manager"].encrypt(frozenset(args["for"]), {NS: args["text"].encode("utf-8")})
    message = next(m for m in messages if m.namespace == NS)
    msg = xmpp.make_message(mto=args["to"], mtype=args.get("type", "chat"), mbody=FALLBACK)
    if not args.get("noId"):
        msg["id"] = xmpp.new_id()
    msg.xml.append(oldmemo.etree.serialize_message(message))
    msg.send()
    return {"errors": [repr(e) for e in errors]}


def on_presence(pres):
    x = pres.xml.find("{%s}x" % MUC_USER)
    if x is None:
        return
    item = x.find("{%s}item" % MUC_USER)
    if item is not None and item.get("jid"):
        real_jids[str(pres["from"])] = item.get("jid").split("/")[0]
    codes = [s.get("code") for s in x.findall("{%s}status" % MUC_USER)]
    room = pres["from"].bare
    if "110" in codes and room in joined and not joined[room].done():
        joined[room].set_result(True)


async def on_message(msg):
    encrypted = msg.xml.find("{%s}encrypted" % NS)
    if encrypted is None and msg["type"] == "chat" and msg["body"]:
        # What came in clear, whole, for the test to look at.
        peer.emit("plain", {"from": str(msg["from"]), "body": msg["body"], "xml": str(msg)})
        return
    if encrypted is None or msg["type"] not in ("chat", "groupchat"):
        return
    # In a room, and in a private chat through it, the sender is the occupant's real address.
    occupant = msg["type"] == "groupchat" or msg["from"].bare in joined
    sender = real_jids.get(str(msg["from"])) if occupant else msg["from"].bare
    data = {"from": str(msg["from"]), "type": msg["type"], "id": msg["id"]}
    try:
        message = await oldmemo.etree.parse_message(encrypted, sender, xmpp.boundjid.bare, state["manager"])
        plaintext, device, _ = await state["manager"].decrypt(message)
        data["text"] = None if plaintext is None else plaintext.decode("utf-8")
        data["device"] = device.device_id
    except Exception as e:
        data["error"] = "%s: %s" % (type(e).__name__, e)
    peer.emit("decrypted", data)


xmpp.add_event_handler("presence", on_presence)
xmpp.add_event_handler("message", on_message)

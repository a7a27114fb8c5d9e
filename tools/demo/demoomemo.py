# The demo contact's OMEMO device: python-omemo with its legacy backend in a session of
# its own beside the contact's velk one. Its keys live in memory for this run only and
# its bundle and device list on the demo server's PEP. It reads the encrypted chat
# messages sent to the contact, those to the other session included (by carbons), and
# answers each encrypted to the session that wrote.
import omemo
import oldmemo
import oldmemo.etree

NS = "eu.siacs.conversations.axolotl"
PUBSUB = "http://jabber.org/protocol/pubsub"
DEVICE_LIST = NS + ".devicelist"
CARBONS = "urn:xmpp:carbons:2"
FORWARD = "urn:xmpp:forward:0"
FALLBACK = "I sent you an OMEMO encrypted message but your client doesn't seem to support that."
state = {"manager": None}


async def fetch_item(jid, node):
    iq = xmpp.make_iq_get(ito=jid)
    iq.xml.append(ET.fromstring("<pubsub xmlns='%s'><items node='%s'/></pubsub>" % (PUBSUB, node)))
    try:
        reply = await iq.send(timeout=10)
    except slixmpp.exceptions.IqError as e:
        if e.iq["error"]["condition"] == "item-not-found":
            return None
        raise
    item = reply.xml.find("{%s}pubsub/{%s}items/{%s}item" % (PUBSUB, PUBSUB, PUBSUB))
    return item[0] if item is not None and len(item) else None


async def publish(node, payload):
    iq = xmpp.make_iq_set()
    pubsub = ET.SubElement(iq.xml, "{%s}pubsub" % PUBSUB)
    item = ET.SubElement(ET.SubElement(pubsub, "{%s}publish" % PUBSUB, node=node), "{%s}item" % PUBSUB)
    item.append(payload)
    await iq.send(timeout=10)


def envelope(to, message):
    msg = xmpp.make_message(mto=to, mtype="chat", mbody=FALLBACK)
    msg["id"] = xmpp.new_id()
    msg.xml.append(oldmemo.etree.serialize_message(message))
    msg.xml.append(ET.fromstring("<encryption xmlns='urn:xmpp:eme:0' namespace='%s' name='OMEMO'/>" % NS))
    msg.xml.append(ET.fromstring("<store xmlns='urn:xmpp:hints'/>"))
    return msg


class Device(omemo.SessionManager):
    @staticmethod
    async def _upload_bundle(bundle):
        await publish("%s.bundles:%d" % (NS, bundle.device_id), oldmemo.etree.serialize_bundle(bundle))

    @staticmethod
    async def _download_bundle(namespace, bare_jid, device_id):
        try:
            element = await fetch_item(bare_jid, "%s.bundles:%d" % (NS, device_id))
        except Exception as e:
            raise omemo.BundleDownloadFailed("bundle of %s/%d: %r" % (bare_jid, device_id, e))
        if element is None:
            raise omemo.BundleDownloadFailed("no bundle for %s/%d" % (bare_jid, device_id))
        return oldmemo.etree.parse_bundle(element, bare_jid, device_id)

    @staticmethod
    async def _delete_bundle(namespace, device_id):
        pass

    @staticmethod
    async def _upload_device_list(namespace, device_list):
        await publish(DEVICE_LIST, oldmemo.etree.serialize_device_list(device_list))

    @staticmethod
    async def _download_device_list(namespace, bare_jid):
        element = await fetch_item(bare_jid, DEVICE_LIST)
        return {} if element is None else dict(oldmemo.etree.parse_device_list(element))

    # A demo contact answers anyone; whom the visitor trusts is the visitor's choice.
    async def _evaluate_custom_trust_level(self, device):
        return omemo.TrustLevel.TRUSTED

    async def _make_trust_decision(self, undecided, identifier):
        pass

    @staticmethod
    async def _send_message(message, bare_jid):
        envelope(bare_jid, message).send()


class Storage(omemo.Storage):
    def __init__(self):
        super().__init__()
        self.data = {}

    async def _load(self, key):
        return omemo.Just(self.data[key]) if key in self.data else omemo.Nothing()

    async def _store(self, key, value):
        self.data[key] = value

    async def _delete(self, key):
        self.data.pop(key, None)


@peer.on_start
async def start():
    storage = Storage()
    state["manager"] = await Device.create([oldmemo.Oldmemo(storage)], storage, xmpp.boundjid.bare, None, "undecided")
    # Below the velk session, which clients then take for the contact's best resource
    # (files, plain chat); what is sent to it comes here by carbons.
    xmpp.send_presence(ppriority=-1)
    enable = xmpp.make_iq_set()
    enable.xml.append(ET.fromstring("<enable xmlns='%s'/>" % CARBONS))
    await enable.send(timeout=10)


@peer.command("device")
async def device(args):
    info, _ = await state["manager"].get_own_device_information()
    return {"device": info.device_id}


def inner_message(msg):
    """The chat message and its sender: the stanza itself, or the one a carbon copy of a
    message to the contact's other session carries."""
    received = msg.xml.find("{%s}received" % CARBONS)
    if received is None:
        return msg.xml, msg["from"]
    # Only the own server hands out carbons.
    if msg["from"].bare != xmpp.boundjid.bare:
        return None, None
    inner = received.find("{%s}forwarded/{jabber:client}message" % FORWARD)
    if inner is None:
        return None, None
    return inner, slixmpp.JID(inner.get("from", ""))


async def on_message(msg):
    stanza, sender = inner_message(msg)
    if stanza is None or stanza.get("type") != "chat" or not sender.bare or sender.bare == xmpp.boundjid.bare:
        return
    encrypted = stanza.find("{%s}encrypted" % NS)
    if encrypted is None:
        return
    manager = state["manager"]
    try:
        message = await oldmemo.etree.parse_message(encrypted, sender.bare, xmpp.boundjid.bare, manager)
        plaintext, _, _ = await manager.decrypt(message)
    except Exception as e:
        peer.emit("undecryptable", {"from": str(sender), "error": "%s: %s" % (type(e).__name__, e)})
        return
    # A key exchange without text needs no answer.
    if plaintext is None:
        return
    text = plaintext.decode("utf-8")
    await manager.refresh_device_list(NS, sender.bare)
    messages, errors = await manager.encrypt(frozenset([sender.bare]), {NS: ("You said: %s" % text).encode("utf-8")})
    answer = next((m for m in messages if m.namespace == NS), None)
    if answer is None:
        peer.emit("unanswered", {"from": str(sender), "errors": [repr(e) for e in errors]})
        return
    # To the session that wrote; the others of that user get their copies by carbons.
    envelope(str(sender), answer).send()


from slixmpp.xmlstream.handler import CoroutineCallback
from slixmpp.xmlstream.matcher import MatchXPath

# Carbon copies and key exchanges come without a body, so neither raises "message".
for name, path in (("OmemoDirect", "{jabber:client}message/{%s}encrypted" % NS),
                   ("OmemoCarbon", "{jabber:client}message/{%s}received" % CARBONS)):
    xmpp.register_handler(CoroutineCallback(name, MatchXPath(path), on_message))

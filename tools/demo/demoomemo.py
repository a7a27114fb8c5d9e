# The demo contact's OMEMO device: python-omemo with its legacy backend in a session of
# its own beside the contact's velk one. Its keys live in memory for this run only and
# its bundle and device list on the demo server's PEP. It reads the encrypted chat
# messages sent to the contact, those to the other session included (by carbons), and
# answers each encrypted to the session that wrote. The game's messages it hands to the
# contact's game as "game" events, and encrypts what the game tells it to "answer".
import oldmemo.etree

from omemodevice import FALLBACK, NS, create_device, pep_device

CARBONS = "urn:xmpp:carbons:2"
FORWARD = "urn:xmpp:forward:0"
RECEIPTS = "urn:xmpp:receipts"
state = {"manager": None}


def envelope(to, message):
    msg = xmpp.make_message(mto=to, mtype="chat", mbody=FALLBACK)
    msg["id"] = xmpp.new_id()
    msg.xml.append(oldmemo.etree.serialize_message(message))
    msg.xml.append(ET.fromstring("<encryption xmlns='urn:xmpp:eme:0' namespace='%s' name='OMEMO'/>" % NS))
    msg.xml.append(ET.fromstring("<store xmlns='urn:xmpp:hints'/>"))
    return msg


# A demo contact answers anyone; whom the visitor trusts is the visitor's choice.
Device = pep_device(xmpp, lambda message, bare_jid: envelope(bare_jid, message).send())


@peer.on_start
async def start():
    state["manager"] = await create_device(Device, xmpp.boundjid.bare)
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


def is_game_text(text):
    """Noughts and crosses as the game plug-in writes it: its commands, and what it says to
    its opponent, which gets no "You said"."""
    return (text.lower().startswith("noughtsandcrosses") or text.startswith("starting noughts and crosses")
            or text.endswith(" won. Good game."))


async def encrypted_to(to, text):
    """The text encrypted for every device of to's user, sent to to; False when it could not be."""
    manager = state["manager"]
    bare = slixmpp.JID(to).bare
    await manager.refresh_device_list(NS, bare)
    messages, errors = await manager.encrypt(frozenset([bare]), {NS: text.encode("utf-8")})
    encrypted = next((m for m in messages if m.namespace == NS), None)
    if encrypted is None:
        peer.emit("unanswered", {"from": to, "errors": [repr(e) for e in errors]})
        return False
    # To the session that wrote; the others of that user get their copies by carbons.
    envelope(to, encrypted).send()
    return True


@peer.command("answer")
async def answer(args):
    return {"sent": await encrypted_to(args["to"], args["text"])}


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
    # Like any client, it confirms a message it read when the sender asks; the other
    # session, which leaves encrypted messages to this device, does not.
    if stanza.find("{%s}request" % RECEIPTS) is not None and stanza.get("id"):
        receipt = xmpp.make_message(mto=str(sender), mtype="chat")
        received = ET.Element("{%s}received" % RECEIPTS)
        received.set("id", stanza.get("id"))
        receipt.xml.append(received)
        receipt.send()
    text = plaintext.decode("utf-8")
    if is_game_text(text):
        peer.emit("game", {"from": str(sender), "text": text})
        return
    await encrypted_to(str(sender), "You said: %s" % text)


from slixmpp.xmlstream.handler import CoroutineCallback
from slixmpp.xmlstream.matcher import MatchXPath

# Carbon copies and key exchanges come without a body, so neither raises "message".
for name, path in (("OmemoDirect", "{jabber:client}message/{%s}encrypted" % NS),
                   ("OmemoCarbon", "{jabber:client}message/{%s}received" % CARBONS)):
    xmpp.register_handler(CoroutineCallback(name, MatchXPath(path), on_message))

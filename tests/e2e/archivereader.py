# Reads the account's own message archive on the server and reports, for each archived
# message with one contact, its body and whether it carried an OMEMO payload.
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

MAM = "urn:xmpp:mam:2"
OMEMO = "eu.siacs.conversations.axolotl"
found = []

def on_result(msg):
    forwarded = msg.xml.find("{%s}result/{urn:xmpp:forward:0}forwarded" % MAM)
    inner = None if forwarded is None else forwarded.find("{jabber:client}message")
    if inner is None:
        return
    body = inner.find("{jabber:client}body")
    found.append({"from": inner.get("from", ""), "to": inner.get("to", ""),
                  "body": "" if body is None else (body.text or ""),
                  "encrypted": inner.find("{%s}encrypted" % OMEMO) is not None})

xmpp.register_handler(Callback("archive result", MatchXPath("{jabber:client}message/{%s}result" % MAM), on_result))

@peer.command("archive")
async def archive(args):
    found.clear()
    request = xmpp.make_iq_set()
    form = ("<x xmlns='jabber:x:data' type='submit'>"
            "<field var='FORM_TYPE' type='hidden'><value>%s</value></field>"
            "<field var='with'><value>%s</value></field></x>") % (MAM, args["with"])
    request.xml.append(ET.fromstring("<query xmlns='%s' queryid='road'>%s</query>" % (MAM, form)))
    await request.send(timeout=10)
    return {"messages": list(found)}

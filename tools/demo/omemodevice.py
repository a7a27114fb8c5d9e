"""An OMEMO device of python-omemo's legacy backend whose keys live in memory for this run
only. Over a slixmpp session its bundle and device list live on the account's PEP, as
any client keeps them. The demo's contact and the tests' independent devices are built
on it; it stands beside the demo so that the demo needs nothing of the tests."""
import xml.etree.ElementTree as ET

import omemo
import oldmemo
import oldmemo.etree

NS = "eu.siacs.conversations.axolotl"
PUBSUB = "http://jabber.org/protocol/pubsub"
DEVICE_LIST = NS + ".devicelist"
FALLBACK = "I sent you an OMEMO encrypted message but your client doesn't seem to support that."


def bundle_node(device_id):
    return "%s.bundles:%d" % (NS, device_id)


def fingerprint(curve_key):
    """The key's digits as the clients show them, in groups of eight."""
    digits = curve_key.hex().upper()
    return " ".join(digits[i:i + 8] for i in range(0, len(digits), 8))


class MemoryStorage(omemo.Storage):
    def __init__(self):
        super().__init__()
        self.data = {}

    async def _load(self, key):
        return omemo.Just(self.data[key]) if key in self.data else omemo.Nothing()

    async def _store(self, key, value):
        self.data[key] = value

    async def _delete(self, key):
        self.data.pop(key, None)


class TrustingDevice(omemo.SessionManager):
    """Trusts every device it meets: whom to trust is the other side's choice, and what
    the other side does with that is what the tests look at."""

    async def _evaluate_custom_trust_level(self, device):
        return omemo.TrustLevel.TRUSTED

    async def _make_trust_decision(self, undecided, identifier):
        pass


async def create_device(device_class, bare_jid):
    """A new device with a new identity of that class, its keys in memory."""
    storage = MemoryStorage()
    return await device_class.create([oldmemo.Oldmemo(storage)], storage, bare_jid, None, "undecided")


async def fetch_item(xmpp, jid, node):
    """The payload of the node's item on that account's PEP; None when there is none."""
    import slixmpp.exceptions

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


async def publish(xmpp, node, payload):
    iq = xmpp.make_iq_set()
    pubsub = ET.SubElement(iq.xml, "{%s}pubsub" % PUBSUB)
    item = ET.SubElement(ET.SubElement(pubsub, "{%s}publish" % PUBSUB, node=node), "{%s}item" % PUBSUB)
    item.append(payload)
    await iq.send(timeout=10)


def pep_device(xmpp, send_message, hides_own_list=lambda: False):
    """The class of a device on the session xmpp: bundles and device lists on PEP, and
    send_message(message, bare_jid) for what the device writes by itself (key exchanges).
    While hides_own_list() holds, the device finds no list of its own."""

    class PepDevice(TrustingDevice):
        @staticmethod
        async def _upload_bundle(bundle):
            await publish(xmpp, bundle_node(bundle.device_id), oldmemo.etree.serialize_bundle(bundle))

        @staticmethod
        async def _download_bundle(namespace, bare_jid, device_id):
            try:
                element = await fetch_item(xmpp, bare_jid, bundle_node(device_id))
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
            await publish(xmpp, DEVICE_LIST, oldmemo.etree.serialize_device_list(device_list))

        @staticmethod
        async def _download_device_list(namespace, bare_jid):
            if bare_jid == xmpp.boundjid.bare and hides_own_list():
                return {}
            element = await fetch_item(xmpp, bare_jid, DEVICE_LIST)
            return {} if element is None else dict(oldmemo.etree.parse_device_list(element))

        @staticmethod
        async def _send_message(message, bare_jid):
            send_message(message, bare_jid)

    return PepDevice

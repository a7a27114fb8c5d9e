#!/usr/bin/env python3
"""Prints the entity-capabilities verification strings of the test vectors in
tests/velk/core/tst_caps.cpp and the fuzz seeds, computed independently of the code
under test."""

import base64
import hashlib

FEATURES = [
    "http://jabber.org/protocol/caps",
    "http://jabber.org/protocol/disco#info",
    "http://jabber.org/protocol/disco#items",
    "http://jabber.org/protocol/muc",
]


def verification_text(identities, features, forms=()):
    # identities: (category, type, lang, name); forms: (form type, {var: [values]})
    text = ""
    for category, kind, lang, name in sorted(identities):
        text += f"{category}/{kind}/{lang}/{name}<"
    for feature in sorted(features):
        text += feature + "<"
    for form_type, fields in sorted(forms):
        text += form_type + "<"
        for var in sorted(fields):
            text += var + "<"
            for value in sorted(fields[var]):
                text += value + "<"
    return text


def ver(text, algorithm="sha1"):
    return base64.b64encode(hashlib.new(algorithm, text.encode("utf-8")).digest()).decode("ascii")


simple = verification_text([("client", "pc", "", "Kivora 0.9.1")], FEATURES)
complex_ = verification_text(
    [("client", "pc", "en", "Kivora 0.11"), ("client", "pc", "el", "Κιβόρα 0.11")],
    FEATURES,
    [("urn:xmpp:dataforms:softwareinfo", {
        "ip_version": ["ipv6", "ipv4"],
        "os": ["Linux"],
        "os_version": ["6.1"],
        "software": ["Kivora"],
        "software_version": ["0.11"],
    })],
)

print("simple ", ver(simple))
print("complex", ver(complex_))

/*
 * Returns a fixed, well-formed XML stream as UTF-8 bytes. The bytes are the same on every call, so
 * a test can cut them at any offset and compare the results.
 */
#pragma once

#include <QtCore/QByteArray>

// What a server sends over one stream after STARTTLS and SASL: header, features,
// binding answer, stanzas of several shapes, stream-management traffic, closing tag.
inline QByteArray serverTranscript()
{
    // The adjacent literals join without separators, so the only white space between top-level
    // elements is the explicit space and newline before the message. \xc3\xbc is U+00FC in two
    // bytes; \xf0\x9f\x98\x80 is U+1F600 in four, and becomes two QChar units once decoded. A hex
    // escape takes in every hex digit after it, so text starting with a digit or a to f can't
    // directly follow one.
    return QByteArrayLiteral("<?xml version='1.0'?>"
                             "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
                             "id='a1b2c3' from='localhost' version='1.0' xml:lang='en'>"
                             "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
                             "<sm xmlns='urn:xmpp:sm:3'/><ver xmlns='urn:xmpp:features:rosterver'/></stream:features>"
                             "<iq type='result' id='bind_1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
                             "<jid>alice@localhost/kivora</jid></bind></iq>"
                             "<enabled xmlns='urn:xmpp:sm:3' id='ZzY' resume='true' max='600'/>"
                             " \n"
                             "<message from='bob@localhost/x' to='alice@localhost/kivora' type='chat' xml:lang='de'>"
                             "<body>Gr\xc3\xbc\xc3\x9f dich &amp; &lt;tsch\xc3\xbcss&gt; \xf0\x9f\x98\x80</body>"
                             "<active xmlns='http://jabber.org/protocol/chatstates'/></message>"
                             "<presence from='bob@localhost/x'><show>away</show><status>  spaced  </status>"
                             "<c xmlns='http://jabber.org/protocol/caps' hash='sha-1' node='n' ver='v='/></presence>"
                             "<r xmlns='urn:xmpp:sm:3'/>"
                             "<iq type='get' id='p1' from='localhost'><ping xmlns='urn:xmpp:ping'/></iq>"
                             "<a xmlns='urn:xmpp:sm:3' h='3'/>"
                             "</stream:stream>");
}

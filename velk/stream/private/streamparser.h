#pragma once

#include "parsedelement.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QSharedDataPointer>
#include <QtCore/QStringList>
#include <QtCore/QXmlStreamAttributes>

class QDomElement;

namespace XMPP {

// Turns the received bytes of one XML stream into events: the stream root's opening
// and closing tags, each complete top-level element as a DOM tree, and parse errors.
// Bytes may arrive in any chunks; an event appears once its markup is complete.
class StreamParser {
public:
    class Event {
    public:
        // Dropped: an element inside the root that passed a limit and was skipped to its
        // end (see setDropElementsOverLimits()); element() is its tag alone, without
        // children.
        enum Type { DocumentOpen = 0, DocumentClose = 1, Element = 2, Error = 3, ReplyPart = 4, Dropped = 5 };

        Event();
        Event(const Event &from);
        Event &operator=(const Event &from);
        ~Event();

        bool isNull() const;
        int type() const;
        QString namespaceURI() const;
        QString localName() const;
        QXmlStreamAttributes attributes() const;
        QDomElement element() const;
        // The same element, for messages as read: their DOM form is built by element()
        // or ParsedElement::element(), when first asked for.
        ParsedElement parsedElement() const;
        QString rawText() const;
        // Set on an Error or Dropped event caused by the parser's limits, not by bad markup.
        bool isLimitExceeded() const;
        // On a ReplyPart event: the id of the answer it came in, and its place among the
        // answer's parts (0 for the first). On a Dropped event, the id of the answer to a
        // request of ours it was, or empty.
        QString replyId() const;
        int partIndex() const;

    private:
        friend class StreamParser;
        class Private;
        QSharedDataPointer<Private> d;
    };

    // Defaults for the limits below: generous for avatars and archives, small enough
    // that a peer cannot make the client buffer without bound.
    static constexpr int DefaultMaxElementBytes = 8 * 1024 * 1024;
    static constexpr int DefaultMaxPendingBytes = 8 * 1024 * 1024;
    // Deepest nesting of elements inside the stream root. DOM copies, printing and
    // destruction recurse per level, so a peer must not choose the depth; exceeding
    // it is reported like the size limits.
    static constexpr int DefaultMaxDepth = 256;
    // Most DOM nodes (elements, attributes, text runs) in one top-level element. A node
    // costs hundreds of bytes, so a stanza of tiny elements within the byte limit could
    // still cost a gigabyte; this still leaves room for rosters of tens of thousands.
    static constexpr int DefaultMaxElementNodes = 100000;
    // Limits of an answer the client asked for. A roster comes in parts (see
    // expectReplyInParts()), so its nodes never add up, but its bytes do: 100,000
    // contacts with a few groups each take some 20 MB. Nothing else a client asks for
    // comes near (a vCard photo is limited to a few MiB, archive pages come as messages
    // of their own), and at some 650 bytes a DOM node the node limit still means up to
    // 330 MB for an answer a peer chose.
    static constexpr int DefaultMaxReplyBytes = 32 * 1024 * 1024;
    static constexpr int DefaultMaxReplyNodes = 500000;
    // Requests whose answers are remembered at once; older ones fall back to the
    // ordinary limits.
    static constexpr int MaxAwaitedReplies = 1024;

    StreamParser();
    ~StreamParser();

    void reset();
    void appendData(const QByteArray &chunk);
    Event readNext();
    QByteArray unparsedData() const;

    // Bytes received without any '>' (still queued), and bytes of one top-level
    // element, beyond which the parser reports an error instead of buffering more.
    void setLimits(int maxElementBytes, int maxPendingBytes);
    // Limits of the answers announced with expectReply().
    void setReplyLimits(int maxElementBytes, int maxElementNodes);
    // Off by default: a top-level element that passes a limit (depth, bytes, nodes,
    // attributes) ends the parse with an Error event. On, it is read to its end without
    // being kept and comes as a Dropped event, and parsing goes on. Skipping still ends
    // in an error when the element passes SkipFactor times its byte limit, or when
    // what is held for its open tags passes the byte limit.
    void setDropElementsOverLimits(bool on);
    static constexpr int SkipFactor = 4;
    // The next iq result or error with this id answers a request of ours and may be as
    // large as the reply limits; every other top-level element keeps the tight limits.
    // Kept across reset(), as a resumed stream still brings the answers.
    void expectReply(const QString &id);
    // Like expectReply(), and the children of the answer's payload (the items of a
    // roster, say) come out one by one as ReplyPart events as soon as each is read,
    // taken out of the answer, which then comes as an Element event without them. A
    // large answer is thus never held whole.
    void expectReplyInParts(const QString &id);
    // Like expectReply(), with limits tighter than the reply limits for this answer (a
    // small answer a peer is asked for unprompted by the user). Past them the answer is
    // dropped like any element over its limits.
    void expectReplyWithin(const QString &id, int maxElementBytes, int maxElementNodes);

private:
    Q_DISABLE_COPY(StreamParser)
    class Private;
    // Whether an iq of this type and id answers a request of ours; forgets the id.
    bool takeAwaitedReply(const QString &type, const QString &id);
    struct ReplyBound {
        int bytes;
        int nodes;
    };

    Private *d;
    int m_maxElementBytes = DefaultMaxElementBytes;
    int m_maxPendingBytes = DefaultMaxPendingBytes;
    int m_maxReplyBytes = DefaultMaxReplyBytes;
    int m_maxReplyNodes = DefaultMaxReplyNodes;
    bool m_dropOverLimit = false;
    QStringList m_awaitedReplies;
    QStringList m_partedReplies;
    QHash<QString, ReplyBound> m_replyBounds;
};

} // namespace XMPP

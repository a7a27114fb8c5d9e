#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <vector>

namespace XMPP {

// Splits the UTF-8 bytes of one XML stream into start tags, end tags and text, with
// namespaces resolved, as QXmlStreamReader does with namespace processing on, but for
// what a stream may carry: no DTD, no entities beyond the predefined and numeric ones.
// Comments and processing instructions are checked and skipped. Works straight on the
// bytes and shares recurring names, which makes it several times faster than the
// general reader. The caller hands in valid UTF-8 only.
class XmlTokenizer {
public:
    enum Token { NoToken, Invalid, StartElement, EndElement, Characters };

    // Far beyond any real stanza, yet small enough that a peer cannot make one tag cost
    // much more than its bytes, or every prefix a long search. A tag past them still
    // comes as a start tag, with tagOverLimit() set and only the first ones read.
    static constexpr int MaxAttributes = 4096;
    static constexpr int MaxBindings = 512;

    struct Attribute {
        QString namespaceUri;
        QString prefix;
        QString name;
        QString value;
    };

    XmlTokenizer();

    void addData(const QByteArray &data);
    // Appends to the buffer kept across calls, without a buffer of the caller's own.
    void addData(const char *data, qsizetype size);
    // Whether the last size bytes handed in are valid UTF-8.
    bool tailIsValidUtf8(qsizetype size) const;
    // The next complete token; NoToken until more data completes one.
    Token readNext();
    void raiseError(const QString &message);
    QString errorString() const { return m_errorString; }

    // Of the last start or end tag.
    const QString &namespaceUri() const { return m_namespaceUri; }
    const QString &name() const { return m_name; }
    // Of the last start tag: only its first attributeCount() entries are current.
    int attributeCount() const { return m_attributeCount; }
    const Attribute &attribute(int i) const { return m_attributes[size_t(i)]; }
    // Of the last Characters token.
    const QString &text() const { return m_text; }
    bool isWhitespace() const;
    // Of the last start tag: it had more attributes or namespace declarations than the
    // limits, and names it could not resolve without the rest were left without one.
    bool tagOverLimit() const { return m_tagOverLimit; }
    // Open elements, the stream root included, elements being skipped not counted.
    int depth() const { return int(m_open.size()); }
    // Reads on, reporting only start tags (without names or attributes), until the open
    // elements are down to depth; the end tag that gets them there is the last token of
    // the skipping. Only the markup is checked on the way: tags, their nesting and the
    // names of end tags.
    void skipTo(int depth);
    bool isSkipping() const { return m_skipDepth >= 0; }
    // Memory held for the elements opened while skipping.
    qint64 skippedBytes() const;
    // Bytes of the stream up to the end of the last token.
    qint64 byteOffset() const { return m_base + m_pos; }

private:
    struct Binding {
        QByteArray prefix;
        QString uri;
    };
    struct OpenElement {
        int nameOffset;
        int nameLength;
        int bindings;
        QString namespaceUri;
        QString name;
    };
    struct RawAttribute {
        int offset;
        int length;
        int colon;
    };
    static constexpr int InternSlots = 256;

    Token fail(const QString &message);
    Token readToken();
    Token readText();
    Token readEndTag();
    Token readStartTag();
    Token skipStartTag(int gt);
    Token readMarkupDeclaration(bool *skipped);
    Token readProcessingInstruction(bool *skipped);
    int find(const char *needle, int needleLength, int from);
    int nameEnd(int from, int end) const;
    bool decode(int from, int to, bool attribute, QString *out);
    bool resolve(const char *prefix, int length, QString *uri) const;
    QString intern(QString *table, const char *bytes, int length);
    void popElement();

    QByteArray m_buf;
    int m_pos = 0;
    qint64 m_base = 0;
    // How far past m_pos the end of the token there has been looked for.
    int m_scanned = 0;
    // Where the search through an unfinished start tag stopped: inside a quoted value,
    // and the last character outside one.
    char m_quote = 0;
    char m_tagLast = 0;
    bool m_error = false;
    bool m_rootSeen = false;
    bool m_pendingEnd = false;
    bool m_tagOverLimit = false;
    // While skipping: the open depth to come back to, and the name lengths of the
    // elements opened meanwhile (their names are on m_openNames), which cost no more.
    int m_skipDepth = -1;
    std::vector<int> m_skipped;
    // Where an XML declaration may stand: after a byte order mark, if any.
    qint64 m_documentStart = 0;
    QString m_errorString;

    QString m_namespaceUri;
    QString m_name;
    QString m_text;
    std::vector<Attribute> m_attributes;
    int m_attributeCount = 0;
    std::vector<RawAttribute> m_raw;
    std::vector<OpenElement> m_open;
    QByteArray m_openNames;
    std::vector<Binding> m_bindings;
    QByteArray m_decoded;
    // Shared copies of recurring names and of recurring short values (types, addresses).
    QString m_names[InternSlots];
    QString m_values[InternSlots];
};

} // namespace XMPP

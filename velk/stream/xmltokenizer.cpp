/*
 * Splits a byte stream that arrives in arbitrary pieces into XML tokens: start tags, end tags and
 * character data. addData() appends bytes, and readNext() returns one token, NoToken when the next
 * one is still incomplete, or Invalid for good after the first error. Positions inside the buffer
 * are relative to m_pos, and m_scanned remembers how much of an unfinished token has been
 * searched, so a token in many pieces is not searched again from its start. Open elements, their
 * names and their namespace bindings sit on parallel stacks that start and end tags must keep in
 * step. In skipping mode only the names of nested elements are tracked.
 */
#include "xmltokenizer_p.h"

#include <QtCore/QLatin1String>
#include <QtCore/QSet>

#include <cstring>
#include <string_view>
#include <unordered_set>

namespace XMPP {

namespace {

const QString xmlNamespace = QStringLiteral("http://www.w3.org/XML/1998/namespace");

// QString::fromUtf8 drops a leading byte order mark. Inside a stream U+FEFF is a character
// like any other (a name, a body may start with it), so it is kept.
QString decodeUtf8(const char *bytes, qsizetype length)
{
    // Counts the leading marks by hand, three bytes each, because the library would drop one. EF
    // BB BF 61 gives marks = 1 and the result U+FEFF followed by "a".
    qsizetype marks = 0;
    while (length - 3 * marks >= 3 && std::memcmp(bytes + 3 * marks, "\xEF\xBB\xBF", 3) == 0)
        ++marks;
    if (marks == 0)
        return QString::fromUtf8(bytes, length);
    return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(bytes + 3 * marks, length - 3 * marks);
}

QString decodeUtf8(const QByteArray &bytes)
{
    return decodeUtf8(bytes.constData(), bytes.size());
}

// What a byte means inside text or an attribute value.
enum CharClass : unsigned char { Plain, Ampersand, Less, Bracket, Return, Break, Control, Ef };

// Built at compile time, so the scan in decode() costs one lookup per byte. Bytes below 0x20 start
// as Control, and tab, line feed and carriage return are then taken out again, so the order of
// these assignments matters.
struct CharTable {
    CharClass of[256];
    constexpr CharTable()
        : of()
    {
        for (int c = 0; c < 256; ++c)
            of[c] = Plain;
        for (int c = 0; c < 0x20; ++c)
            of[c] = Control;
        of[int('\t')] = Break;
        of[int('\n')] = Break;
        of[int('\r')] = Return;
        of[int('&')] = Ampersand;
        of[int('<')] = Less;
        of[int(']')] = Bracket;
        of[0xEF] = Ef;
    }
};
constexpr CharTable charTable;

struct NameTable {
    bool start[256];
    bool inside[256];
    constexpr NameTable()
        : start()
        , inside()
    {
        for (int c = 0; c < 256; ++c) {
            // Bytes from 0x80 up count as letters, so a multi-byte UTF-8 name is never cut in the
            // middle. The colon counts too: callers get the whole qualified name and split it
            // themselves.
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
            start[c] = letter;
            inside[c] = letter || (c >= '0' && c <= '9') || c == '-' || c == '.';
        }
    }
};
constexpr NameTable nameTable;

inline bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// Surrogates, U+FFFE, U+FFFF and most control characters are excluded. Numeric references are
// checked here because they could otherwise bring in characters that the raw bytes may not
// contain.
bool isXmlChar(uint c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Expects a code already accepted by isXmlChar(). For 0x20AC the third branch applies and gives E2
// 82 AC.
void appendUtf8(QByteArray &out, uint c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// U+FFFE and U+FFFF are not characters in XML.
inline bool isNonCharacterAt(const char *b, int i, int end)
{
    // The caller has already matched 0xEF at i, so only the two following bytes are compared: EF
    // BF BE and EF BF BF are refused.
    return i + 2 < end && uchar(b[i + 1]) == 0xBF && (uchar(b[i + 2]) == 0xBE || uchar(b[i + 2]) == 0xBF);
}

} // namespace

XmlTokenizer::XmlTokenizer() = default;

void XmlTokenizer::addData(const QByteArray &data)
{
    addData(data.constData(), data.size());
}

void XmlTokenizer::addData(const char *data, qsizetype size)
{
    // Only an unfinished token stays behind, moved to the front of the same buffer:
    // reusing it spares a fresh allocation, and its first touch, for every read.
    const qsizetype rest = m_buf.size() - m_pos;
    // m_base counts the bytes already dropped from the front, so m_base + m_pos is the position in
    // the whole stream. With 10 bytes buffered and m_pos at 7, it grows by 7 and 3 bytes move to
    // the front. m_scanned is relative to m_pos and needs no change.
    m_base += m_pos;
    if (rest > 0 && m_pos > 0)
        memmove(m_buf.data(), m_buf.constData() + m_pos, size_t(rest));
    m_pos = 0;
    // A buffer grown for one huge element is not kept for ever.
    constexpr qsizetype keptCapacity = 4 * 1024 * 1024;
    // Above 4 MiB of capacity, and with less than 1 MiB to hold, the remainder is copied into a
    // fresh small array. The gap between the two thresholds keeps a buffer of middling size from
    // being reallocated again and again.
    if (m_buf.capacity() > keptCapacity && rest + size < keptCapacity / 4) {
        QByteArray smaller(m_buf.constData(), rest);
        m_buf.swap(smaller);
    } else {
        m_buf.resize(rest);
    }
    m_buf.append(data, size);
}

// Looks at the last bytes only, so size must not exceed what is buffered. A sequence cut off at
// either end of that range counts as invalid.
bool XmlTokenizer::tailIsValidUtf8(qsizetype size) const
{
    return QByteArrayView(m_buf.constData() + m_buf.size() - size, size).isValidUtf8();
}

// Lets the owner stop the tokenizer for a reason of its own; from then on readToken() answers
// Invalid.
void XmlTokenizer::raiseError(const QString &message)
{
    fail(message);
}

// The first message wins, since later failures would only be consequences. Returning Invalid lets
// callers fail and return in one statement.
XmlTokenizer::Token XmlTokenizer::fail(const QString &message)
{
    if (!m_error) {
        m_error = true;
        m_errorString = message;
    }
    return Invalid;
}

// Judges the text of the latest Characters token. Empty text counts as white space.
bool XmlTokenizer::isWhitespace() const
{
    for (const QChar c : m_text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\n') && c != QLatin1Char('\t') && c != QLatin1Char('\r'))
            return false;
    }
    return true;
}

QString XmlTokenizer::intern(QString *table, const char *bytes, int length)
{
    // Only short ASCII strings: they compare against the shared copy without decoding.
    if (length > 96)
        return decodeUtf8(bytes, length);
    uint h = uint(length);
    uchar high = 0;
    for (int i = 0; i < length; ++i) {
        h = h * 33 + uchar(bytes[i]);
        high |= uchar(bytes[i]);
    }
    // The bytes were OR-ed together, so one test finds any that is not ASCII. Such a string cannot
    // be compared byte for byte with a QString and is decoded afresh.
    if (high & 0x80)
        return decodeUtf8(bytes, length);
    // Each string has exactly one possible slot, and the mask works only while InternSlots is a
    // power of two. On a collision the newer string replaces the older; tokens that already hold
    // the old one keep their own reference, so this costs only a new allocation later.
    QString &slot = table[(h ^ (h >> 9)) & (InternSlots - 1)];
    const QLatin1String latin(bytes, length);
    if (slot.size() != length || slot != latin)
        slot = latin;
    return slot;
}

int XmlTokenizer::find(const char *needle, int needleLength, int from)
{
    return int(QByteArrayView(m_buf).indexOf(QByteArrayView(needle, needleLength), from));
}

// Returns from unchanged when no name starts there, which callers test as an empty name.
int XmlTokenizer::nameEnd(int from, int end) const
{
    const char *b = m_buf.constData();
    if (from >= end || !nameTable.start[uchar(b[from])])
        return from;
    int i = from + 1;
    while (i < end && nameTable.inside[uchar(b[i])])
        ++i;
    return i;
}

// Turns raw bytes into text in two passes. The first checks every byte and notes whether anything
// needs replacing; without that the range is decoded in one go. The second expands references and
// normalizes line ends. On failure the error is already set and the output must not be used.
bool XmlTokenizer::decode(int from, int to, bool attribute, QString *out)
{
    const char *b = m_buf.constData();
    bool plain = true;
    for (int i = from; i < to; ++i) {
        switch (charTable.of[uchar(b[i])]) {
        case Plain:
            break;
        case Ampersand:
        case Return:
            plain = false;
            break;
        case Break:
            // Tabs and line feeds become spaces in attribute values but stay as they are in text.
            if (attribute)
                plain = false;
            break;
        case Less:
            fail(QStringLiteral("'<' in an attribute value."));
            return false;
        case Bracket:
            // The sequence is an error only in content; an attribute value may hold it.
            if (!attribute && i + 2 < to && b[i + 1] == ']' && b[i + 2] == '>') {
                fail(QStringLiteral("Sequence ']]>' not allowed in content."));
                return false;
            }
            break;
        case Control:
            fail(QStringLiteral("Invalid XML character."));
            return false;
        case Ef:
            if (isNonCharacterAt(b, i, to)) {
                fail(QStringLiteral("Invalid XML character."));
                return false;
            }
            break;
        }
    }
    if (plain) {
        *out = attribute ? intern(m_values, b + from, to - from) : decodeUtf8(b + from, to - from);
        return true;
    }

    // m_decoded is a member used as scratch space, so a result must be turned into a QString
    // before the next decoding.
    m_decoded.truncate(0);
    m_decoded.reserve(to - from);
    int run = from;
    for (int i = from; i < to; ++i) {
        const char c = b[i];
        const bool special = c == '&' || c == '\r' || (attribute && (c == '\t' || c == '\n'));
        if (!special)
            continue;
        // Plain runs go over in one piece.
        m_decoded.append(b + run, i - run);
        if (c == '&') {
            int semi = i + 1;
            // The search for ';' is bounded, so a stray '&' in a long text does not scan to its
            // end. References of up to 12 bytes between '&' and ';' fit.
            while (semi < to && semi - i <= 12 && b[semi] != ';')
                ++semi;
            if (semi >= to || b[semi] != ';') {
                fail(QStringLiteral("Unterminated entity reference."));
                return false;
            }
            const std::string_view entity(b + i + 1, size_t(semi - i - 1));
            if (entity == "lt") {
                m_decoded += '<';
            } else if (entity == "gt") {
                m_decoded += '>';
            } else if (entity == "amp") {
                m_decoded += '&';
            } else if (entity == "apos") {
                m_decoded += '\'';
            } else if (entity == "quot") {
                m_decoded += '"';
            } else if (entity.size() >= 2 && entity[0] == '#') {
                const bool hex = entity[1] == 'x';
                const size_t first = hex ? 2 : 1;
                uint code = 0;
                // A reference without digits, "&#x;", fails here because its size equals first.
                bool ok = entity.size() > first;
                for (size_t k = first; ok && k < entity.size(); ++k) {
                    const char d = entity[k];
                    int digit = -1;
                    if (d >= '0' && d <= '9')
                        digit = d - '0';
                    else if (hex && d >= 'a' && d <= 'f')
                        digit = d - 'a' + 10;
                    else if (hex && d >= 'A' && d <= 'F')
                        digit = d - 'A' + 10;
                    // Checking the old value before multiplying keeps code from overflowing,
                    // however many digits follow. For "#x41" it goes 0, 4, 0x41 and gives 'A'.
                    ok = digit >= 0 && code <= 0x10FFFF;
                    code = code * (hex ? 16 : 10) + uint(qMax(digit, 0));
                }
                if (!ok || !isXmlChar(code)) {
                    fail(QStringLiteral("Invalid character reference."));
                    return false;
                }
                // Appended directly, so a character given by reference escapes the normalization
                // below: "&#10;" in an attribute stays a line feed, while a raw line feed becomes
                // a space.
                appendUtf8(m_decoded, code);
            } else {
                fail(QStringLiteral("Entity '%1' not declared.")
                         .arg(QString::fromUtf8(entity.data(), qsizetype(entity.size()))));
                return false;
            }
            i = semi;
        } else if (c == '\r') {
            // A CR LF pair counts as one line end, so "a\r\nb" becomes "a\nb" in text and "a b" in
            // an attribute value.
            if (i + 1 < to && b[i + 1] == '\n')
                ++i;
            m_decoded += attribute ? ' ' : '\n';
        } else {
            m_decoded += ' ';
        }
        run = i + 1;
    }
    m_decoded.append(b + run, to - run);
    *out = decodeUtf8(m_decoded);
    return true;
}

// Finds the namespace for a prefix; length 0 asks for the default one. It returns false only for
// an undeclared prefix, and the output is then empty.
bool XmlTokenizer::resolve(const char *prefix, int length, QString *uri) const
{
    if (length == 3 && memcmp(prefix, "xml", 3) == 0) {
        *uri = xmlNamespace;
        return true;
    }
    // Searched from the newest binding back, so a declaration on an inner element hides an outer
    // one with the same prefix.
    for (auto it = m_bindings.crbegin(); it != m_bindings.crend(); ++it) {
        if (it->prefix.size() == length && memcmp(it->prefix.constData(), prefix, size_t(length)) == 0) {
            *uri = it->uri;
            return true;
        }
    }
    uri->clear();
    // Without a default namespace, unprefixed names have none.
    return length == 0;
}

// Moves the element's name and namespace into the current token, so an EndElement reports the same
// ones as its start tag, then removes exactly the bindings and name bytes that element added. The
// entry itself goes last, because top refers to it.
void XmlTokenizer::popElement()
{
    OpenElement &top = m_open.back();
    m_namespaceUri = std::move(top.namespaceUri);
    m_name = std::move(top.name);
    m_bindings.resize(m_bindings.size() - size_t(top.bindings));
    m_openNames.truncate(top.nameOffset);
    m_open.pop_back();
    m_attributeCount = 0;
}

// Skipping ends with the end tag that brings the number of open elements down to depth. Called
// with 1 right after a start tag at depth 2, it drops the rest of that element.
void XmlTokenizer::skipTo(int depth)
{
    m_skipDepth = depth;
}

// Counts what skipping holds in memory: the name bytes from the innermost fully read element
// onwards plus one int for each nested open tag. A caller can use it to limit nesting depth.
qint64 XmlTokenizer::skippedBytes() const
{
    return m_skipped.empty() ? 0
                             : m_openNames.size() - m_open.back().nameOffset + qint64(m_skipped.size() * sizeof(int));
}

XmlTokenizer::Token XmlTokenizer::readNext()
{
    if (m_skipDepth < 0)
        return readToken();
    while (true) {
        const Token t = readToken();
        // Start tags still come, so that the caller can watch what the skipping holds.
        if (t == NoToken || t == Invalid || t == StartElement)
            return t;
        // End tags of nested skipped elements are swallowed here, since they leave m_open
        // untouched. Only the end of a fully read element at the wanted depth gets out and
        // switches skipping off.
        if (t == EndElement && m_skipped.empty() && int(m_open.size()) <= m_skipDepth) {
            m_skipDepth = -1;
            return t;
        }
    }
}

XmlTokenizer::Token XmlTokenizer::readToken()
{
    if (m_error)
        return Invalid;
    m_attributeCount = 0;
    m_tagOverLimit = false;
    // A self-closing tag was reported as StartElement by the previous call; its end is delivered
    // now, before any further bytes are looked at.
    if (m_pendingEnd) {
        m_pendingEnd = false;
        popElement();
        return EndElement;
    }
    while (true) {
        const int size = int(m_buf.size());
        if (m_pos >= size)
            return NoToken;
        const char *b = m_buf.constData();
        // Only at the very start of the stream is the mark a signature to skip. m_documentStart
        // moves behind it, so an XML declaration that follows still counts as coming first.
        if (m_base + m_pos == 0 && size >= 3 && memcmp(b, "\xEF\xBB\xBF", 3) == 0) {
            m_pos = 3;
            m_documentStart = 3;
            continue;
        }
        if (b[m_pos] != '<') {
            const Token t = readText();
            // Outside the root only white space may appear, and it is dropped without being
            // reported.
            if (t == Characters && m_open.empty()) {
                if (!isWhitespace())
                    return fail(m_rootSeen ? QStringLiteral("Extra content at end of document.")
                                           : QStringLiteral("Start tag expected."));
                continue;
            }
            return t;
        }
        if (m_pos + 1 >= size)
            return NoToken;
        // Comments and processing instructions produce no token, yet NoToken also means that data
        // is missing. The flag tells the two apart: when set, the loop goes on with the next
        // markup.
        bool skipped = false;
        Token t;
        switch (b[m_pos + 1]) {
        case '/':
            return readEndTag();
        case '!':
            t = readMarkupDeclaration(&skipped);
            break;
        case '?':
            t = readProcessingInstruction(&skipped);
            break;
        default:
            return readStartTag();
        }
        if (!skipped)
            return t;
    }
}

XmlTokenizer::Token XmlTokenizer::readText()
{
    const char *b = m_buf.constData();
    const int size = int(m_buf.size());
    const int from = m_pos + m_scanned;
    // Text is complete only once the next '<' has arrived, so a run is never split because of how
    // the data came in. For "hel" followed by "lo<", the second search starts at byte 3 and finds
    // the end at 5.
    const void *lt = memchr(b + from, '<', size_t(size - from));
    if (!lt) {
        m_scanned = size - m_pos;
        return NoToken;
    }
    const int end = int(static_cast<const char *>(lt) - b);
    // While skipping, text is passed over undecoded and m_text is emptied, so no earlier text
    // lingers.
    if (m_skipDepth >= 0)
        m_text.clear();
    else if (!decode(m_pos, end, false, &m_text))
        return Invalid;
    m_pos = end;
    m_scanned = 0;
    return Characters;
}

XmlTokenizer::Token XmlTokenizer::readEndTag()
{
    const char *b = m_buf.constData();
    const int size = int(m_buf.size());
    const int from = m_pos + qMax(2, m_scanned);
    // A wrong first byte is refused at once, without waiting for a '>' that may never come.
    if (size > m_pos + 2 && !nameTable.start[uchar(b[m_pos + 2])])
        return fail(QStringLiteral("Invalid end tag."));
    const void *found = memchr(b + from, '>', size_t(size - from));
    if (!found) {
        if (memchr(b + from, '<', size_t(size - from)))
            return fail(QStringLiteral("Invalid end tag."));
        m_scanned = size - m_pos;
        return NoToken;
    }
    const int gt = int(static_cast<const char *>(found) - b);
    const int nameStart = m_pos + 2;
    const int end = nameEnd(nameStart, gt);
    int k = end;
    while (k < gt && isSpace(b[k]))
        ++k;
    if (end == nameStart || k != gt)
        return fail(QStringLiteral("Invalid end tag."));
    if (m_open.empty())
        return fail(QStringLiteral("Unexpected end tag."));
    // Names of skipped elements have no entry in m_open; they lie at the end of m_openNames with
    // their lengths in m_skipped. With "stream", "message" and a skipped "body" stored, the total
    // is 17 and the offset 17 - 4 = 13.
    const int topLength = m_skipped.empty() ? m_open.back().nameLength : m_skipped.back();
    const int topOffset = m_skipped.empty() ? m_open.back().nameOffset : int(m_openNames.size()) - topLength;
    if (topLength != end - nameStart
        || memcmp(m_openNames.constData() + topOffset, b + nameStart, size_t(topLength)) != 0)
        return fail(QStringLiteral("Opening and ending tag mismatch."));
    m_pos = gt + 1;
    m_scanned = 0;
    if (m_skipped.empty()) {
        popElement();
    } else {
        m_openNames.truncate(topOffset);
        m_skipped.pop_back();
    }
    return EndElement;
}

XmlTokenizer::Token XmlTokenizer::readMarkupDeclaration(bool *skipped)
{
    static const char comment[] = "<!--";
    static const char cdata[] = "<![CDATA[";
    const char *b = m_buf.constData();
    const int size = int(m_buf.size());
    const int avail = size - m_pos;
    if (avail >= 4 && memcmp(b + m_pos, comment, 4) == 0) {
        const int end = find("-->", 3, m_pos + qMax(4, m_scanned));
        if (end < 0) {
            // A "--" that cannot end the comment is an error already.
            const int dashes = find("--", 2, m_pos + qMax(4, m_scanned - 2));
            if (dashes >= 0 && dashes + 2 < size)
                return fail(QStringLiteral("'--' inside a comment."));
            // The last two bytes are searched again next time, because a "-->" may be cut after
            // its first or second byte. The closing marks of CDATA sections need the same overlap.
            m_scanned = qMax(4, avail - 2);
            return NoToken;
        }
        // The first "--" must be the one that ends the comment. In "<!--a--->" the end is found at
        // 6 but the first dashes at 5, so it is refused.
        const int dashes = find("--", 2, m_pos + 4);
        if (dashes < end)
            return fail(QStringLiteral("'--' inside a comment."));
        for (int i = m_pos + 4; i < end; ++i) {
            const CharClass c = charTable.of[uchar(b[i])];
            if (c == Control || (c == Ef && isNonCharacterAt(b, i, end)))
                return fail(QStringLiteral("Invalid XML character."));
        }
        m_pos = end + 3;
        m_scanned = 0;
        *skipped = true;
        return NoToken;
    }
    if (avail >= 9 && memcmp(b + m_pos, cdata, 9) == 0) {
        if (m_open.empty())
            return fail(QStringLiteral("CDATA outside the root element."));
        const int end = find("]]>", 3, m_pos + qMax(9, m_scanned));
        if (end < 0) {
            m_scanned = qMax(9, avail - 2);
            return NoToken;
        }
        bool returns = false;
        for (int i = m_pos + 9; i < end; ++i) {
            const CharClass c = charTable.of[uchar(b[i])];
            if (c == Control || (c == Ef && isNonCharacterAt(b, i, end)))
                return fail(QStringLiteral("Invalid XML character."));
            returns = returns || c == Return;
        }
        // CDATA expands no references, so only carriage returns call for a rewritten copy. The
        // result is a Characters token of its own, and text next to the section arrives in
        // separate tokens that the caller has to join.
        if (returns) {
            m_decoded.truncate(0);
            for (int i = m_pos + 9; i < end; ++i) {
                if (b[i] == '\r') {
                    if (i + 1 < end && b[i + 1] == '\n')
                        ++i;
                    m_decoded += '\n';
                } else {
                    m_decoded += b[i];
                }
            }
            m_text = decodeUtf8(m_decoded);
        } else {
            m_text = decodeUtf8(b + m_pos + 9, end - m_pos - 9);
        }
        m_pos = end + 3;
        m_scanned = 0;
        return Characters;
    }
    // Not yet known which of the two it is.
    if ((avail < 4 && memcmp(b + m_pos, comment, size_t(avail)) == 0)
        || (avail < 9 && memcmp(b + m_pos, cdata, size_t(avail)) == 0))
        return NoToken;
    // A document type declaration, or markup that is none of these.
    return fail(QStringLiteral("DTD in an XML stream"));
}

XmlTokenizer::Token XmlTokenizer::readProcessingInstruction(bool *skipped)
{
    const char *b = m_buf.constData();
    const int size = int(m_buf.size());
    if (size > m_pos + 2 && !nameTable.start[uchar(b[m_pos + 2])])
        return fail(QStringLiteral("Invalid processing instruction."));
    // The target: a name without a colon, then white space or the end.
    const int named = nameEnd(m_pos + 2, size);
    if ((named < size && !isSpace(b[named]) && b[named] != '?')
        || memchr(b + m_pos + 2, ':', size_t(named - m_pos - 2)))
        return fail(QStringLiteral("Invalid processing instruction."));
    const int end = find("?>", 2, m_pos + qMax(2, m_scanned));
    if (end < 0) {
        // Only one byte is looked at again, as "?>" can be split in just one place.
        m_scanned = qMax(2, size - m_pos - 1);
        return NoToken;
    }
    const int target = m_pos + 2;
    const int targetEnd = nameEnd(target, end);
    if (targetEnd == target || (targetEnd < end && !isSpace(b[targetEnd])))
        return fail(QStringLiteral("Invalid processing instruction."));
    // Setting bit 0x20 folds the letters to lower case, so "XML" is caught as well. Such a target
    // is allowed only at the very start of the stream; its contents are checked for valid
    // characters but not interpreted.
    if (targetEnd - target == 3 && (b[target] | 0x20) == 'x' && (b[target + 1] | 0x20) == 'm'
        && (b[target + 2] | 0x20) == 'l' && m_base + m_pos != m_documentStart)
        return fail(QStringLiteral("XML declaration not at start of document."));
    for (int i = targetEnd; i < end; ++i) {
        const CharClass c = charTable.of[uchar(b[i])];
        if (c == Control || (c == Ef && isNonCharacterAt(b, i, end)))
            return fail(QStringLiteral("Invalid XML character."));
    }
    m_pos = end + 2;
    m_scanned = 0;
    *skipped = true;
    return NoToken;
}

// Works in two stages: first it finds the closing '>' without being misled by one inside quotes,
// then it parses the complete tag. State that outlives the call changes mostly at the end, and a
// failure halfway leaves nothing to undo because errors are final.
XmlTokenizer::Token XmlTokenizer::readStartTag()
{
    if (m_open.empty() && m_rootSeen)
        return fail(QStringLiteral("Extra content at end of document."));
    const char *b = m_buf.constData();
    const int size = int(m_buf.size());
    if (!nameTable.start[uchar(b[m_pos + 1])])
        return fail(QStringLiteral("Invalid start tag."));

    // The closing '>', outside quoted values; where the search stopped is kept, so a
    // tag arriving in many pieces is still looked through once.
    // Markup that cannot become a tag is refused at once, not when a '>' comes.
    int i = m_pos + qMax(1, m_scanned);
    // A resumed search needs to know whether it stopped inside a quoted value and which non-space
    // character came last. For a fresh tag both start at 0, whatever the members hold.
    char quote = m_scanned > 0 ? m_quote : 0;
    char last = m_scanned > 0 ? m_tagLast : 0;
    while (i < size) {
        if (quote) {
            const void *close = memchr(b + i, quote, size_t(size - i));
            const int end = close ? int(static_cast<const char *>(close) - b) : size;
            if (memchr(b + i, '<', size_t(end - i)))
                return fail(QStringLiteral("'<' in an attribute value."));
            if (!close) {
                i = size;
                break;
            }
            i = end + 1;
            // The closing quote becomes the last character seen, so a second value right behind
            // the first, as in a="b""c", is refused for want of '='.
            last = quote;
            quote = 0;
            continue;
        }
        const char c = b[i];
        if (c == '>')
            break;
        if (c == '\'' || c == '"') {
            if (last != '=')
                return fail(QStringLiteral("Expected '=' before a quoted value."));
            quote = c;
        } else if (c == '<') {
            return fail(QStringLiteral("'<' inside a tag."));
        } else if (!isSpace(c)) {
            last = c;
        }
        ++i;
    }
    if (i >= size) {
        m_scanned = size - m_pos;
        m_quote = quote;
        m_tagLast = last;
        return NoToken;
    }
    m_quote = 0;
    const int gt = i;
    // While skipping, attributes and namespaces are left unread, so the tag takes a shorter way
    // from here.
    if (m_skipDepth >= 0)
        return skipStartTag(gt);

    const int qnameStart = m_pos + 1;
    const int qnameEnd = nameEnd(qnameStart, gt);
    if (qnameEnd == qnameStart)
        return fail(QStringLiteral("Invalid start tag."));
    int p = qnameEnd;
    m_raw.clear();
    int bindings = 0;
    bool selfClosing = false;
    while (true) {
        const int spaceStart = p;
        while (p < gt && isSpace(b[p]))
            ++p;
        if (p == gt)
            break;
        if (b[p] == '/') {
            if (p + 1 != gt)
                return fail(QStringLiteral("Expected '>'."));
            selfClosing = true;
            break;
        }
        // Catches attributes that touch, as in a='1'b='2', and a name followed directly by a byte
        // that cannot belong to it.
        if (p == spaceStart)
            return fail(QStringLiteral("Expected whitespace between attributes."));
        // Past the limit the rest is only checked, not kept.
        const bool keep = int(m_raw.size()) + bindings < MaxAttributes;
        m_tagOverLimit = m_tagOverLimit || !keep;
        const int nameStart = p;
        p = nameEnd(p, gt);
        if (p == nameStart)
            return fail(QStringLiteral("Invalid attribute name."));
        const int nameLength = p - nameStart;
        while (p < gt && isSpace(b[p]))
            ++p;
        if (p >= gt || b[p] != '=')
            return fail(QStringLiteral("Expected '='."));
        ++p;
        while (p < gt && isSpace(b[p]))
            ++p;
        if (p >= gt || (b[p] != '\'' && b[p] != '"'))
            return fail(QStringLiteral("Expected a quoted attribute value."));
        const void *close = memchr(b + p + 1, b[p], size_t(gt - p - 1));
        if (!close)
            return fail(QStringLiteral("Unterminated attribute value."));
        const int valueStart = p + 1;
        const int valueEnd = int(static_cast<const char *>(close) - b);
        p = valueEnd + 1;

        if (!keep)
            continue;
        const bool defaultNamespace = nameLength == 5 && memcmp(b + nameStart, "xmlns", 5) == 0;
        // A bare "xmlns:" has length 6 and does not qualify; it is treated as an attribute and
        // fails further down for its empty local name.
        if (defaultNamespace || (nameLength > 6 && memcmp(b + nameStart, "xmlns:", 6) == 0)) {
            Binding binding;
            if (!defaultNamespace)
                binding.prefix = QByteArray(b + nameStart + 6, nameLength - 6);
            if (!decode(valueStart, valueEnd, true, &binding.uri))
                return Invalid;
            // A prefix cannot be undeclared, but xmlns="" is accepted and puts unprefixed names
            // below it back into no namespace.
            if (!defaultNamespace && binding.uri.isEmpty())
                return fail(QStringLiteral("Empty namespace for a prefix."));
            // This limit counts the bindings of all open elements together. One that is left out
            // must not raise the local counter, because popElement() removes exactly that many.
            if (int(m_bindings.size()) >= MaxBindings) {
                m_tagOverLimit = true;
                continue;
            }
            m_bindings.push_back(std::move(binding));
            ++bindings;
            continue;
        }
        const int index = int(m_raw.size());
        // The list only grows here and its entries are reused from tag to tag, so
        // m_attributeCount, not its size, says how many are valid.
        if (size_t(index) >= m_attributes.size())
            m_attributes.resize(size_t(index) + 1);
        if (!decode(valueStart, valueEnd, true, &m_attributes[size_t(index)].value))
            return Invalid;
        const void *colon = memchr(b + nameStart, ':', size_t(nameLength));
        // Names are kept as offsets and resolved after the loop, since a declaration may come
        // after the attribute that uses it. The offsets hold only while m_buf is unchanged.
        m_raw.push_back({ nameStart, nameLength, colon ? int(static_cast<const char *>(colon) - b) : -1 });
    }

    // Names resolve against the declarations of this tag too.
    OpenElement element { int(m_openNames.size()), qnameEnd - qnameStart, bindings, QString(), QString() };
    const void *colon = memchr(b + qnameStart, ':', size_t(qnameEnd - qnameStart));
    if (colon) {
        const int at = int(static_cast<const char *>(colon) - b);
        // Refuses a colon at the start, at the end, or a second one.
        if (at == qnameStart || at + 1 == qnameEnd || memchr(b + at + 1, ':', size_t(qnameEnd - at - 1)))
            return fail(QStringLiteral("Invalid element name."));
        // Once something was left out of the tag, the missing declaration may be among it, so an
        // unknown prefix is no error then.
        if (!resolve(b + qnameStart, at - qnameStart, &element.namespaceUri) && !m_tagOverLimit)
            return fail(QStringLiteral("Namespace prefix '%1' not declared")
                            .arg(QString::fromUtf8(b + qnameStart, at - qnameStart)));
        element.name = intern(m_names, b + at + 1, qnameEnd - at - 1);
    } else {
        resolve(b, 0, &element.namespaceUri);
        element.name = intern(m_names, b + qnameStart, qnameEnd - qnameStart);
    }

    const int count = int(m_raw.size());
    for (int k = 0; k < count; ++k) {
        const RawAttribute &raw = m_raw[size_t(k)];
        Attribute &a = m_attributes[size_t(k)];
        // The default namespace does not apply to attributes. Both fields are cleared because the
        // entry may still hold values from an earlier tag.
        if (raw.colon < 0) {
            a.namespaceUri.clear();
            a.prefix.clear();
            a.name = intern(m_names, b + raw.offset, raw.length);
            continue;
        }
        const int prefixLength = raw.colon - raw.offset;
        const int localLength = raw.offset + raw.length - raw.colon - 1;
        if (prefixLength == 0 || localLength == 0 || memchr(b + raw.colon + 1, ':', size_t(localLength)))
            return fail(QStringLiteral("Invalid attribute name."));
        if (!resolve(b + raw.offset, prefixLength, &a.namespaceUri) && !m_tagOverLimit)
            return fail(QStringLiteral("Namespace prefix '%1' not declared")
                            .arg(QString::fromUtf8(b + raw.offset, prefixLength)));
        a.prefix = intern(m_names, b + raw.offset, prefixLength);
        a.name = intern(m_names, b + raw.colon + 1, localLength);
    }
    // The same name twice: by spelling, then by namespace and local name.
    if (count > 1) {
        // Up to 16 attributes mean at most 120 pairs, compared directly without allocating. Beyond
        // that, sets keep the work from growing with the square of the count.
        if (count <= 16) {
            for (int x = 0; x < count; ++x) {
                for (int y = x + 1; y < count; ++y) {
                    const RawAttribute &rx = m_raw[size_t(x)];
                    const RawAttribute &ry = m_raw[size_t(y)];
                    const Attribute &ax = m_attributes[size_t(x)];
                    const Attribute &ay = m_attributes[size_t(y)];
                    // Two spellings can mean one name: with a and b bound to the same namespace,
                    // a:x and b:x clash. Unprefixed names have no namespace, so for them the
                    // spelling check is enough.
                    if ((rx.length == ry.length && memcmp(b + rx.offset, b + ry.offset, size_t(rx.length)) == 0)
                        || (rx.colon >= 0 && ry.colon >= 0 && ax.name == ay.name && ax.namespaceUri == ay.namespaceUri))
                        return fail(QStringLiteral("Attribute redefined."));
                }
            }
        } else {
            std::unordered_set<std::string_view> seen;
            QSet<QString> expanded;
            for (int k = 0; k < count; ++k) {
                const RawAttribute &raw = m_raw[size_t(k)];
                if (!seen.insert(std::string_view(b + raw.offset, size_t(raw.length))).second)
                    return fail(QStringLiteral("Attribute redefined."));
                if (raw.colon >= 0) {
                    const Attribute &a = m_attributes[size_t(k)];
                    // '|' cannot occur in a name, so the last one in the key always separates
                    // namespace from local name and different pairs cannot give the same key.
                    const QString key = a.namespaceUri + QLatin1Char('|') + a.name;
                    if (expanded.contains(key))
                        return fail(QStringLiteral("Attribute redefined."));
                    expanded.insert(key);
                }
            }
        }
    }

    // Copied rather than moved, because the stack entry needs its own values for the matching
    // EndElement.
    m_namespaceUri = element.namespaceUri;
    m_name = element.name;
    m_attributeCount = count;
    // The stack entry took its name offset from the size of m_openNames before this append, so
    // nothing may be added to that buffer in between.
    m_openNames.append(b + qnameStart, qnameEnd - qnameStart);
    m_open.push_back(std::move(element));
    m_rootSeen = true;
    m_pos = gt + 1;
    m_scanned = 0;
    // Even a self-closing element is pushed above; the next readToken() call pops it and reports
    // its end.
    m_pendingEnd = selfClosing;
    return StartElement;
}

// A start tag inside an element being skipped: only its name is kept, for its end tag.
XmlTokenizer::Token XmlTokenizer::skipStartTag(int gt)
{
    const char *b = m_buf.constData();
    const int qnameStart = m_pos + 1;
    const int qnameEnd = nameEnd(qnameStart, gt);
    if (qnameEnd == qnameStart)
        return fail(QStringLiteral("Invalid start tag."));
    // A self-closing tag leaves nothing on the stacks, and no EndElement follows its StartElement
    // while skipping. A caller that counts depth from the tokens has to allow for that.
    const bool selfClosing = b[gt - 1] == '/' && gt - 1 >= qnameEnd;
    if (!selfClosing) {
        m_openNames.append(b + qnameStart, qnameEnd - qnameStart);
        m_skipped.push_back(qnameEnd - qnameStart);
    }
    m_pos = gt + 1;
    m_scanned = 0;
    return StartElement;
}

} // namespace XMPP

/*
 * Reads markup once from left to right and writes a new string from what it recognises, instead of
 * editing the input in place. The main loop hands each "<" to markup() and other characters to
 * text(); both share the read position and the output, and both must move the position forward or
 * the loop would not end. A tag is parsed first, then looked up in a table of element rules that
 * decides whether it is skipped, closed or written. Attribute values are decoded before they are
 * checked and escaped again when written. A stack of open elements keeps the output balanced, and
 * what is still open at the end is closed.
 */
#include "xhtmlsanitizer.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <algorithm>

namespace {

enum class Kind {
    // Shown with the attributes its table allows.
    Kept,
    // Shown as a start tag only; the page closes it.
    Void,
    // Removed together with everything inside it.
    Dropped,
};

// Names are in lower case, as readTag() and readAttribute() deliver them. Being listed here only
// lets an attribute be looked at; writeStartTag() still checks the values of several of them.
struct ElementRule {
    Kind kind;
    QStringList attributes;
};

const QHash<QString, ElementRule> &elementRules()
{
    static const QHash<QString, ElementRule> rules = [] {
        const QStringList styled { QStringLiteral("style") };
        QHash<QString, ElementRule> r;
        for (const char *name : { "blockquote", "cite", "p", "span", "li", "ol", "ul", "div", "q" })
            r.insert(QString::fromLatin1(name), { Kind::Kept, styled });
        for (const char *name : { "em", "strong", "b", "i", "u", "s", "del", "code", "pre", "sub", "sup" })
            r.insert(QString::fromLatin1(name), { Kind::Kept, {} });
        // Replaces the span entry made by the loop above, since insert() overwrites an existing
        // key. Moved before the loop, this line would lose the class attribute that emoji spans
        // need.
        r.insert(QStringLiteral("span"), { Kind::Kept, { QStringLiteral("style"), QStringLiteral("class") } });
        r.insert(QStringLiteral("a"),
            { Kind::Kept, { QStringLiteral("href"), QStringLiteral("style"), QStringLiteral("type") } });
        r.insert(QStringLiteral("br"), { Kind::Void, {} });
        r.insert(QStringLiteral("img"),
            { Kind::Void,
                { QStringLiteral("src"), QStringLiteral("alt"), QStringLiteral("width"), QStringLiteral("height"),
                    QStringLiteral("style") } });
        r.insert(QStringLiteral("icon"),
            { Kind::Void,
                { QStringLiteral("name"), QStringLiteral("text"), QStringLiteral("min-height"),
                    QStringLiteral("max-height"), QStringLiteral("font-size"), QStringLiteral("valign"),
                    QStringLiteral("type") } });
        r.insert(QStringLiteral("share"), { Kind::Void, { QStringLiteral("id"), QStringLiteral("text") } });
        // These must be listed to lose their content. An element missing from the table loses only
        // its tags, and its text would appear in the chat.
        for (const char *name : { "script", "style", "object", "embed", "svg", "math", "iframe", "frame", "frameset",
                 "applet", "noscript", "noembed", "template", "head", "title", "textarea", "select", "audio", "video",
                 "canvas", "xmp", "plaintext", "noframes", "portal" })
            r.insert(QString::fromLatin1(name), { Kind::Dropped, {} });
        return r;
    }();
    return rules;
}

// Elements whose content the browser reads as raw text: their end is found by name alone.
bool isRawText(const QString &name)
{
    // Counting nested tags would go wrong in these: a script that holds its own start tag in a
    // string would raise the depth to 2, and the text after its real end would vanish too.
    static const QSet<QString> raw { QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("textarea"),
        QStringLiteral("title"), QStringLiteral("xmp"), QStringLiteral("noembed"), QStringLiteral("noframes"),
        QStringLiteral("noscript"), QStringLiteral("iframe") };
    return raw.contains(name);
}

QString escapeAttribute(const QString &value)
{
    // The ampersand is escaped too, so a decoded value is read back by the browser exactly as it
    // was checked. Single quotes stay, because attribute values are written between double quotes.
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The character references an attribute value may use; a name we do not know stays as
// written and is escaped on output, so the browser reads exactly the text checked here.
QString decodeAttribute(const QString &value)
{
    static const QHash<QString, QString> named { { QStringLiteral("amp"), QStringLiteral("&") },
        { QStringLiteral("lt"), QStringLiteral("<") }, { QStringLiteral("gt"), QStringLiteral(">") },
        { QStringLiteral("quot"), QStringLiteral("\"") }, { QStringLiteral("apos"), QStringLiteral("'") },
        { QStringLiteral("nbsp"), QString(QChar(0xA0)) } };
    // Only references closed by a semicolon are decoded. Eight digits keep the number within 32
    // bits: the largest possible are 99999999 and hexadecimal FFFFFFFF.
    static const QRegularExpression reference(
        QStringLiteral("&(?:#([0-9]{1,8})|#[xX]([0-9a-fA-F]{1,8})|([A-Za-z]+));"));
    QString out;
    qsizetype last = 0;
    auto it = reference.globalMatch(value);
    // Replacements are not scanned again, so &amp;lt; gives &lt; and not a bare "<", just as a
    // browser decodes it once.
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString replacement;
        if (m.hasCaptured(1) || m.hasCaptured(2)) {
            bool ok = false;
            const uint code = m.hasCaptured(1) ? m.captured(1).toUInt(&ok, 10) : m.captured(2).toUInt(&ok, 16);
            // Zero, surrogate halves and numbers beyond the Unicode range are not characters that
            // can be written, so the replacement character takes their place.
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                replacement = QString(QChar(QChar::ReplacementCharacter));
            else
                replacement = QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        } else {
            const auto found = named.constFind(m.captured(3));
            // last is not moved, so the unknown reference is copied unchanged with the next
            // stretch of plain text.
            if (found == named.cend())
                continue;
            replacement = found.value();
        }
        out += QStringView(value).mid(last, m.capturedStart() - last);
        out += replacement;
        last = m.capturedEnd();
    }
    out += QStringView(value).mid(last);
    return out;
}

// What a browser makes of the text before the first colon: it drops tabs and line breaks
// anywhere and blanks or control characters at either end.
QString urlScheme(const QString &url, QString *cleaned)
{
    // The tidied address is handed back as well as the scheme, and callers write that one, so what
    // was checked is what the browser gets. A tab inside "java script:x" in place of the blank is
    // removed, and the scheme found is javascript.
    QString text;
    for (const QChar c : url) {
        if (c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            text += c;
    }
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start).unicode() <= 0x20)
        ++start;
    while (end > start && text.at(end - 1).unicode() <= 0x20)
        --end;
    text = text.mid(start, end - start);
    *cleaned = text;
    // A slash cannot be part of the scheme, so page/a:b has none. An address without a scheme
    // gives an empty string, which neither isLinkScheme() nor isInlineImage() accepts.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):"));
    const QRegularExpressionMatch m = scheme.match(text);
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

bool isLinkScheme(const QString &scheme)
{
    // Compared exactly, so the caller must pass the lower-case form that urlScheme() returns.
    // Relative addresses arrive as an empty scheme and are refused.
    static const QSet<QString> schemes { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("xmpp"),
        QStringLiteral("mailto"), QStringLiteral("addnick"), QStringLiteral("x-kiv-atstyle") };
    return schemes.contains(scheme);
}

bool isInlineImage(const QString &scheme, const QString &url)
{
    // "cid:" itself is 4 characters long, so at least one must follow.
    if (scheme == QLatin1String("cid"))
        return url.size() > 4;
    if (scheme != QLatin1String("data"))
        return false;
    // The pattern covers the address to its end, so other image types, extra parameters or
    // anything but base64 characters and white space fail. Case is ignored because the address
    // keeps its own spelling; only the returned scheme was lowered.
    static const QRegularExpression image(QStringLiteral("^data:image/(?:png|jpeg|gif);base64,[A-Za-z0-9+/=\\s]*$"),
        QRegularExpression::CaseInsensitiveOption);
    return image.match(url).hasMatch();
}

// Keeps the style properties XHTML-IM allows, with plain values only: no functions but
// colours, no escapes, no comments, so nothing can load or run.
QString sanitizeStyle(const QString &style)
{
    static const QSet<QString> properties { QStringLiteral("background-color"), QStringLiteral("color"),
        QStringLiteral("font-family"), QStringLiteral("font-size"), QStringLiteral("font-style"),
        QStringLiteral("font-weight"), QStringLiteral("margin-left"), QStringLiteral("margin-right"),
        QStringLiteral("text-align"), QStringLiteral("text-decoration") };
    // Parentheses are accepted only after rgb or rgba, and slashes, backslashes, colons and
    // exclamation marks not at all. From "color: red; position: fixed; background-color: url(x)"
    // only "color: red" is left: the second property is not listed, and the third value fails at
    // its parenthesis.
    static const QRegularExpression plainValue(QStringLiteral("^(?:[A-Za-z0-9 #%.,+\\-'\"]|rgba?\\([0-9 ,.%]*\\))+$"));
    QStringList kept;
    const QStringList declarations = style.split(QLatin1Char(';'));
    for (const QString &declaration : declarations) {
        const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString property = declaration.left(colon).trimmed().toLower();
        const QString value = declaration.mid(colon + 1).trimmed();
        if (!properties.contains(property) || value.isEmpty() || !plainValue.match(value).hasMatch())
            continue;
        // An unclosed quote would swallow the declarations written after it. This also catches a
        // semicolon inside quotes, where the split above leaves one quote on each side.
        if (value.count(QLatin1Char('"')) % 2 != 0 || value.count(QLatin1Char('\'')) % 2 != 0)
            continue;
        kept.append(property + QStringLiteral(": ") + value);
    }
    return kept.join(QStringLiteral("; "));
}

// The value is already decoded, so it must go through escapeAttribute() before it is written. An
// attribute without a value has an empty one.
struct Attribute {
    QString name;
    QString value;
};

struct Tag {
    QString name;
    QList<Attribute> attributes;
    bool end = false;
    bool selfClosing = false;
};

bool isNameStart(QChar c)
{
    // ASCII letters only, as in HTML: a "<" before anything else, such as the blank in "a < b",
    // does not start a tag.
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

class Sanitizer {
public:
    explicit Sanitizer(const QString &html)
        : in(html)
    {
        out.reserve(html.size());
    }

    QString run()
    {
        while (pos < in.size()) {
            const QChar c = in.at(pos);
            if (c == QLatin1Char('<'))
                markup();
            else
                text();
        }
        // Taken from the end of the stack, so the innermost element is closed first.
        while (!open.isEmpty())
            out += QStringLiteral("</") + open.takeLast() + QLatin1Char('>');
        return out;
    }

private:
    void text()
    {
        const QChar c = in.at(pos);
        if (c == QLatin1Char('&')) {
            // A complete reference passes as it is, or its ampersand would be escaped twice; a
            // lone one, as in "a & b", is escaped. The \G ties the match to pos; without it a
            // reference further on would match and the text before it would be skipped.
            static const QRegularExpression reference(
                QStringLiteral("\\G&(?:#[0-9]{1,8}|#[xX][0-9a-fA-F]{1,8}|[A-Za-z][A-Za-z0-9]{0,31});"));
            const QRegularExpressionMatch m = reference.match(in, pos);
            if (m.hasMatch()) {
                out += m.captured();
                pos = m.capturedEnd();
                return;
            }
            out += QLatin1String("&amp;");
        } else if (c == QLatin1Char('>')) {
            out += QLatin1String("&gt;");
        } else if (c == QLatin1Char('"')) {
            out += QLatin1String("&quot;");
        } else {
            out += c;
        }
        ++pos;
    }

    void markup()
    {
        // A comment that is never closed takes the rest of the input with it.
        if (in.mid(pos, 4) == QLatin1String("<!--")) {
            const qsizetype end = in.indexOf(QLatin1String("-->"), pos + 4);
            pos = end < 0 ? in.size() : end + 3;
            return;
        }
        // At the end of the input this is a null character, which is no name start, so a final "<"
        // is written as text.
        const QChar next = pos + 1 < in.size() ? in.at(pos + 1) : QChar();
        if (next == QLatin1Char('!') || next == QLatin1Char('?')
            || (next == QLatin1Char('/') && (pos + 2 >= in.size() || !isNameStart(in.at(pos + 2))))) {
            // Declarations, processing instructions and broken end tags show nothing.
            const qsizetype end = in.indexOf(QLatin1Char('>'), pos + 1);
            pos = end < 0 ? in.size() : end + 1;
            return;
        }
        if (!isNameStart(next) && next != QLatin1Char('/')) {
            out += QLatin1String("&lt;");
            ++pos;
            return;
        }
        // From here pos is behind the tag, whatever becomes of it. Returning for an unknown name
        // therefore removes just the tag, and run() goes on with its content.
        const Tag tag = readTag();
        const auto rule = elementRules().constFind(tag.name);
        if (rule == elementRules().cend())
            return;
        if (rule->kind == Kind::Dropped) {
            // An end tag or a self-closed one has no content ahead of it; skipping there would
            // remove text that belongs to the rest of the message.
            if (!tag.end && !tag.selfClosing)
                skipContent(tag.name);
            return;
        }
        // End tags of void elements come here too and do nothing, since those elements are not put
        // on the stack.
        if (tag.end) {
            closeElement(tag.name);
            return;
        }
        writeStartTag(tag, *rule);
    }

    Tag readTag()
    {
        Tag tag;
        // Expects pos at a "<" with at least one more character after it, as the next line reads
        // without a bounds check. A tag cut off by the end of the input is still returned with
        // what was read.
        ++pos;
        if (in.at(pos) == QLatin1Char('/')) {
            tag.end = true;
            ++pos;
        }
        const qsizetype nameStart = pos;
        while (pos < in.size() && !in.at(pos).isSpace() && in.at(pos) != QLatin1Char('>')
            && in.at(pos) != QLatin1Char('/'))
            ++pos;
        tag.name = in.mid(nameStart, pos - nameStart).toLower();
        while (pos < in.size()) {
            const QChar c = in.at(pos);
            if (c == QLatin1Char('>')) {
                ++pos;
                return tag;
            }
            if (c.isSpace()) {
                ++pos;
                continue;
            }
            // Only a slash directly before ">" closes the tag itself; elsewhere it merely
            // separates attributes, like a blank.
            if (c == QLatin1Char('/')) {
                ++pos;
                if (pos < in.size() && in.at(pos) == QLatin1Char('>')) {
                    tag.selfClosing = true;
                    ++pos;
                    return tag;
                }
                continue;
            }
            tag.attributes.append(readAttribute());
        }
        return tag;
    }

    Attribute readAttribute()
    {
        Attribute attribute;
        const qsizetype nameStart = pos;
        // A name takes at least its first character, so a stray "=" cannot stall the scan.
        ++pos;
        while (pos < in.size() && !in.at(pos).isSpace() && in.at(pos) != QLatin1Char('>')
            && in.at(pos) != QLatin1Char('/') && in.at(pos) != QLatin1Char('='))
            ++pos;
        attribute.name = in.mid(nameStart, pos - nameStart).toLower();
        while (pos < in.size() && in.at(pos).isSpace())
            ++pos;
        if (pos >= in.size() || in.at(pos) != QLatin1Char('='))
            return attribute;
        ++pos;
        while (pos < in.size() && in.at(pos).isSpace())
            ++pos;
        if (pos >= in.size())
            return attribute;
        // Within quotes a ">" belongs to the value, which is why the end of the tag cannot be
        // found by a plain search. An unclosed quote takes the rest of the input.
        const QChar quote = in.at(pos);
        if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
            const qsizetype end = in.indexOf(quote, pos + 1);
            const qsizetype stop = end < 0 ? in.size() : end;
            attribute.value = in.mid(pos + 1, stop - pos - 1);
            pos = end < 0 ? in.size() : end + 1;
        } else {
            const qsizetype valueStart = pos;
            // A slash does not end an unquoted value, so addresses stay whole. For the same reason
            // src=x/> gives the value "x/" and the tag does not count as self-closed.
            while (pos < in.size() && !in.at(pos).isSpace() && in.at(pos) != QLatin1Char('>'))
                ++pos;
            attribute.value = in.mid(valueStart, pos - valueStart);
        }
        // Decoded only after the limits of the value are known, so an encoded quote cannot end it
        // early.
        attribute.value = decodeAttribute(attribute.value);
        return attribute;
    }

    // Past the end of an element that goes with its content.
    void skipContent(const QString &name)
    {
        const QString closing = QStringLiteral("</") + name;
        if (isRawText(name)) {
            const qsizetype end = in.indexOf(closing, pos, Qt::CaseInsensitive);
            if (end < 0) {
                pos = in.size();
                return;
            }
            // readTag() starts at the end tag and steps over it, including blanks or attributes
            // before its ">".
            pos = end;
            readTag();
            return;
        }
        // Only tags of the same name count. For an object inside an object the depth goes 1, 2, 1,
        // 0, and the skip ends behind the outer end tag. If that is missing, everything to the end
        // of the input is dropped.
        int depth = 1;
        while (pos < in.size() && depth > 0) {
            const qsizetype next = in.indexOf(QLatin1Char('<'), pos);
            if (next < 0) {
                pos = in.size();
                return;
            }
            pos = next;
            // An end tag inside a comment must not count, so comments are stepped over whole.
            if (in.mid(pos, 4) == QLatin1String("<!--")) {
                const qsizetype end = in.indexOf(QLatin1String("-->"), pos + 4);
                pos = end < 0 ? in.size() : end + 3;
                continue;
            }
            const QChar after = pos + 1 < in.size() ? in.at(pos + 1) : QChar();
            if (!isNameStart(after) && after != QLatin1Char('/')) {
                ++pos;
                continue;
            }
            const Tag tag = readTag();
            if (tag.name != name)
                continue;
            if (tag.end)
                --depth;
            else if (!tag.selfClosing)
                ++depth;
        }
    }

    void closeElement(const QString &name)
    {
        // An end tag without a matching open element is ignored, so a message cannot close
        // elements of the page around it. With div, b, i open, an end tag for b writes the ends of
        // i and b and leaves div; a later end tag for i finds nothing.
        const qsizetype index = open.lastIndexOf(name);
        if (index < 0)
            return;
        while (open.size() > index)
            out += QStringLiteral("</") + open.takeLast() + QLatin1Char('>');
    }

    void writeStartTag(const Tag &tag, const ElementRule &rule)
    {
        QList<Attribute> kept;
        QString imageSource;
        QString imageAlt;
        for (const Attribute &attribute : tag.attributes) {
            if (!rule.attributes.contains(attribute.name))
                continue;
            // Once an attribute is kept, later ones of the same name are skipped. One whose value
            // was refused is not in the list and does not block a later one.
            if (std::any_of(kept.cbegin(), kept.cend(), [&](const Attribute &a) { return a.name == attribute.name; }))
                continue;
            QString value = attribute.value;
            if (attribute.name == QLatin1String("style")) {
                value = sanitizeStyle(value);
                if (value.isEmpty())
                    continue;
            } else if (attribute.name == QLatin1String("class")) {
                if (value != QLatin1String("emojis"))
                    continue;
            } else if (attribute.name == QLatin1String("width") || attribute.name == QLatin1String("height")) {
                // Accepts 120, 120px or 50%, but no sign, fraction or other unit.
                static const QRegularExpression size(QStringLiteral("^[0-9]{1,5}(?:px|%)?$"));
                if (!size.match(value.trimmed()).hasMatch())
                    continue;
                value = value.trimmed();
            } else if (attribute.name == QLatin1String("href")) {
                QString cleaned;
                if (!isLinkScheme(urlScheme(value, &cleaned)))
                    continue;
                value = cleaned;
            } else if (attribute.name == QLatin1String("src")) {
                // Held back until all attributes are read: whether a picture or a link is written
                // depends on the address, and the link needs the alt text, which may come later.
                imageSource = value;
                continue;
            } else if (attribute.name == QLatin1String("alt")) {
                imageAlt = value;
            }
            kept.append({ attribute.name, value });
        }

        // A link left without an address writes no start tag and is not put on the stack; the text
        // inside it follows as plain text.
        if (tag.name == QLatin1String("a") && std::none_of(kept.cbegin(), kept.cend(), [](const Attribute &a) {
                return a.name == QLatin1String("href");
            }))
            return;
        if (tag.name == QLatin1String("img")) {
            QString cleaned;
            const QString scheme = urlScheme(imageSource, &cleaned);
            if (!isInlineImage(scheme, cleaned)) {
                // A remote picture would tell its server that the message was read.
                if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
                    const QString label = imageAlt.isEmpty() ? cleaned : imageAlt;
                    // arg() with two values fills both places in one pass, so a %2F within the
                    // address is not mistaken for the second place.
                    out += QStringLiteral("<a href=\"%1\">%2</a>")
                               .arg(escapeAttribute(cleaned), escapeAttribute(label));
                }
                return;
            }
            kept.prepend({ QStringLiteral("src"), cleaned });
        }
        if (tag.name == QLatin1String("share")) {
            // Written the one way the shared-file expansion reads it.
            QString id;
            QString text;
            // The rule for share allows only id and text, so whatever is not the id is the text.
            for (const Attribute &a : kept)
                (a.name == QLatin1String("id") ? id : text) = a.value;
            if (id.isEmpty())
                return;
            out += QStringLiteral("<share id=\"%1\"").arg(escapeAttribute(id));
            if (!text.isEmpty())
                out += QStringLiteral(" text=\"%1\"").arg(escapeAttribute(text));
            out += QStringLiteral("/>");
            return;
        }

        out += QLatin1Char('<') + tag.name;
        for (const Attribute &a : kept)
            out += QLatin1Char(' ') + a.name + QStringLiteral("=\"") + escapeAttribute(a.value) + QLatin1Char('"');
        out += QLatin1Char('>');
        if (rule.kind == Kind::Kept) {
            // HTML ignores the closing slash on these elements and would leave them open over the
            // text that follows, so an empty pair is written instead.
            if (tag.selfClosing)
                out += QStringLiteral("</") + tag.name + QLatin1Char('>');
            else
                open.append(tag.name);
        }
    }

    // A reference, not a copy: the string must outlive the object. sanitize() uses the object
    // within one expression, so its argument does.
    const QString &in;
    qsizetype pos = 0;
    QString out;
    // Names of the start tags written and not yet closed, innermost last. Void elements do not
    // enter it, as they would get an end tag.
    QStringList open;
};

} // namespace

QString XhtmlSanitizer::sanitize(const QString &html)
{
    return Sanitizer(html).run();
}

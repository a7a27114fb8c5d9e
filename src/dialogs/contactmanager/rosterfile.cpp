/*
 * Turns contact rows into roster XML and back, and settles what an import would send. A byte array
 * and a file are both filled by writeXml, so they get the same text. Reading takes two steps:
 * parse collects the entries as they stand without judging them, then ImportPlan sorts out the
 * invalid, repeated and own addresses. The plan is only data; sending it is left to the caller.
 */
#include "rosterfile.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QSaveFile>
#include <QtCore/QXmlStreamWriter>
#include <QtXml/QDomDocument>

namespace RosterFile {

namespace {

// Streamed in chunks, so that a large roster is never held as a whole document. The
// writer starts its first element on a new line and ends the document with another;
// neither belongs in the file.
bool writeXml(QIODevice *device, const ContactManagerRowList &rows)
{
    QByteArray chunk;
    QBuffer buffer(&chunk);
    buffer.open(QIODevice::WriteOnly);
    bool first = true;
    const auto flush = [&](bool last) {
        QByteArrayView out(chunk);
        if (first && out.startsWith('\n'))
            out = out.sliced(1);
        if (last && out.endsWith("\n\n"))
            out.chop(1);
        first = false;
        const bool written = device->write(out.data(), out.size()) == out.size();
        chunk.clear();
        // Clearing the array does not move the buffer's position; without the seek the next write
        // would land at the old offset and leave a gap before it.
        buffer.seek(0);
        return written;
    };
    QXmlStreamWriter writer(&buffer);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(1);
    if (rows.isEmpty())
        writer.writeEmptyElement(QStringLiteral("roster"));
    else
        writer.writeStartElement(QStringLiteral("roster"));
    for (const auto &row : rows) {
        const bool empty = row->groups.isEmpty() && row->nick.isEmpty();
        if (empty)
            writer.writeEmptyElement(QStringLiteral("contact"));
        else
            writer.writeStartElement(QStringLiteral("contact"));
        // Attributes belong to the start tag, so this comes before any child element is written.
        // The address is written bare, and ImportPlan turns down one with a resource.
        writer.writeAttribute(QStringLiteral("jid"), row->jid.bare());
        for (const QString &group : std::as_const(row->groups))
            writer.writeTextElement(QStringLiteral("group"), group);
        if (!row->nick.isEmpty())
            writer.writeTextElement(QStringLiteral("nick"), row->nick);
        // An empty element closes itself; an end call for it would close the roster element
        // instead.
        if (!empty)
            writer.writeEndElement();
        // Tested between contacts, so a chunk may pass 65536 bytes by part of one contact.
        if (chunk.size() >= 64 * 1024 && !flush(false))
            return false;
    }
    writer.writeEndDocument();
    if (!chunk.endsWith('\n'))
        buffer.write("\n", 1);
    return !writer.hasError() && flush(true);
}

} // namespace

QByteArray toXml(const ContactManagerRowList &rows)
{
    QByteArray xml;
    QBuffer buffer(&xml);
    buffer.open(QIODevice::WriteOnly);
    writeXml(&buffer, rows);
    return xml;
}

WriteResult write(const QString &path, const ContactManagerRowList &rows, QString *errorText)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorText)
            *errorText = file.errorString();
        return WriteResult::OpenFailed;
    }
    // A roster is personal data: only the owner reads it, whatever the file had before.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!writeXml(&file, rows) || !file.commit()) {
        if (errorText)
            *errorText = file.errorString();
        // Sets an error of its own, so the error text has to be read before this.
        file.cancelWriting();
        return WriteResult::WriteFailed;
    }
    return WriteResult::Written;
}

QList<Entry> parse(const QByteArray &xml, bool *isXml)
{
    QDomDocument doc;
    QList<Entry> entries;
    *isXml = static_cast<bool>(doc.setContent(xml));
    if (!*isXml)
        return entries;
    // Searches below the root element, whose own name is not checked: other well-formed XML reads
    // without error and simply gives no entries.
    const QDomNodeList contacts = doc.documentElement().elementsByTagName(QStringLiteral("contact"));
    for (int i = 0; i < contacts.size(); ++i) {
        const QDomElement contact = contacts.at(i).toElement();
        Entry entry;
        // A missing attribute gives an empty string; the entry is kept, and ImportPlan counts it
        // as invalid.
        entry.jid = contact.attribute(QStringLiteral("jid"));
        for (QDomElement child = contact.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            if (child.tagName() == QLatin1String("nick"))
                entry.nick = child.text();
            else if (child.tagName() == QLatin1String("group"))
                entry.groups.append(child.text());
        }
        entries.append(entry);
    }
    return entries;
}

// When the file cannot be opened the caller's list keeps what it had; when the content is not XML
// the list is emptied.
ReadResult read(const QString &path, QList<Entry> *entries)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadResult::OpenFailed;
    bool isXml = false;
    *entries = parse(file.readAll(), &isXml);
    return isXml ? ReadResult::Read : ReadResult::NotXml;
}

ImportPlan::ImportPlan(const QList<Entry> &entries, const XMPP::Jid &ownJid)
{
    // Maps a bare JID to its index in contacts_. An index stays good when appending moves the
    // list's storage, which a pointer would not.
    QHash<QString, int> seen;
    for (const Entry &entry : entries) {
        const XMPP::Jid jid(entry.jid);
        // A roster holds bare addresses only; whatever does not prepare is left out.
        if (entry.jid.isEmpty() || !jid.isValid() || !jid.resource().isEmpty()) {
            invalid_.append(entry.jid);
            continue;
        }
        // Tested before the search for repeats, so the own JID listed twice is not reported as a
        // duplicate.
        if (jid.compare(XMPP::Jid(ownJid.bare()), true)) {
            ownJid_ = true;
            continue;
        }
        const auto known = seen.constFind(jid.bare());
        if (known != seen.constEnd()) {
            Contact &contact = contacts_[known.value()];
            if (!entry.nick.isEmpty())
                contact.nick = entry.nick;
            for (const QString &group : entry.groups) {
                if (!contact.groups.contains(group))
                    contact.groups.append(group);
            }
            // Reported in the spelling of its first entry, and once even if it is listed three
            // times.
            if (!duplicates_.contains(contact.written))
                duplicates_.append(contact.written);
            continue;
        }
        Contact contact { jid, entry.jid, entry.nick, {} };
        // Also drops a group repeated within a single entry.
        for (const QString &group : entry.groups) {
            if (!contact.groups.contains(group))
                contact.groups.append(group);
        }
        seen.insert(jid.bare(), contacts_.size());
        contacts_.append(contact);
    }
}

QStringList ImportPlan::detailLines() const
{
    QStringList lines;
    // The two-argument arg fills both places in one pass, so a percent sign and digit inside the
    // written JID are not taken for a place marker.
    for (const Contact &contact : contacts_)
        lines.append(QStringLiteral("%1 (%2)").arg(contact.written, contact.nick));
    for (const QString &jid : invalid_)
        lines.append(tr("Not a valid JID, left out: %1").arg(jid.isEmpty() ? tr("(empty)") : jid));
    for (const QString &jid : duplicates_)
        lines.append(tr("Listed more than once, imported once: %1").arg(jid));
    if (ownJid_)
        lines.append(tr("Your own JID, left out"));
    return lines;
}

} // namespace RosterFile

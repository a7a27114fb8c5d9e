#pragma once

#include "contactmanagermodel.h"

#include <jid.h>

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QStringList>

// The roster file of the Contacts Manager's export and import: a "roster" element with
// one "contact" per contact, its "jid" attribute, its "group" children and a "nick".
namespace RosterFile {

// One "contact" element as it stands in a file.
struct Entry {
    QString jid;
    QString nick;
    QStringList groups;
};

// The file's text for the rows, in their order: UTF-8, no declaration, one space of
// indentation per level.
QByteArray toXml(const ContactManagerRowList &rows);

enum class WriteResult { Written, OpenFailed, WriteFailed };
// Writes the file owner-readable only; an old file stays as it was unless the whole
// new one was written.
WriteResult write(const QString &path, const ContactManagerRowList &rows, QString *errorText = nullptr);

enum class ReadResult { Read, OpenFailed, NotXml };
// Every "contact" element at any depth, in document order, with the "nick" and "group"
// elements among its own children.
ReadResult read(const QString &path, QList<Entry> *entries);
QList<Entry> parse(const QByteArray &xml, bool *isXml);

// What an import sends, worked out from the entries of a file before anything goes out:
// each valid JID once, with its groups added up and its last nick, the own JID left out.
class ImportPlan {
    Q_DECLARE_TR_FUNCTIONS(ContactManagerDlg)
public:
    ImportPlan(const QList<Entry> &entries, const XMPP::Jid &ownJid);

    struct Contact {
        XMPP::Jid jid;
        QString written;
        QString nick;
        QStringList groups;
    };
    const QList<Contact> &contacts() const { return contacts_; }
    // The JIDs as written that are not valid bare JIDs, that are listed more than once,
    // and whether the own JID was listed.
    const QStringList &invalid() const { return invalid_; }
    const QStringList &duplicates() const { return duplicates_; }
    bool listsOwnJid() const { return ownJid_; }

    // "JID (nick)" for each contact to send, then a line for each entry left out.
    QStringList detailLines() const;

private:
    QList<Contact> contacts_;
    QStringList invalid_;
    QStringList duplicates_;
    bool ownJid_ = false;
};

} // namespace RosterFile

/*
 * Declares three objects that stand on the far side of the web channel from the page scripts: one
 * for options, one for a theme being loaded, one for an open chat. Pages call the public slots and
 * read the properties; tests fill the public tables beforehand and read the recorded calls
 * afterwards. Data flows back to a page through return values and signals, above all newMessage. A
 * property marked CONSTANT must not change once the object is published, because no signal would
 * tell the page.
 */
#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

// The program's page objects as the page scripts see them: the properties, slots and
// signals they use, answering from tables the test fills and recording every call.

class StubUtil : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString kivDefaultAvatarUrl READ kivDefaultAvatarUrl CONSTANT)
public:
    using QObject::QObject;
    QString kivDefaultAvatarUrl() const { return QStringLiteral("kiv/avatar/default.png"); }

    // Option key → the script literal the program would answer.
    QHash<QString, QString> literals;
    // Texts the page passed to console, oldest first; they are kept here and not printed.
    QStringList log;

public slots:
    QString kivOption(const QString &key) const;
    QString kivOptions(const QStringList &keys) const;
    QString colorOption(const QString &key) const;
    void console(const QString &text);

signals:
    // StubUtil does not emit this itself. Changing literals alone tells a page nothing, so whoever
    // changes them has to emit the names too.
    void optionsChanged(const QStringList &names);
};

// Takes a theme through its loading page: the page reads files, hands over metadata and the
// session html, and ends by calling finishThemeLoading or errorThemeLoading, which become the
// signals finished and failed.
class StubLoader : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString themeId READ themeId CONSTANT)
    Q_PROPERTY(bool isMuc READ isMuc CONSTANT)
public:
    explicit StubLoader(const QString &themeId, QObject *parent = nullptr);
    QString themeId() const { return themeId_; }
    // Fixed to false, so a loading page sees a one-to-one chat here even if the stored page is
    // later opened as a room.
    bool isMuc() const { return false; }

    // File name → text that replaces the theme's own file.
    QHash<QString, QString> overrides;
    // The text of the last setHtml call, empty until the page has made one.
    QString html;
    QVariantMap metaData;
    // Stays empty unless the page reported a failure, and is not cleared by a later success.
    QString error;

public slots:
    void setMetaData(const QVariantMap &data) { metaData = data; }
    // Only passes the signal on; it does not check that html or metaData were set before.
    void finishThemeLoading() { emit finished(); }
    void errorThemeLoading(const QString &text);
    void setHtml(const QString &text) { html = text; }
    QString getFileContents(const QString &name) const;
    QStringList listFiles() const;

signals:
    void finished();
    void failed();

private:
    QString themeId_;
};

// Plays one chat towards its page. The avatar getters return fixed paths and the class does not
// emit their change signals, so a test that wants a new picture emits the signal with the new
// address itself.
class StubSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isMuc READ isMuc CONSTANT)
    Q_PROPERTY(QString chatName READ chatName CONSTANT)
    Q_PROPERTY(QString jid READ jid CONSTANT)
    Q_PROPERTY(QString account READ account CONSTANT)
    Q_PROPERTY(QString remoteUserImage READ remoteUserAvatar NOTIFY remoteUserImageChanged)
    Q_PROPERTY(QString remoteUserAvatar READ remoteUserAvatar NOTIFY remoteUserAvatarChanged)
    Q_PROPERTY(QString localUserImage READ localUserAvatar NOTIFY localUserImageChanged)
    Q_PROPERTY(QString localUserAvatar READ localUserAvatar NOTIFY localUserAvatarChanged)
public:
    explicit StubSession(bool isMuc, QObject *parent = nullptr);
    bool isMuc() const { return isMuc_; }
    QString chatName() const { return isMuc_ ? QStringLiteral("Kivora lounge") : QStringLiteral("Alice"); }
    QString jid() const;
    QString account() const { return QStringLiteral("kivora@example.org"); }
    QString remoteUserAvatar() const { return QStringLiteral("kiv/avatar/a11ce"); }
    QString localUserAvatar() const { return QStringLiteral("kiv/avatar/b0b0b0"); }

    // URL → headers the link header request answers with (none by default).
    QHash<QString, QVariantMap> headers;
    // Colour name to colour, started by the constructor with "Base" and "Text"; other names are
    // answered with white.
    QHash<QString, QString> palette;
    // A script object literal with bare keys and single quotes, which a JSON parser would refuse;
    // a replacement has to keep that form.
    QString font = QStringLiteral(
        "{fontFamily:'DejaVu Sans',fontSize:'13px',fontStyle:'normal',fontVariant:'normal',fontWeight:'400'}");
    // "name:arguments" of every request the page made.
    QStringList calls;
    // Addresses asked for through getUrlHeaders, repeats included. They are kept apart from calls,
    // which that slot does not touch.
    QStringList headerRequests;

public slots:
    QString mucNickColor(const QString &nick, bool isSelf) const;
    // Turns the page's ready call into a signal that C++ code can wait for.
    void signalInited() { emit inited(); }
    QString getFont() const { return font; }
    QString getPaletteColor(const QString &name) const;
    void nickInsertClick(const QString &nick) { record(QStringLiteral("nickInsertClick"), { nick }); }
    // Returns nothing; the answer comes later through newMessage and carries tId.
    void getUrlHeaders(const QString &tId, const QString &url);
    void react(const QString &messageId, const QString &reaction)
    {
        record(QStringLiteral("react"), { messageId, reaction });
    }
    void deleteMessage(const QString &messageId) { record(QStringLiteral("deleteMessage"), { messageId }); }
    void replyMessage(const QString &messageId, const QString &html)
    {
        record(QStringLiteral("replyMessage"), { messageId, html });
    }
    void copyMessage(const QString &messageId, const QString &html)
    {
        record(QStringLiteral("copyMessage"), { messageId, html });
    }
    void showInfo(const QString &nick) { record(QStringLiteral("showInfo"), { nick }); }
    void openChat(const QString &nick) { record(QStringLiteral("openChat"), { nick }); }
    void kick(const QString &nick) { record(QStringLiteral("kick"), { nick }); }
    void editMessage(const QString &messageId, const QString &html)
    {
        record(QStringLiteral("editMessage"), { messageId, html });
    }
    // The entry keeps the order id, nick, html, for example "forwardMessage:k1:Bob:hi".
    void forwardMessage(const QString &messageId, const QString &nick, const QString &html)
    {
        record(QStringLiteral("forwardMessage"), { messageId, nick, html });
    }

signals:
    void inited();
    void scrollRequested(int pixels);
    void remoteUserImageChanged(const QString &url);
    void remoteUserAvatarChanged(const QString &url);
    void localUserImageChanged(const QString &url);
    void localUserAvatarChanged(const QString &url);
    // The one channel for items to the page: messages of a test and answers to header requests
    // both arrive here.
    void newMessage(const QVariant &item);

private:
    // Private and no slot, so the web channel does not offer it to page scripts.
    void record(const QString &name, const QStringList &arguments);

    // Set once by the constructor, which is what allows isMuc, chatName and jid to be CONSTANT.
    bool isMuc_;
};

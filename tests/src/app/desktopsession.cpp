/*
 * Qt's event loop drives libICE and libSM here: socket notifiers on the listeners accept
 * connections, and a notifier on each connection feeds its messages to the library. From inside
 * that processing libSM calls the static callbacks, which reach the session through one shared
 * pointer, set when listening succeeds. They record which program registered and how its save
 * ended; the public methods send a request and wait for those fields to change. So listening comes
 * first, then a registered program, then the save and the end.
 */
#include "desktopsession.h"

#include "testwait.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSocketNotifier>
#include <QtCore/QStringList>

#include <cstdlib>

// The X headers define words such as Bool, Status and True: this file is built on its own,
// outside the test's batches.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

// Exported by libICE, though not declared in its headers: no TCP listener is opened.
extern "C" int _IceTransNoListen(const char *protocol);

class DesktopSession::Private {
public:
    // The session the libSM callbacks report to. They are registered once for the process with no
    // session data, so they find it here; null outside a listening session's life.
    static Private *current;

    QObject context;
    int listenCount = 0;
    IceListenObj *listenObjects = nullptr;
    QString address;
    QStringList socketFiles;
    QHash<IceConn, QSocketNotifier *> watched;
    // The first program to register; null before that and again once its connection is forgotten.
    SmsConn client = nullptr;
    bool saveDone = false;
    bool saveSuccess = false;

    void accept(IceListenObj listenObject)
    {
        IceAcceptStatus status = IceAcceptFailure;
        const IceConn connection = IceAcceptConnection(listenObject, &status);
        if (!connection || status != IceAcceptSuccess)
            return;
        // The connection is still being set up at this point. Reading its messages completes the
        // handshake and leads libSM to newClient.
        auto *notifier = new QSocketNotifier(IceConnectionNumber(connection), QSocketNotifier::Read, &context);
        watched.insert(connection, notifier);
        QObject::connect(notifier, &QSocketNotifier::activated, &context, [this, connection] { read(connection); });
    }

    void read(IceConn connection)
    {
        const IceProcessMessagesStatus result = IceProcessMessages(connection, nullptr, nullptr);
        if (result == IceProcessMessagesSuccess)
            return;
        // Also reached after closeConnection has run inside IceProcessMessages; the second call
        // then finds nothing left to drop.
        forget(connection);
        // Only after an I/O error is the connection still ours to close, without negotiation since
        // the peer no longer answers. In the closed case the library has already disposed of it.
        if (result == IceProcessMessagesIOError) {
            IceSetShutdownNegotiation(connection, False);
            IceCloseConnection(connection);
        }
    }

    void forget(IceConn connection)
    {
        if (QSocketNotifier *notifier = watched.take(connection)) {
            notifier->setEnabled(false);
            // Deletion is deferred because this can run within the notifier's own activated
            // signal.
            notifier->deleteLater();
        }
        if (client && SmsGetIceConnection(client) == connection)
            client = nullptr;
    }

    static Status newClient(SmsConn, SmPointer, unsigned long *mask, SmsCallbacks *callbacks, char **)
    {
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
            | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask
            | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask
            | SmsGetPropertiesProcMask;
        // An entry set in callbacks takes effect only if its bit is in the mask above, so both
        // change together.
        callbacks->register_client.callback = &registerClient;
        callbacks->interact_request.callback = [](SmsConn connection, SmPointer, int) {
            SmsInteract(connection);
        };
        callbacks->interact_done.callback = [](SmsConn, SmPointer, Bool) {
        };
        callbacks->save_yourself_request.callback = [](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {
        };
        // Phase two is granted at once, with no wait for other programs to finish their first
        // phase.
        callbacks->save_yourself_phase2_request.callback = [](SmsConn connection, SmPointer) {
            SmsSaveYourselfPhase2(connection);
        };
        callbacks->save_yourself_done.callback = [](SmsConn connection, SmPointer, Bool success) {
            // Answers from programs other than the tracked one are ignored.
            if (current && connection == current->client) {
                current->saveDone = true;
                current->saveSuccess = success;
            }
        };
        callbacks->close_connection.callback = &closeConnection;
        callbacks->set_properties.callback = [](SmsConn, SmPointer, int count, SmProp **properties) {
            for (int i = 0; i < count; ++i)
                SmFreeProperty(properties[i]);
            // The callback owns the properties, so it frees each one and then the array itself.
            std::free(properties);
        };
        callbacks->delete_properties.callback = [](SmsConn, SmPointer, int count, char **names) {
            for (int i = 0; i < count; ++i)
                std::free(names[i]);
            std::free(names);
        };
        callbacks->get_properties.callback = [](SmsConn connection, SmPointer) {
            SmsReturnProperties(connection, 0, nullptr);
        };
        return 1;
    }

    static Status registerClient(SmsConn connection, SmPointer, char *previousId)
    {
        // The ID from an earlier session is dropped, and the program gets a fresh one in any case.
        std::free(previousId);
        char *id = SmsGenerateClientID(connection);
        if (!id)
            return 0;
        SmsRegisterClientReply(connection, id);
        std::free(id);
        // Later programs are answered too, but do not replace the first while it is connected.
        if (current && !current->client)
            current->client = connection;
        return 1;
    }

    static void closeConnection(SmsConn connection, SmPointer, int count, char **reasons)
    {
        SmFreeReasons(count, reasons);
        const IceConn ice = SmsGetIceConnection(connection);
        // Forgetting comes before SmsCleanUp, which frees the SmsConn that forget() may still
        // compare through client.
        if (current)
            current->forget(ice);
        SmsCleanUp(connection);
        IceSetShutdownNegotiation(ice, False);
        IceCloseConnection(ice);
    }
};

DesktopSession::Private *DesktopSession::Private::current = nullptr;

DesktopSession::DesktopSession()
    : d(new Private)
{
}

DesktopSession::~DesktopSession()
{
    if (Private::current == d.data())
        Private::current = nullptr;
    d->context.disconnect();
    for (QSocketNotifier *notifier : std::as_const(d->watched))
        notifier->setEnabled(false);
    if (d->listenObjects)
        IceFreeListenObjs(d->listenCount, d->listenObjects);
    for (const QString &file : std::as_const(d->socketFiles))
        QFile::remove(file);
}

bool DesktopSession::listen(QString *error)
{
    // The library keeps its protocol registration for the process.
    static bool initialised = false;
    char text[256] = {};
    if (!initialised) {
        // The default handler ends the process. With one that returns, a lost program shows up in
        // read() as an I/O error instead.
        IceSetIOErrorHandler([](IceConn) {});
        if (!SmsInitialize(
                "Kivora tests", "1.0", &Private::newClient, nullptr, [](char *) -> Bool { return True; }, sizeof text,
                text)) {
            *error = QString::fromLocal8Bit(text);
            return false;
        }
        // Set only on success, so a later session tries again after a failure.
        initialised = true;
    }
    // This must precede IceListenForConnections, which opens the listeners for the transports
    // still enabled.
    for (const char *protocol : { "tcp", "inet", "inet6" })
        _IceTransNoListen(protocol);
    if (!IceListenForConnections(&d->listenCount, &d->listenObjects, sizeof text, text)) {
        *error = QString::fromLocal8Bit(text);
        return false;
    }
    QStringList local;
    for (int i = 0; i < d->listenCount; ++i) {
        const IceListenObj listenObject = d->listenObjects[i];
        // Admits programs that bring no authentication data, which libICE would otherwise reject.
        IceSetHostBasedAuthProc(listenObject, [](char *) -> Bool { return True; });
        char *name = IceGetListenConnectionString(listenObject);
        const QString connection = QString::fromLocal8Bit(name);
        std::free(name);
        if (!connection.startsWith(QLatin1String("local/")) && !connection.startsWith(QLatin1String("unix/")))
            continue;
        local.append(connection);
        // Everything after the first colon is the path: "unix/box:/tmp/.ICE-unix/42" gives
        // "/tmp/.ICE-unix/42", which the destructor removes.
        d->socketFiles.append(connection.section(QLatin1Char(':'), 1));
        auto *notifier
            = new QSocketNotifier(IceGetListenConnectionNumber(listenObject), QSocketNotifier::Read, &d->context);
        QObject::connect(
            notifier, &QSocketNotifier::activated, &d->context, [this, listenObject] { d->accept(listenObject); });
    }
    if (local.isEmpty()) {
        *error = QStringLiteral("no local listener");
        return false;
    }
    d->address = local.join(QLatin1Char(','));
    // Done last, so a session that failed to listen never receives callbacks.
    Private::current = d.data();
    return true;
}

QString DesktopSession::address() const
{
    return d->address;
}

bool DesktopSession::waitForClient(int timeoutMs)
{
    return KivoraTest::waitUntil([this] { return d->client != nullptr; }, timeoutMs);
}

bool DesktopSession::saveForShutdown(int timeoutMs, bool *saved)
{
    if (!d->client)
        return false;
    // Cleared before the request, so that the answer to an earlier save is not taken for this one.
    d->saveDone = false;
    SmsSaveYourself(d->client, SmSaveBoth, True, SmInteractStyleNone, False);
    // libICE buffers output; without the flush the request could stay unsent while we wait.
    IceFlush(SmsGetIceConnection(d->client));
    // Losing the program ends the wait early. That and a timeout return false and leave *saved
    // untouched.
    if (!KivoraTest::waitUntil([this] { return d->saveDone || !d->client; }, timeoutMs) || !d->saveDone)
        return false;
    *saved = d->saveSuccess;
    return true;
}

void DesktopSession::die()
{
    if (!d->client)
        return;
    // Does not wait for the program to end; its disconnect is noticed when the event loop next
    // runs.
    SmsDie(d->client);
    IceFlush(SmsGetIceConnection(d->client));
}

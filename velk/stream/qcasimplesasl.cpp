/*
 * Provides QCA with client-side SASL logins by PLAIN, DIGEST-MD5 or SCRAM-SHA-1. The provider half
 * only hands out contexts; a context keeps the state of one exchange. startClient() picks the
 * mechanism and enters tryAgain(), a state machine driven by m_step, which nextStep() then feeds
 * with the server's bytes. When a step ends in Params, the caller fills in setClientParams() and
 * calls tryAgain() again. Outcomes are left in members and announced through the event loop, to be
 * read with result(), stepData() and the other getters.
 */
#include "qcasimplesasl.h"

#include "digestmd5response.h"
#include "saslplainmessage.h"
#include "scramsha1clientfinal.h"
#include "scramsha1clientfirst.h"
#include "scramsha1serverfinalcheck.h"

namespace XMPP {

namespace {
const char *const saltedPasswordProperty = "scram-salted-password-base64";
}

QCASimpleSASL::~QCASimpleSASL() = default;

void QCASimpleSASL::init() { }

void QCASimpleSASL::deinit() { }

int QCASimpleSASL::version() const
{
    return 0;
}

int QCASimpleSASL::qcaVersion() const
{
    return 0x020309;
}

QString QCASimpleSASL::name() const
{
    return QStringLiteral("simplesasl");
}

QStringList QCASimpleSASL::features() const
{
    return { QStringLiteral("sasl") };
}

QString QCASimpleSASL::credit() const
{
    return QString();
}

// The type must match the string advertised by features(); for other types the caller gets null.
QCA::Provider::Context *QCASimpleSASL::createContext(const QString &type)
{
    return type == QLatin1String("sasl") ? new SimpleSASLContext(this) : nullptr;
}

QVariantMap QCASimpleSASL::defaultConfig() const
{
    return QVariantMap();
}

void QCASimpleSASL::configChanged(const QVariantMap &) { }

SimpleSASLContext::SimpleSASLContext(QCA::Provider *p)
    : QCA::SASLContext(p)
{
    reset();
}

SimpleSASLContext::~SimpleSASLContext() = default;

QCA::Provider::Context *SimpleSASLContext::clone() const
{
    return new SimpleSASLContext(provider());
}

// Also gives a new context its start values. The constraints return to their defaults here, with
// PLAIN not allowed, so setConstraints() counts only when called after this and before
// startClient(). The salted password kept as an object property is not touched.
void SimpleSASLContext::reset()
{
    m_outMech.clear();
    m_outBuf.clear();
    m_authCondition = QCA::SASL::AuthFail;
    m_capable = true;
    m_allowPlain = false;
    m_needUser = m_needAuthzid = m_needPass = m_needRealm = false;
    m_haveUser = m_haveAuthzid = m_havePass = m_haveRealm = false;
    m_user.clear();
    m_authzid.clear();
    m_realm.clear();
    m_pass.clear();
}

void SimpleSASLContext::setup(
    const QString &service, const QString &host, const HostPort *, const HostPort *, const QString &, int)
{
    m_service = service;
    m_host = host;
}

void SimpleSASLContext::setConstraints(QCA::SASL::AuthFlags flags, int minSSF, int)
{
    const int unsupported
        = QCA::SASL::RequireForwardSecrecy | QCA::SASL::RequirePassCredentials | QCA::SASL::RequireMutualAuth;
    // No security layer is ever set up (ssf() is 0), so a minSSF of 0 passes and 1 already makes
    // startClient() fail.
    m_capable = !(flags & unsupported) && minSSF <= 0;
    m_allowPlain = flags & QCA::SASL::AllowPlain;
}

void SimpleSASLContext::startClient(const QStringList &mechlist, bool)
{
    m_mechanism.clear();
    // The order of the list decides between the two stronger mechanisms. With PLAIN, DIGEST-MD5,
    // SCRAM-SHA-1 and PLAIN allowed, PLAIN is noted first, DIGEST-MD5 replaces it and ends the
    // loop, and SCRAM-SHA-1 is not looked at.
    for (const QString &mech : mechlist) {
        if (mech == QLatin1String("SCRAM-SHA-1") || mech == QLatin1String("DIGEST-MD5")) {
            m_mechanism = mech;
            break;
        }
        // PLAIN is the last resort: a stronger mechanism later in the list replaces it.
        if (mech == QLatin1String("PLAIN") && m_allowPlain)
            m_mechanism = mech;
    }

    if (m_capable && !m_mechanism.isEmpty()) {
        m_outMech.clear();
        m_outBuf.clear();
        m_result = Continue;
        m_authCondition = QCA::SASL::AuthFail;
        m_step = 0;
        tryAgain();
        return;
    }

    m_result = Error;
    // Covers both causes, constraints that cannot be met and no usable mechanism; only the
    // warnings tell them apart.
    m_authCondition = QCA::SASL::NoMechanism;
    if (!m_capable)
        qWarning("simplesasl: Not enough capabilities");
    if (m_mechanism.isEmpty())
        qWarning("simplesasl: No mechanism available");
    announce();
}

void SimpleSASLContext::startServer(const QString &, bool)
{
    m_result = Error;
    announce();
}

void SimpleSASLContext::serverFirstStep(const QString &, const QByteArray *)
{
    m_result = Error;
    announce();
}

void SimpleSASLContext::nextStep(const QByteArray &from_net)
{
    // Kept in a member because a step that stops for parameters is run again by tryAgain() on the
    // same bytes.
    m_inBuf = from_net;
    tryAgain();
}

// False when the step must stop: parameters were requested now (result Params) or
// were requested before and still did not come (result Error).
bool SimpleSASLContext::checkParams(bool considerAll)
{
    // A need flag still set on entry means an earlier call asked and setClientParams() has not
    // answered. With nothing given, the first call sets the flags and yields Params; a second call
    // without values in between yields Error.
    const bool asked = m_needUser || m_needPass || (considerAll && (m_needAuthzid || m_needRealm));
    if (asked) {
        qWarning("simplesasl: Did not receive necessary auth parameters");
        m_result = Error;
        return false;
    }
    if (!m_haveUser)
        m_needUser = true;
    if (!m_havePass)
        m_needPass = true;
    if (m_needUser || m_needPass) {
        m_result = Params;
        return false;
    }
    return true;
}

void SimpleSASLContext::tryAgain()
{
    const bool plain = m_mechanism == QLatin1String("PLAIN");
    const bool scram = m_mechanism == QLatin1String("SCRAM-SHA-1");
    const bool digest = m_mechanism == QLatin1String("DIGEST-MD5");

    if (m_step == 0) {
        m_outMech = m_mechanism;
        // Stopping here leaves m_step at 0, so the next tryAgain() repeats this step with the
        // values then present. DIGEST-MD5 is not checked yet, as it sends nothing before the
        // server's challenge.
        if ((plain || scram) && !checkParams(false)) {
            announce();
            return;
        }
        if (plain) {
            m_outBuf = SaslPlainMessage(m_authzid, m_user, m_pass.toByteArray()).value();
            m_step = 1;
            m_result = Success;
        } else if (scram) {
            const ScramSha1ClientFirst first(m_authzid, m_user);
            if (first.isValid()) {
                m_outBuf = first.value();
                // The final message is computed over this first one as well, so the exact bytes
                // are kept for step 1.
                m_clientFirst = first.value();
                m_step = 1;
                m_result = Continue;
            } else {
                qWarning("simplesasl: SASLprep failed.");
                m_result = Error;
            }
        } else if (digest) {
            m_step = 1;
            m_result = Continue;
        }
        announce();
        return;
    }

    if (m_step == 1) {
        if (digest) {
            if (!checkParams(true)) {
                announce();
                return;
            }
            const DigestMd5Response response(
                m_inBuf, m_service, m_host, m_realm, m_user, m_authzid, m_pass.toByteArray());
            if (response.isValid()) {
                m_outBuf = response.value();
                m_step = 2;
                m_result = Continue;
            } else {
                m_authCondition = QCA::SASL::BadProtocol;
                m_result = Error;
            }
        } else if (scram) {
            if (!checkParams(false)) {
                announce();
                return;
            }
            // The stored value is handed to the final message and replaced by the one it returns,
            // but only after a valid result. As a property it can be read or set from outside by
            // name.
            const QString stored = property(saltedPasswordProperty).toString();
            const ScramSha1ClientFinal final(m_inBuf, m_pass.toByteArray(), m_clientFirst, stored);
            if (final.isValid()) {
                setProperty(saltedPasswordProperty, final.storedSaltedPassword());
                m_serverSignature = final.serverSignature();
                m_outBuf = final.value();
                m_step = 2;
                m_result = Continue;
            } else {
                m_authCondition = QCA::SASL::BadProtocol;
                m_result = Error;
            }
        }
        announce();
        return;
    }

    if (m_step == 2 && scram) {
        // SCRAM succeeds only here, once the server has shown with its signature that it knows the
        // credentials too. A mismatch is reported as BadServer, not as a failed login.
        if (ScramSha1ServerFinalCheck(m_inBuf, m_serverSignature).isValid()) {
            m_result = Success;
        } else {
            qWarning("ServerSignature doesn't match the one we've calculated.");
            m_result = Error;
            m_authCondition = QCA::SASL::BadServer;
        }
        announce();
        return;
    }

    // DIGEST-MD5 comes here with m_step at 2 and finishes with an empty answer.
    m_outBuf.clear();
    m_result = Success;
    announce();
}

void SimpleSASLContext::update(const QByteArray &from_net, const QByteArray &from_app)
{
    // Bytes pass unchanged both ways, as there is no security layer: 10 bytes from the application
    // give 10 bytes to the network and encoded() is 10. Each call replaces the previous output.
    m_resultToApp = from_net;
    m_resultToNet = from_app;
    m_encoded = int(from_app.size());
    m_result = Success;
    announce();
}

bool SimpleSASLContext::waitForResultsReady(int)
{
    // Results are already in the members when a call returns, so there is nothing to wait for.
    return true;
}

QCA::SASLContext::Result SimpleSASLContext::result() const
{
    return m_result;
}

QStringList SimpleSASLContext::mechlist() const
{
    return QStringList();
}

QString SimpleSASLContext::mech() const
{
    return m_outMech;
}

bool SimpleSASLContext::haveClientInit() const
{
    return m_outMech == QLatin1String("PLAIN");
}

QByteArray SimpleSASLContext::stepData() const
{
    return m_outBuf;
}

QByteArray SimpleSASLContext::to_net()
{
    return m_resultToNet;
}

int SimpleSASLContext::encoded() const
{
    return m_encoded;
}

QByteArray SimpleSASLContext::to_app()
{
    return m_resultToApp;
}

int SimpleSASLContext::ssf() const
{
    return 0;
}

QCA::SASL::AuthCondition SimpleSASLContext::authCondition() const
{
    return m_authCondition;
}

QCA::SASL::Params SimpleSASLContext::clientParams() const
{
    return QCA::SASL::Params(m_needUser, m_needAuthzid, m_needPass, m_needRealm);
}

void SimpleSASLContext::setClientParams(
    const QString *user, const QString *authzid, const QCA::SecureArray *pass, const QString *realm)
{
    // A null pointer means not given and leaves value and flags alone, while an empty string
    // counts as given. If both user and password were requested and only the user comes,
    // m_needPass stays set and the next tryAgain() ends in Error.
    if (user) {
        m_user = *user;
        m_needUser = false;
        m_haveUser = true;
    }
    if (authzid) {
        m_authzid = *authzid;
        m_needAuthzid = false;
        m_haveAuthzid = true;
    }
    if (pass) {
        m_pass = *pass;
        m_needPass = false;
        m_havePass = true;
    }
    if (realm) {
        m_realm = *realm;
        m_needRealm = false;
        m_haveRealm = true;
    }
}

QStringList SimpleSASLContext::realmlist() const
{
    return QStringList();
}

QString SimpleSASLContext::username() const
{
    return QString();
}

QString SimpleSASLContext::authzid() const
{
    return QString();
}

void SimpleSASLContext::announce()
{
    // Queued, so the caller gets the signal only after its own call has returned, and only while
    // this thread runs an event loop. It carries no data: the getters show the state at delivery.
    // The name is looked up at run time, so a misspelling would still compile.
    QMetaObject::invokeMethod(this, "resultsReady", Qt::QueuedConnection);
}

} // namespace XMPP

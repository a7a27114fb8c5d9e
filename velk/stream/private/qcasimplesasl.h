/*
 * Plugs a client-side SASL login into QCA, which obtains a context from the provider and drives
 * it. After setup() and setConstraints(), startClient() picks up the server's mechanism list and
 * nextStep() takes each later server message. A step leaves its outcome in the member fields,
 * where result(), stepData() and the other getters read it. When a step lacks login data, the
 * result asks for parameters, and tryAgain() repeats it after setClientParams().
 */
#pragma once

#include <QtCrypto>

namespace XMPP {

// The built-in SASL provider "simplesasl": client side of SCRAM-SHA-1, DIGEST-MD5 and PLAIN.
class QCASimpleSASL : public QCA::Provider {
public:
    ~QCASimpleSASL() override;
    void init() override;
    void deinit() override;
    int version() const override;
    int qcaVersion() const override;
    QString name() const override;
    QStringList features() const override;
    QString credit() const override;
    Context *createContext(const QString &type) override;
    QVariantMap defaultConfig() const override;
    void configChanged(const QVariantMap &config) override;
};

// The provider's "sasl" context. It has no security layer: data passes unchanged.
class SimpleSASLContext : public QCA::SASLContext {
    Q_OBJECT
public:
    explicit SimpleSASLContext(QCA::Provider *p);
    ~SimpleSASLContext() override;

    Context *clone() const override;
    void reset() override;
    void setup(const QString &service, const QString &host, const HostPort *local, const HostPort *remote,
        const QString &ext_id, int ext_ssf) override;
    void setConstraints(QCA::SASL::AuthFlags flags, int minSSF, int maxSSF) override;
    void startClient(const QStringList &mechlist, bool allowClientSendFirst) override;
    void startServer(const QString &realm, bool disableServerSendLast) override;
    void serverFirstStep(const QString &mech, const QByteArray *clientInit) override;
    void nextStep(const QByteArray &from_net) override;
    void tryAgain() override;
    void update(const QByteArray &from_net, const QByteArray &from_app) override;
    bool waitForResultsReady(int msecs) override;
    Result result() const override;
    QStringList mechlist() const override;
    QString mech() const override;
    bool haveClientInit() const override;
    QByteArray stepData() const override;
    QByteArray to_net() override;
    int encoded() const override;
    QByteArray to_app() override;
    int ssf() const override;
    QCA::SASL::AuthCondition authCondition() const override;
    QCA::SASL::Params clientParams() const override;
    // A null pointer means the parameter is not given in this call, which differs from a pointer
    // to an empty string.
    void setClientParams(
        const QString *user, const QString *authzid, const QCA::SecureArray *pass, const QString *realm) override;
    QStringList realmlist() const override;
    QString username() const override;
    QString authzid() const override;

private:
    void announce();
    bool checkParams(bool considerAll);

    QString m_service, m_host;
    int m_step = 0;
    bool m_capable = false;
    bool m_allowPlain = false;
    QByteArray m_outBuf, m_inBuf;
    QString m_mechanism, m_outMech;
    // Need and have are tracked apart from the values, since an empty authzid or realm can be a
    // deliberate answer and must not cause another request.
    bool m_needUser = false, m_needAuthzid = false, m_needPass = false, m_needRealm = false;
    bool m_haveUser = false, m_haveAuthzid = false, m_havePass = false, m_haveRealm = false;
    QString m_user, m_authzid, m_realm;
    QCA::SecureArray m_pass;
    Result m_result = Success;
    // Starts as the general failure, so an error without a more exact reason still reads as a
    // failed login.
    QCA::SASL::AuthCondition m_authCondition = QCA::SASL::AuthFail;
    QByteArray m_resultToNet, m_resultToApp;
    int m_encoded = 0;
    // Must outlive the step that sent it: the SCRAM proof in the next message is computed over
    // this text too.
    QByteArray m_clientFirst;
    // Kept from the client-final step until the server's last message arrives to be compared with
    // it.
    QCA::SecureArray m_serverSignature;
};

} // namespace XMPP

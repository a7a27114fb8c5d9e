/*
 * Starts a private Secret Service on the first call and hands the same one to later callers. The
 * text of a failed start is remembered as well and keeps later calls from trying again.
 */
#include "privatekeychain.h"

#include "privatesecretservice.h"
#include "sessionbusguard.h"

#include <QtCore/QCoreApplication>

namespace {

KivoraTest::PrivateSecretService *service = nullptr;
QString failure;

void stopService()
{
    delete service;
    service = nullptr;
}

} // namespace

KivoraTest::PrivateSecretService *privateKeychain(QString *why)
{
    if (!service && failure.isEmpty()) {
        if (!KivoraTest::PrivateSecretService::programsAvailable()) {
            failure = QStringLiteral(
                "gnome-keyring-daemon or dbus-daemon is missing (scripts/setup-deps.sh installs them)");
        } else {
            auto *started = new KivoraTest::PrivateSecretService;
            if (started->start()) {
                service = started;
                keepRunningWhenSessionBusCloses();
                // Ends the service while the application object is being destroyed, earlier than
                // static destruction.
                qAddPostRoutine(stopService);
            } else {
                failure = started->errorString();
                delete started;
            }
        }
    }
    if (why)
        *why = failure;
    return service;
}

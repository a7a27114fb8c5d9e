#pragma once

#include "demopeer.h"
#include "scriptedprocess.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>

// The contact plays noughts and crosses in encrypted chats too: its OMEMO device
// (demoomemo.py) hands over each game message it decrypted as a "game" event, and the
// contact's answer goes back to it to be encrypted and sent ("answer"). A header of the
// demo program and its tests, which run the device as a scripted peer; the demo's
// library knows nothing of those.
inline void playEncryptedGames(DemoPeer *contact, KivoraTest::ScriptedProcess *device)
{
    QObject::connect(device, &KivoraTest::ScriptedProcess::eventReceived, contact,
        [contact, device = QPointer(device)](const QString &name, const QJsonObject &data) {
            if (name != QLatin1String("game") || !device)
                return;
            const QString from = data.value(QStringLiteral("from")).toString();
            const QString answer
                = contact->answerGameMessage(XMPP::Jid(from), data.value(QStringLiteral("text")).toString());
            if (!answer.isEmpty())
                device->send(
                    QStringLiteral("answer"), { { QStringLiteral("to"), from }, { QStringLiteral("text"), answer } });
        });
}
